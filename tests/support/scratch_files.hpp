#pragma once

// A fixture for the tests of a system layer's file services on real files:
// a scratch folder of the test's own, removed afterwards, and the services.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "system/services.hpp"

namespace secplot::testing {

class ScratchFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        folder_ = std::filesystem::temp_directory_path() /
                  ("secplot-files-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        ASSERT_TRUE(std::filesystem::create_directory(folder_));
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    [[nodiscard]] std::string path(std::string_view name) const { return (folder_ / name).string(); }

    static void putFile(const std::string& name, std::string_view bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A new file in the scratch folder, opened by the layer (one of the name
    // before is removed: the creation is exclusive).
    FileHandle created(std::string_view name = "FILE.TXT") {
        std::filesystem::remove(path(name));
        FileHandle handle = -1;
        EXPECT_TRUE(files.create(path(name).c_str(), handle).ok());
        return handle;
    }

    FileServices& files = systemFileServices();

private:
    std::filesystem::path folder_;
};

}  // namespace secplot::testing

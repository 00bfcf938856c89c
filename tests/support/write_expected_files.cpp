// write_expected_files FOLDER: the oracle's GRAPH.TXT and POINTS.TXT, and the
// console transcript of a run with Return pressed at once (STDOUT.TXT).
#include <cstdio>
#include <string>
#include <string_view>

#include "support/expected_run.hpp"

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_expected_files FOLDER\n", stderr);
        return 2;
    }
    using namespace secplot::testing;
    const std::string folder = argv[1];
    const bool ok = writeFile(folder + "/" + std::string(kGraphName), expectedGraph()) &&
                    writeFile(folder + "/" + std::string(kPointsName), expectedPoints()) &&
                    writeFile(folder + "/STDOUT.TXT", completedTranscript(1));
    if (!ok) {
        std::perror("write_expected_files");
        return 1;
    }
    return 0;
}

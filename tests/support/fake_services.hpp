#pragma once

// In-memory stand-ins for the system layer: files as byte strings, every
// request logged, and any request made to fail on demand: by a function that
// looks at each request, or by a plan that fails the Nth request.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/services.hpp"

namespace secplot::testing {

enum class Call { kOpen, kCreate, kWrite, kPosition, kCut, kClose, kConsoleWrite, kConsoleRead };

struct LoggedCall {
    Call call;
    std::string name;  // the file's name; empty for the console
    std::size_t count = 0;
};

// Request N (counted from 0 over every request made to the fakes that share
// the plan) fails with `result`, once or from then on.  A failing write with
// `shortWrite` first stores the first half of its bytes, as a write that ran
// out of room part way does.
struct FailurePlan {
    std::size_t failingRequest = SIZE_MAX;
    bool fromThenOn = false;
    SysResult result = SysResult::refused(SystemError::kNone);
    bool shortWrite = false;
    std::vector<LoggedCall> made;  // every request so far, in order

    // Logs one request; true when it is to fail.
    bool failsNow(Call call, const std::string& name, std::size_t count) {
        const std::size_t index = made.size();
        made.push_back({call, name, count});
        return index == failingRequest || (fromThenOn && index > failingRequest);
    }
};

class FakeFileServices final : public FileServices {
public:
    struct File {
        std::string bytes;
        bool directory = false;
        bool readOnly = false;    // only the read-only opening is granted
        bool unseekable = false;  // no position can be told
    };

    std::map<std::string, File> files;
    std::vector<LoggedCall> log;
    // Consulted before every request; a refusal it returns is the outcome.
    std::function<SysResult(Call, const std::string& name)> inject;
    FailurePlan* plan = nullptr;
    // Closings of a handle that is not open (closed already, or never given).
    std::size_t unknownCloses = 0;

    SysResult open(const char* name, FileAccess access, FileHandle& handle) override {
        if (const SysResult forced = injected(Call::kOpen, name); !forced.ok) {
            return forced;
        }
        auto it = files.find(name);
        if (it == files.end()) {
            return SysResult::refused(SystemError::kFileNotFound);
        }
        if (it->second.directory || (it->second.readOnly && access != FileAccess::kReadOnly)) {
            return SysResult::refused(SystemError::kAccessDenied);
        }
        handle = newHandle(name, access == FileAccess::kReadOnly);
        return SysResult::success();
    }

    SysResult create(const char* name, FileHandle& handle) override {
        if (const SysResult forced = injected(Call::kCreate, name); !forced.ok) {
            return forced;
        }
        File& file = files[name];
        if (file.directory || file.readOnly) {
            return SysResult::refused(SystemError::kAccessDenied);
        }
        file.bytes.clear();
        handle = newHandle(name, false);
        return SysResult::success();
    }

    SysResult write(FileHandle handle, const char* data, std::size_t count) override {
        Open& open = handles_.at(handle);
        if (const SysResult forced = injected(Call::kWrite, open.name, count); !forced.ok) {
            if (plan != nullptr && plan->shortWrite && !open.readOnly) {
                store(open, data, count / 2);
            }
            return forced;
        }
        if (open.readOnly) {
            return SysResult::refused(SystemError::kInvalidHandle);
        }
        store(open, data, count);
        return SysResult::success();
    }

    SysResult position(FileHandle handle, std::optional<std::uint64_t>& offset) override {
        const Open& open = handles_.at(handle);
        if (const SysResult forced = injected(Call::kPosition, open.name); !forced.ok) {
            return forced;
        }
        if (files.at(open.name).unseekable) {
            offset.reset();
        } else {
            offset = open.offset;
        }
        return SysResult::success();
    }

    SysResult cut(FileHandle handle, std::uint64_t offset) override {
        const Open& open = handles_.at(handle);
        if (const SysResult forced = injected(Call::kCut, open.name); !forced.ok) {
            return forced;
        }
        if (open.readOnly) {
            return SysResult::refused(SystemError::kAccessDenied);
        }
        files.at(open.name).bytes.resize(offset);
        return SysResult::success();
    }

    SysResult close(FileHandle handle) override {
        const auto it = handles_.find(handle);
        if (it == handles_.end()) {
            ++unknownCloses;
            return SysResult::refused(SystemError::kInvalidHandle);
        }
        const std::string name = it->second.name;
        handles_.erase(it);
        return injected(Call::kClose, name);
    }

    [[nodiscard]] std::size_t openHandles() const { return handles_.size(); }

    // The sizes of the writes that reached a file, in order.
    [[nodiscard]] std::vector<std::size_t> writesTo(const std::string& name) const {
        std::vector<std::size_t> sizes;
        for (const LoggedCall& entry : log) {
            if (entry.call == Call::kWrite && entry.name == name) {
                sizes.push_back(entry.count);
            }
        }
        return sizes;
    }

private:
    struct Open {
        std::string name;
        bool readOnly = false;
        std::size_t offset = 0;
    };

    SysResult injected(Call call, const std::string& name, std::size_t count = 0) {
        log.push_back({call, name, count});
        if (plan != nullptr && plan->failsNow(call, name, count)) {
            return plan->result;
        }
        return inject ? inject(call, name) : SysResult::success();
    }

    void store(Open& open, const char* data, std::size_t count) {
        std::string& bytes = files.at(open.name).bytes;
        if (bytes.size() < open.offset) {
            bytes.resize(open.offset, '\0');
        }
        bytes.replace(open.offset, count, data, count);
        open.offset += count;
    }

    FileHandle newHandle(const std::string& name, bool readOnly) {
        const FileHandle handle = next_++;
        handles_[handle] = Open{name, readOnly, 0};
        return handle;
    }

    std::map<FileHandle, Open> handles_;
    FileHandle next_ = 100;
};

class FakeConsoleServices final : public ConsoleServices {
public:
    std::string input;
    std::string output;
    std::size_t writes = 0;
    std::size_t reads = 0;
    // Refuse the write with this index (0-based), or every write from it on.
    std::size_t failWriteAt = SIZE_MAX;
    bool failEveryWriteFromThere = false;
    SysResult writeFailure = SysResult::full();
    // Refuse the read with this index (0-based).
    std::size_t failReadAt = SIZE_MAX;
    SysResult readFailure = SysResult::refused(SystemError::kInvalidHandle);
    FailurePlan* plan = nullptr;

    SysResult writeOutput(const char* data, std::size_t count) override {
        const std::size_t index = writes++;
        if (plan != nullptr && plan->failsNow(Call::kConsoleWrite, "", count)) {
            if (plan->shortWrite) {
                output.append(data, count / 2);
            }
            return plan->result;
        }
        if (index == failWriteAt || (failEveryWriteFromThere && index > failWriteAt)) {
            return writeFailure;
        }
        output.append(data, count);
        return SysResult::success();
    }

    SysResult readInput(unsigned char& byte, bool& got) override {
        const std::size_t index = reads++;
        if (plan != nullptr && plan->failsNow(Call::kConsoleRead, "", 1)) {
            got = false;
            return plan->result;
        }
        if (index == failReadAt) {
            got = false;
            return readFailure;
        }
        if (position_ >= input.size()) {
            got = false;
            return SysResult::success();
        }
        byte = static_cast<unsigned char>(input[position_++]);
        got = true;
        return SysResult::success();
    }

private:
    std::size_t position_ = 0;
};

}  // namespace secplot::testing

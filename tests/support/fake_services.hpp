#pragma once

// In-memory stand-ins for the system layer: files as byte strings, every
// request logged, and any request made to fail on demand by a plan that
// looks at each request.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/printers.hpp"
#include "system/services.hpp"

namespace secplot::testing {

enum class Call {
    kOpen,
    kCreate,
    kWrite,
    kPosition,
    kCut,
    kClose,
    kIdentify,
    kIdentifyOutput,
    kConsoleWrite,
    kConsoleRead
};

struct LoggedCall {
    Call call;
    std::string name;  // the file's name; empty for the console
    std::size_t count = 0;
};

// The one way to make a request fail.  The rule sees each request and its
// place (counted from 0 over every request made to the fakes that share the
// plan) and gives the refusal, or nothing to let the request through.  A
// failing write with `shortWrite` first stores the first half of its bytes,
// as a write that ran out of room part way does.
struct FailurePlan {
    using Rule = std::function<std::optional<SysResult>(const LoggedCall& request, std::size_t index)>;

    Rule rule;
    bool shortWrite = false;
    std::vector<LoggedCall> made;  // every request so far, in order

    // Logs one request; the refusal when it is to fail.
    std::optional<SysResult> failsNow(Call call, const std::string& name, std::size_t count) {
        const std::size_t index = made.size();
        made.push_back({call, name, count});
        return rule ? rule(made.back(), index) : std::nullopt;
    }
};

// Request `n` of all (once, or from then on) fails with `result`.
inline FailurePlan::Rule failingRequest(std::size_t n, SysResult result, bool fromThenOn = false) {
    return [=](const LoggedCall&, std::size_t index) -> std::optional<SysResult> {
        if (index == n || (fromThenOn && index > n)) {
            return result;
        }
        return std::nullopt;
    };
}

// Request `n` (from 0) of this call, to any file or only to `name`, fails
// with `result`, once or from then on.
inline FailurePlan::Rule failingNth(Call call, std::size_t n, SysResult result, bool fromThenOn = false,
                                    std::string name = {}) {
    auto seen = std::make_shared<std::size_t>(0);
    return [=](const LoggedCall& request, std::size_t) -> std::optional<SysResult> {
        if (request.call != call || (!name.empty() && request.name != name)) {
            return std::nullopt;
        }
        const std::size_t index = (*seen)++;
        if (index == n || (fromThenOn && index > n)) {
            return result;
        }
        return std::nullopt;
    };
}

// Every request of this call (to `name` only, when given) fails with `result`.
inline FailurePlan::Rule failingEvery(Call call, SysResult result, std::string name = {}) {
    return failingNth(call, 0, result, true, std::move(name));
}

class FakeFileServices final : public FileServices {
public:
    struct File {
        std::string bytes;
        bool directory = false;
        bool readOnly = false;    // only the read-only opening is granted
        bool unseekable = false;  // no position can be told
        bool regular = true;      // false: a device or FIFO, never compared
        // Another name of this file (a link): its identity is that name's.
        std::string sameFileAs;
    };

    std::map<std::string, File> files;
    std::vector<LoggedCall> log;
    // Its own, or one shared with a console fake to count their requests together.
    FailurePlan* plan = &ownPlan_;

    FakeFileServices() = default;
    FakeFileServices(const FakeFileServices&) = delete;
    FakeFileServices& operator=(const FakeFileServices&) = delete;
    // The file that standard output is, if it is one of `files`.
    std::string standardOutputFile;
    // Closings of a handle that is not open (closed already, or never given).
    std::size_t unknownCloses = 0;

    SysResult open(const char* name, FileAccess access, FileHandle& handle) override {
        if (const SysResult forced = injected(Call::kOpen, name); !forced.ok()) {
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
        if (const SysResult forced = injected(Call::kCreate, name); !forced.ok()) {
            return forced;
        }
        if (files.count(name) != 0) {
            return SysResult::existing();
        }
        files[name] = File{};
        handle = newHandle(name, false);
        return SysResult::success();
    }

    SysResult write(FileHandle handle, const char* data, std::size_t count, std::size_t& taken) override {
        Open& open = handles_.at(handle);
        taken = 0;
        if (const SysResult forced = injected(Call::kWrite, open.name, count); !forced.ok()) {
            if (plan->shortWrite && !open.readOnly) {
                taken = count / 2;
                store(open, data, taken);
            }
            return forced;
        }
        if (open.readOnly) {
            return SysResult::refused(SystemError::kAccessDenied);
        }
        store(open, data, count);
        taken = count;
        return SysResult::success();
    }

    SysResult position(FileHandle handle, std::optional<std::uint64_t>& offset) override {
        const Open& open = handles_.at(handle);
        if (const SysResult forced = injected(Call::kPosition, open.name); !forced.ok()) {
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
        if (const SysResult forced = injected(Call::kCut, open.name); !forced.ok()) {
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

    SysResult identify(FileHandle handle, FileIdentity& identity) override {
        const Open& open = handles_.at(handle);
        if (const SysResult forced = injected(Call::kIdentify, open.name); !forced.ok()) {
            return forced;
        }
        identity = identityOf(open.name);
        return SysResult::success();
    }

    SysResult identifyStandardOutput(FileIdentity& identity) override {
        if (const SysResult forced = injected(Call::kIdentifyOutput, ""); !forced.ok()) {
            return forced;
        }
        identity = standardOutputFile.empty() ? FileIdentity{} : identityOf(standardOutputFile);
        return SysResult::success();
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
        return plan->failsNow(call, name, count).value_or(SysResult::success());
    }

    FileIdentity identityOf(const std::string& name) const {
        const File& file = files.at(name);
        const std::string& key = file.sameFileAs.empty() ? name : file.sameFileAs;
        return {file.regular, 1, std::hash<std::string>{}(key)};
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

    FailurePlan ownPlan_;
    std::map<FileHandle, Open> handles_;
    FileHandle next_ = 100;
};

class FakeConsoleServices final : public ConsoleServices {
public:
    std::string input;
    std::string output;
    std::string error;
    std::size_t writes = 0;
    std::size_t reads = 0;
    // Its own, or one shared with a file fake to count their requests together.
    FailurePlan* plan = &ownPlan_;

    FakeConsoleServices() = default;
    FakeConsoleServices(const FakeConsoleServices&) = delete;
    FakeConsoleServices& operator=(const FakeConsoleServices&) = delete;

    SysResult writeOutput(const char* data, std::size_t count) override {
        ++writes;
        if (const std::optional<SysResult> refusal = plan->failsNow(Call::kConsoleWrite, "", count)) {
            if (plan->shortWrite) {
                output.append(data, count / 2);
            }
            return *refusal;
        }
        output.append(data, count);
        return SysResult::success();
    }

    // The run never writes to standard error: whatever reaches it is kept
    // apart, for a test to see that it stays empty.
    SysResult writeError(const char* data, std::size_t count) override {
        error.append(data, count);
        return SysResult::success();
    }

    SysResult readInput(unsigned char& byte, bool& got) override {
        ++reads;
        got = false;
        if (const std::optional<SysResult> refusal = plan->failsNow(Call::kConsoleRead, "", 1)) {
            return *refusal;
        }
        if (position_ >= input.size()) {
            return SysResult::success();
        }
        byte = static_cast<unsigned char>(input[position_++]);
        got = true;
        return SysResult::success();
    }

private:
    FailurePlan ownPlan_;
    std::size_t position_ = 0;
};

}  // namespace secplot::testing

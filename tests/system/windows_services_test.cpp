// The Windows layer's own branches (partial writes, handles that are no disk
// file, what each error becomes), reached by failing the system calls it
// makes through its table of calls.  Built for Windows only, run under Wine.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_files.hpp"
#include "system/services.hpp"
#include "system/windows_calls.hpp"

namespace secplot {
namespace {

// What the next calls of one function do: a Win32 error to fail with, or one
// of the special outcomes below; calls past the script go to the system.
constexpr DWORD kCallThrough = 0;
constexpr DWORD kWriteNothing = 0xFFFF0001;  // writeFile: succeeds, takes nothing
constexpr DWORD kWriteSome = 0xFFFF0002;     // writeFile: takes at most kSomeBytes
constexpr DWORD kAnswerPipe = 0xFFFF0003;    // getFileType: FILE_TYPE_PIPE
constexpr DWORD kAnswerNull = 0xFFFF0004;    // getStdHandle: no handle
constexpr DWORD kAnswerFolder = 0xFFFF0005;  // getFileInformation: a directory
constexpr DWORD kAnswerSome = 0xFFFF0006;    // getStdHandle: a made-up handle, never used as one

constexpr DWORD kSomeBytes = 3;

enum Function {
    kCreateFile,
    kReadFile,
    kWriteFile,
    kGetFileType,
    kGetFileInformation,
    kCloseHandle,
    kGetStdHandle,
    kSetStdHandle,
    kFunctions
};

struct Scripted {
    std::array<std::deque<DWORD>, kFunctions> next;
    std::array<int, kFunctions> calls{};
    std::vector<DWORD> dispositions;
    std::vector<HANDLE> standardHandlesSet;
};

Scripted script;

// Counts the call; the scripted outcome, or kCallThrough.  A failure sets
// the last error, as the system's functions do.
DWORD outcomeOf(Function function) {
    ++script.calls[function];
    std::deque<DWORD>& queue = script.next[function];
    if (queue.empty()) {
        return kCallThrough;
    }
    const DWORD outcome = queue.front();
    queue.pop_front();
    if (outcome != kCallThrough && outcome < 0xFFFF0000) {
        ::SetLastError(outcome);
    }
    return outcome;
}

const WindowsCalls kScriptedCalls = {
    [](const char* name, DWORD access, DWORD share, DWORD disposition) {
        script.dispositions.push_back(disposition);
        if (outcomeOf(kCreateFile) != kCallThrough) {
            return INVALID_HANDLE_VALUE;
        }
        return systemWindowsCalls().createFile(name, access, share, disposition);
    },
    [](HANDLE handle, void* data, DWORD count, DWORD* read) -> BOOL {
        return outcomeOf(kReadFile) != kCallThrough
                   ? FALSE
                   : systemWindowsCalls().readFile(handle, data, count, read);
    },
    [](HANDLE handle, const void* data, DWORD count, DWORD* written) -> BOOL {
        const DWORD outcome = outcomeOf(kWriteFile);
        if (outcome == kWriteNothing) {
            *written = 0;
            return TRUE;
        }
        if (outcome == kWriteSome) {
            return systemWindowsCalls().writeFile(handle, data, count < kSomeBytes ? count : kSomeBytes,
                                                  written);
        }
        return outcome != kCallThrough ? FALSE : systemWindowsCalls().writeFile(handle, data, count, written);
    },
    [](HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* at, DWORD method) {
        return systemWindowsCalls().setFilePointer(handle, distance, at, method);
    },
    [](HANDLE handle) { return systemWindowsCalls().setEndOfFile(handle); },
    [](HANDLE handle) -> DWORD {
        const DWORD outcome = outcomeOf(kGetFileType);
        if (outcome == kAnswerPipe) {
            return FILE_TYPE_PIPE;
        }
        return outcome != kCallThrough ? FILE_TYPE_UNKNOWN : systemWindowsCalls().getFileType(handle);
    },
    [](HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) -> BOOL {
        const DWORD outcome = outcomeOf(kGetFileInformation);
        if (outcome == kAnswerFolder) {
            *info = BY_HANDLE_FILE_INFORMATION{};
            info->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
            return TRUE;
        }
        return outcome != kCallThrough ? FALSE : systemWindowsCalls().getFileInformation(handle, info);
    },
    [](HANDLE handle) -> BOOL {
        return outcomeOf(kCloseHandle) != kCallThrough ? FALSE : systemWindowsCalls().closeHandle(handle);
    },
    [](DWORD which) -> HANDLE {
        const DWORD outcome = outcomeOf(kGetStdHandle);
        if (outcome == kAnswerSome) {
            return reinterpret_cast<HANDLE>(std::uintptr_t{0x1230} + which % 16);
        }
        return outcome == kAnswerNull ? nullptr : systemWindowsCalls().getStdHandle(which);
    },
    [](DWORD which, HANDLE handle) -> BOOL {
        script.standardHandlesSet.push_back(handle);
        (void)which;
        return outcomeOf(kSetStdHandle) == kCallThrough;
    },
};

class WindowsLayer : public testing::ScratchFiles {
protected:
    void SetUp() override {
        ScratchFiles::SetUp();
        script = Scripted{};
        windowsCalls() = kScriptedCalls;
    }

    void TearDown() override {
        windowsCalls() = systemWindowsCalls();
        ScratchFiles::TearDown();
    }
};

constexpr std::string_view kBytes = "0123456789abcdef";

TEST_F(WindowsLayer, ErrorNumbersMapOntoTheReportNumbering) {
    struct Row {
        DWORD error;
        SysResult result;
    };
    std::vector<Row> rows;
    // 1 to 18 mean what the report's numbers mean.
    for (DWORD error = 1; error <= 18; ++error) {
        rows.push_back({error, SysResult::refused(static_cast<SystemError>(error))});
    }
    const Row others[] = {
        {ERROR_SHARING_VIOLATION, SysResult::refused(SystemError::kAccessDenied)},
        {ERROR_LOCK_VIOLATION, SysResult::refused(SystemError::kAccessDenied)},
        {ERROR_DISK_FULL, SysResult::full()},
        {ERROR_HANDLE_DISK_FULL, SysResult::full()},
        {ERROR_WRITE_PROTECT, SysResult::refused(SystemError::kNone)},
        {ERROR_INVALID_PARAMETER, SysResult::refused(SystemError::kNone)},
        {ERROR_BROKEN_PIPE, SysResult::refused(SystemError::kNone)},
        // Only a creation reads "there already" otherwise.
        {ERROR_FILE_EXISTS, SysResult::refused(SystemError::kNone)},
    };
    rows.insert(rows.end(), std::begin(others), std::end(others));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        script.next[kCreateFile] = {row.error};
        FileHandle handle = -1;
        const SysResult result = files.open(path("MAPPED.TXT").c_str(), FileAccess::kReadWrite, handle);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.deviceFull, row.result.deviceFull);
        EXPECT_EQ(result.error, row.result.error);
        EXPECT_FALSE(result.alreadyExists);
    }
}

TEST_F(WindowsLayer, CreationIsOfANewFileOnlyAndOpeningOfAnExistingOne) {
    FileHandle handle = created();
    EXPECT_TRUE(files.close(handle).ok);
    ASSERT_TRUE(files.open(path("FILE.TXT").c_str(), FileAccess::kReadOnly, handle).ok);
    EXPECT_TRUE(files.close(handle).ok);
    EXPECT_EQ(script.dispositions, (std::vector<DWORD>{CREATE_NEW, OPEN_EXISTING}));
    for (const DWORD error : {DWORD{ERROR_FILE_EXISTS}, DWORD{ERROR_ALREADY_EXISTS}}) {
        script.next[kCreateFile] = {error};
        const SysResult result = files.create(path("NEW.TXT").c_str(), handle);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.alreadyExists);
    }
    // The system's own answer for a file that is there.
    const SysResult again = files.create(path("FILE.TXT").c_str(), handle);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.alreadyExists);
}

TEST_F(WindowsLayer, OpeningOfAFolderIsRefusedAndReleasesIt) {
    const FileHandle made = created();
    ASSERT_TRUE(files.close(made).ok);
    script = Scripted{};
    script.next[kGetFileInformation] = {kAnswerFolder};
    FileHandle handle = -1;
    const SysResult result = files.open(path("FILE.TXT").c_str(), FileAccess::kReadWrite, handle);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, SystemError::kAccessDenied);
    EXPECT_EQ(script.calls[kCloseHandle], 1);
}

TEST_F(WindowsLayer, WriteGoesOnAfterPartialWritesAndCountsWhatWasTaken) {
    struct Case {
        const char* what;
        std::deque<DWORD> writes;
        bool ok;
        bool deviceFull;
        SystemError error;
        std::size_t taken;
    };
    const Case cases[] = {
        {"partial writes", {kWriteSome, kWriteSome}, true, false, SystemError::kNone, kBytes.size()},
        {"nothing taken", {kWriteNothing}, false, true, SystemError::kNone, 0},
        {"a partial write, then nothing",
         {kWriteSome, kWriteNothing},
         false,
         true,
         SystemError::kNone,
         kSomeBytes},
        {"a partial write, then the disk full",
         {kWriteSome, ERROR_DISK_FULL},
         false,
         true,
         SystemError::kNone,
         kSomeBytes},
        {"refused", {ERROR_ACCESS_DENIED}, false, false, SystemError::kAccessDenied, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileHandle handle = created();
        script.next[kWriteFile] = c.writes;
        std::size_t taken = 99;
        const SysResult result = files.write(handle, kBytes.data(), kBytes.size(), taken);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.deviceFull, c.deviceFull);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(taken, c.taken);
        ASSERT_TRUE(files.close(handle).ok);
        EXPECT_EQ(contents(path("FILE.TXT")), kBytes.substr(0, c.taken));
    }
}

TEST_F(WindowsLayer, WriteOnAHandleOpenedForReadingOnlyIsAccessDenied) {
    const FileHandle made = created();
    ASSERT_TRUE(files.close(made).ok);
    FileHandle handle = -1;
    ASSERT_TRUE(files.open(path("FILE.TXT").c_str(), FileAccess::kReadOnly, handle).ok);
    std::size_t taken = 1;
    const SysResult result = files.write(handle, "x", 1, taken);
    EXPECT_EQ(result.error, SystemError::kAccessDenied);
    EXPECT_EQ(taken, 0U);
    EXPECT_TRUE(files.close(handle).ok);
}

TEST_F(WindowsLayer, APipeOrConsoleHasNoPositionAndIsNeverCut) {
    const FileHandle handle = created();
    std::optional<std::uint64_t> offset = 5;
    script.next[kGetFileType] = {kAnswerPipe, kAnswerPipe};
    EXPECT_TRUE(files.position(handle, offset).ok);
    EXPECT_EQ(offset, std::nullopt);
    EXPECT_TRUE(files.cut(handle, 0).ok);
    // A type that cannot be told is a refusal.
    script.next[kGetFileType] = {ERROR_INVALID_HANDLE};
    const SysResult refused = files.position(handle, offset);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, SystemError::kInvalidHandle);
    EXPECT_TRUE(files.close(handle).ok);
}

TEST_F(WindowsLayer, IdentityIsTheVolumeAndFileIndexOfARegularFile) {
    const FileHandle first = created("ONE.TXT");
    FileHandle second = -1;
    ASSERT_TRUE(files.open(path("ONE.TXT").c_str(), FileAccess::kReadOnly, second).ok);
    const FileHandle other = created("TWO.TXT");
    FileIdentity a;
    FileIdentity b;
    FileIdentity c;
    EXPECT_TRUE(files.identify(first, a).ok);
    EXPECT_TRUE(files.identify(second, b).ok);
    EXPECT_TRUE(files.identify(other, c).ok);
    EXPECT_TRUE(a.sameRegularFile(b));
    EXPECT_FALSE(a.sameRegularFile(c));

    script.next[kGetFileType] = {kAnswerPipe};
    EXPECT_TRUE(files.identify(first, a).ok);
    EXPECT_FALSE(a.regular);
    script.next[kGetFileInformation] = {ERROR_INVALID_FUNCTION};
    const SysResult refused = files.identify(first, a);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, SystemError::kInvalidFunction);

    // No standard output at all is no file.
    script.next[kGetStdHandle] = {kAnswerNull};
    FileIdentity output{true, 1, 1};
    EXPECT_TRUE(files.identifyStandardOutput(output).ok);
    EXPECT_FALSE(output.regular);

    // Standard output on ONE.TXT is that file; where its handle will not
    // tell which file it is, it is compared with nothing, and no failure.
    const HANDLE parentsOutput = systemWindowsCalls().getStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(systemWindowsCalls().setStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(first)), 0);
    EXPECT_TRUE(files.identifyStandardOutput(output).ok);
    EXPECT_TRUE(output.sameRegularFile(b));
    for (const DWORD error : {DWORD{ERROR_INVALID_HANDLE}, DWORD{ERROR_ACCESS_DENIED}}) {
        script.next[kGetFileInformation] = {error};
        output = FileIdentity{true, 1, 1};
        EXPECT_TRUE(files.identifyStandardOutput(output).ok);
        EXPECT_FALSE(output.regular);
    }
    (void)systemWindowsCalls().setStdHandle(STD_OUTPUT_HANDLE, parentsOutput);
    for (const FileHandle handle : {first, second, other}) {
        EXPECT_TRUE(files.close(handle).ok);
    }
}

TEST_F(WindowsLayer, ConsoleWithoutAHandleOrAtABrokenPipe) {
    script.next[kGetStdHandle] = {kAnswerNull, kAnswerNull};
    EXPECT_EQ(systemConsoleServices().writeOutput("x", 1).error, SystemError::kInvalidHandle);
    unsigned char byte = 0;
    bool got = true;
    EXPECT_EQ(systemConsoleServices().readInput(byte, got).error, SystemError::kInvalidHandle);
    EXPECT_FALSE(got);

    // The writer of a piped input has gone: the input is over.
    for (const DWORD error : {DWORD{ERROR_BROKEN_PIPE}, DWORD{ERROR_HANDLE_EOF}}) {
        script.next[kGetStdHandle] = {kAnswerSome};
        script.next[kReadFile] = {error};
        got = true;
        EXPECT_TRUE(systemConsoleServices().readInput(byte, got).ok);
        EXPECT_FALSE(got);
    }
    script.next[kGetStdHandle] = {kAnswerSome};
    script.next[kReadFile] = {ERROR_INVALID_FUNCTION};
    EXPECT_EQ(systemConsoleServices().readInput(byte, got).error, SystemError::kInvalidFunction);
}

TEST_F(WindowsLayer, StaleStandardHandlesAreDropped) {
    // Input usable, output stale (its type cannot be told), error usable.
    script.next[kGetStdHandle] = {kAnswerSome, kAnswerSome, kAnswerSome};
    script.next[kGetFileType] = {kAnswerPipe, ERROR_INVALID_HANDLE, kAnswerPipe};
    EXPECT_TRUE(prepareStandardStreams());
    EXPECT_EQ(script.standardHandlesSet, (std::vector<HANDLE>{nullptr}));
}

}  // namespace
}  // namespace secplot

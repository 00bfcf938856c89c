// The Windows layer's own branches (partial writes, handles that are no disk
// file, handles that will not tell their file, pipes that do not wait, what
// each error becomes), reached by failing the system calls it makes through
// its table of calls.  Built for Windows only, run under Wine.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/printers.hpp"
#include "support/scratch_files.hpp"
#include "support/system_error_reports.hpp"
#include "system/services.hpp"
#include "system/windows_calls.hpp"

namespace secplot {
namespace {

// What the next calls of one function do: a Win32 error to fail with, or one
// of the special outcomes below; calls past the script go to the system.
constexpr DWORD kCallThrough = 0;
constexpr DWORD kWriteNothing = 0xFFFF0001;       // writeFile: succeeds, takes nothing
constexpr DWORD kWriteSome = 0xFFFF0002;          // writeFile: takes at most kSomeBytes
constexpr DWORD kAnswerPipe = 0xFFFF0003;         // getFileType: FILE_TYPE_PIPE
constexpr DWORD kAnswerNull = 0xFFFF0004;         // getStdHandle: no handle
constexpr DWORD kAnswerFolder = 0xFFFF0005;       // getFileInformation: a directory
constexpr DWORD kAnswerSome = 0xFFFF0006;         // getStdHandle: a made-up handle, never used as one
constexpr DWORD kAnswerNoVolume = 0xFFFF0007;     // getFileInformation, id info: the system's, serial 0
constexpr DWORD kAnswerOtherHigh = 0xFFFF0008;    // id info: the system's, another upper half of the id
constexpr DWORD kAnswerLaterChange = 0xFFFF0009;  // basic info: the system's, a later change time

constexpr DWORD kSomeBytes = 3;

enum Function {
    kCreateFile,
    kLookAt,  // createFile asking no access to the data: the look at what a name is
    kReadFile,
    kWriteFile,
    kGetFileType,
    kGetFileInformation,
    kGetBasicInfo,  // getFileInformationEx(FileBasicInfo)
    kGetIdInfo,     // getFileInformationEx(FileIdInfo)
    kCloseHandle,
    kGetStdHandle,
    kSetStdHandle,
    kSleep,
    kFunctions
};

struct Opening {
    DWORD access;
    DWORD disposition;
    friend bool operator==(const Opening&, const Opening&) = default;
};

struct Scripted {
    std::array<std::deque<DWORD>, kFunctions> next;
    std::array<int, kFunctions> calls{};
    std::vector<Opening> openings;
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
        script.openings.push_back({access, disposition});
        if (outcomeOf(access == 0 ? kLookAt : kCreateFile) != kCallThrough) {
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
        if (outcome == kAnswerNoVolume) {
            const BOOL answered = systemWindowsCalls().getFileInformation(handle, info);
            info->dwVolumeSerialNumber = 0;
            return answered;
        }
        return outcome != kCallThrough ? FALSE : systemWindowsCalls().getFileInformation(handle, info);
    },
    [](HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size) -> BOOL {
        const DWORD outcome = outcomeOf(kind == FileIdInfo ? kGetIdInfo : kGetBasicInfo);
        if (outcome != kCallThrough && outcome < 0xFFFF0000) {
            return FALSE;
        }
        const BOOL answered = systemWindowsCalls().getFileInformationEx(handle, kind, info, size);
        if (outcome == kAnswerNoVolume) {
            static_cast<FILE_ID_INFO*>(info)->VolumeSerialNumber = 0;
        } else if (outcome == kAnswerOtherHigh) {
            static_cast<FILE_ID_INFO*>(info)->FileId.Identifier[15] ^= 1U;
        } else if (outcome == kAnswerLaterChange) {
            static_cast<FILE_BASIC_INFO*>(info)->ChangeTime.QuadPart += 1;
        }
        return answered;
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
    [](DWORD milliseconds) {
        (void)outcomeOf(kSleep);
        systemWindowsCalls().sleep(milliseconds);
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
    for (const testing::SystemErrorRow& row : testing::kWindowsErrorRows) {
        SCOPED_TRACE(row.name);
        script.next[kCreateFile] = {static_cast<DWORD>(row.error)};
        FileHandle handle = -1;
        EXPECT_EQ(
            testing::reportedCause(files.open(path("MAPPED.TXT").c_str(), FileAccess::kReadWrite, handle)),
            row.reported);
    }
}

TEST_F(WindowsLayer, CreationIsOfANewFileOnlyAndOpeningOfAnExistingOne) {
    FileHandle handle = created();
    EXPECT_TRUE(files.close(handle).ok());
    ASSERT_TRUE(files.open(path("FILE.TXT").c_str(), FileAccess::kReadOnly, handle).ok());
    EXPECT_TRUE(files.close(handle).ok());
    // The opening looks first, asking for no access.
    EXPECT_EQ(script.openings, (std::vector<Opening>{{GENERIC_READ | GENERIC_WRITE, CREATE_NEW},
                                                     {0, OPEN_EXISTING},
                                                     {GENERIC_READ, OPEN_EXISTING}}));
    for (const DWORD error : {DWORD{ERROR_FILE_EXISTS}, DWORD{ERROR_ALREADY_EXISTS}}) {
        script.next[kCreateFile] = {error};
        EXPECT_EQ(files.create(path("NEW.TXT").c_str(), handle), SysResult::existing());
    }
    // The system's own answer for a file that is there.
    EXPECT_EQ(files.create(path("FILE.TXT").c_str(), handle), SysResult::existing());
}

TEST_F(WindowsLayer, OpeningOfAFolderIsRefusedAndReleasesIt) {
    const FileHandle made = created();
    ASSERT_TRUE(files.close(made).ok());
    script = Scripted{};
    script.next[kGetFileInformation] = {kAnswerFolder};
    FileHandle handle = -1;
    EXPECT_EQ(files.open(path("FILE.TXT").c_str(), FileAccess::kReadWrite, handle),
              SysResult::refused(SystemError::kAccessDenied));
    // The look's handle and the folder's.
    EXPECT_EQ(script.calls[kCloseHandle], 2);
}

constexpr SysResult kUnknownDevice = SysResult::refused(SystemError::kInvalidDrive);

TEST_F(WindowsLayer, APipeByTheNameIsFoundAndRefusedByItsLookAlone) {
    // FILE.TXT answers as a pipe to the look: nothing asks it for access to
    // its data, which under Wine would connect a Unix FIFO.
    const FileHandle made = created();
    ASSERT_TRUE(files.close(made).ok());
    for (const FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
        SCOPED_TRACE(static_cast<int>(access));
        script = Scripted{};
        script.next[kGetFileType] = {kAnswerPipe};
        FileHandle handle = -1;
        EXPECT_EQ(files.open(path("FILE.TXT").c_str(), access, handle), kUnknownDevice);
        EXPECT_EQ(handle, -1);
        script.next[kGetFileType] = {kAnswerPipe};
        bool found = false;
        EXPECT_TRUE(files.probe(path("FILE.TXT").c_str(), access, found).ok());
        EXPECT_TRUE(found);
        EXPECT_EQ(script.openings, (std::vector<Opening>(2, {0, OPEN_EXISTING})));
        EXPECT_EQ(script.calls[kCloseHandle], 2);
    }
}

TEST_F(WindowsLayer, APipeSwappedInAfterTheLookIsRefusedAndReleased) {
    const FileHandle made = created();
    ASSERT_TRUE(files.close(made).ok());
    script = Scripted{};
    // The look sees the disk file, the opening a pipe.
    script.next[kGetFileType] = {kCallThrough, kAnswerPipe, kCallThrough, kAnswerPipe};
    FileHandle handle = -1;
    EXPECT_EQ(files.open(path("FILE.TXT").c_str(), FileAccess::kReadWrite, handle), kUnknownDevice);
    EXPECT_EQ(handle, -1);
    bool found = true;
    EXPECT_TRUE(files.probe(path("FILE.TXT").c_str(), FileAccess::kReadWrite, found).ok());
    EXPECT_FALSE(found);
    EXPECT_EQ(script.calls[kCloseHandle], 4);
    // A refused look leaves the answer to the opening.
    script.next[kLookAt] = {ERROR_ACCESS_DENIED};
    ASSERT_TRUE(files.open(path("FILE.TXT").c_str(), FileAccess::kReadWrite, handle).ok());
    EXPECT_TRUE(files.close(handle).ok());
}

TEST_F(WindowsLayer, ANamedPipeIsUnknownDeviceWithAnInstanceFreeOrNone) {
    // The one kind of pipe Windows gives a name, through the system's own
    // calls: found, refused, and refused when no instance is free.
    const std::string name = "\\\\.\\pipe\\secplot-test-" + std::to_string(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT,
                                             PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    bool found = false;
    EXPECT_TRUE(files.probe(name.c_str(), FileAccess::kReadWrite, found).ok());
    EXPECT_TRUE(found);
    FileHandle handle = -1;
    const HANDLE other = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT,
                                            PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(files.open(name.c_str(), FileAccess::kWriteOnly, handle), kUnknownDevice);
    // Both instances are taken by now.
    EXPECT_EQ(files.open(name.c_str(), FileAccess::kWriteOnly, handle), kUnknownDevice);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(script.openings.back().access, DWORD{GENERIC_WRITE});
    (void)::CloseHandle(other);
    (void)::CloseHandle(server);
}

TEST_F(WindowsLayer, WriteGoesOnAfterPartialWritesAndCountsWhatWasTaken) {
    struct Case {
        const char* what;
        std::deque<DWORD> writes;
        SysResult expected;
        std::size_t taken;
    };
    const Case cases[] = {
        {"partial writes", {kWriteSome, kWriteSome}, SysResult::success(), kBytes.size()},
        {"nothing taken", {kWriteNothing}, SysResult::full(), 0},
        {"a partial write, then nothing", {kWriteSome, kWriteNothing}, SysResult::full(), kSomeBytes},
        {"a partial write, then the disk full", {kWriteSome, ERROR_DISK_FULL}, SysResult::full(), kSomeBytes},
        {"refused", {ERROR_ACCESS_DENIED}, SysResult::refused(SystemError::kAccessDenied), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileHandle handle = created();
        script.next[kWriteFile] = c.writes;
        std::size_t taken = 99;
        EXPECT_EQ(files.write(handle, kBytes.data(), kBytes.size(), taken), c.expected);
        EXPECT_EQ(taken, c.taken);
        ASSERT_TRUE(files.close(handle).ok());
        EXPECT_EQ(contents(path("FILE.TXT")), kBytes.substr(0, c.taken));
    }
}

TEST_F(WindowsLayer, WriteOnAHandleOpenedForReadingOnlyIsAccessDenied) {
    const FileHandle made = created();
    ASSERT_TRUE(files.close(made).ok());
    FileHandle handle = -1;
    ASSERT_TRUE(files.open(path("FILE.TXT").c_str(), FileAccess::kReadOnly, handle).ok());
    std::size_t taken = 1;
    EXPECT_EQ(files.write(handle, "x", 1, taken), SysResult::refused(SystemError::kAccessDenied));
    EXPECT_EQ(taken, 0U);
    EXPECT_TRUE(files.close(handle).ok());
}

TEST_F(WindowsLayer, APipeOrConsoleHasNoPositionAndIsNeverCut) {
    const FileHandle handle = created();
    std::optional<std::uint64_t> offset = 5;
    script.next[kGetFileType] = {kAnswerPipe, kAnswerPipe};
    EXPECT_TRUE(files.position(handle, offset).ok());
    EXPECT_EQ(offset, std::nullopt);
    EXPECT_TRUE(files.cut(handle, 0).ok());
    // A type that cannot be told is a refusal.
    script.next[kGetFileType] = {ERROR_INVALID_HANDLE};
    EXPECT_EQ(files.position(handle, offset), SysResult::refused(SystemError::kInvalidHandle));
    EXPECT_TRUE(files.close(handle).ok());
}

TEST_F(WindowsLayer, IdentityIsTheVolumeAndFileIndexOfARegularFile) {
    const FileHandle first = created("ONE.TXT");
    FileHandle second = -1;
    ASSERT_TRUE(files.open(path("ONE.TXT").c_str(), FileAccess::kReadOnly, second).ok());
    const FileHandle other = created("TWO.TXT");
    FileIdentity a;
    FileIdentity b;
    FileIdentity c;
    EXPECT_TRUE(files.identify(first, a).ok());
    EXPECT_TRUE(files.identify(second, b).ok());
    EXPECT_TRUE(files.identify(other, c).ok());
    EXPECT_TRUE(a.sameRegularFile(b));
    EXPECT_FALSE(a.sameRegularFile(c));

    script.next[kGetFileType] = {kAnswerPipe};
    EXPECT_TRUE(files.identify(first, a).ok());
    EXPECT_FALSE(a.regular);
    // Where neither call tells the file, the first one's refusal is reported.
    script.next[kGetFileInformation] = {ERROR_INVALID_FUNCTION};
    script.next[kGetIdInfo] = {ERROR_INVALID_PARAMETER};
    EXPECT_EQ(files.identify(first, a), SysResult::refused(SystemError::kInvalidFunction));

    // No standard output at all is no file.
    script.next[kGetStdHandle] = {kAnswerNull};
    FileIdentity output{true, 1, 1};
    EXPECT_TRUE(files.identifyStandardOutput(output).ok());
    EXPECT_FALSE(output.regular);
    for (const FileHandle handle : {first, second, other}) {
        EXPECT_TRUE(files.close(handle).ok());
    }
}

// One standard handle set for the test's time.
class StandardHandleSet {
public:
    StandardHandleSet(DWORD which, HANDLE handle)
        : which_(which), before_(systemWindowsCalls().getStdHandle(which)) {
        EXPECT_NE(systemWindowsCalls().setStdHandle(which, handle), 0);
    }
    StandardHandleSet(const StandardHandleSet&) = delete;
    StandardHandleSet& operator=(const StandardHandleSet&) = delete;
    ~StandardHandleSet() { (void)systemWindowsCalls().setStdHandle(which_, before_); }

private:
    DWORD which_;
    HANDLE before_;
};

TEST_F(WindowsLayer, StandardOutputThatWillNotTellItsFileIsKnownByItsFileId) {
    // Standard output is ONE.TXT, and is compared with ONE.TXT opened by
    // name.  Each queue serves the file's identity first, then the output's.
    // A volume serial of 0 proves nothing: the times then decide.
    struct Case {
        const char* what;
        std::deque<DWORD> information;  // GetFileInformationByHandle
        std::deque<DWORD> basic;        // the times and attributes
        std::deque<DWORD> id;           // the file id (asked only where the first will not tell)
        bool compared;                  // the output is taken for a regular file
        bool same;
    };
    constexpr DWORD kAsIs = kCallThrough;
    const Case cases[] = {
        {"both handles tell their file", {}, {}, {}, true, true},
        {"the output by its file id and volume", {kAsIs, ERROR_INVALID_HANDLE}, {}, {}, true, true},
        {"the output's file id without a volume, the same times",
         {kAsIs, ERROR_INVALID_HANDLE},
         {},
         {kAnswerNoVolume},
         true,
         true},
        {"the output's file id without a volume, a later change",
         {kAsIs, ERROR_INVALID_HANDLE},
         {kAsIs, kAnswerLaterChange},
         {kAnswerNoVolume},
         true,
         false},
        {"the output's file id without a volume, no times",
         {kAsIs, ERROR_INVALID_HANDLE},
         {kAsIs, ERROR_ACCESS_DENIED},
         {kAnswerNoVolume},
         true,
         false},
        {"the output's file id and volume, no times",
         {kAsIs, ERROR_ACCESS_DENIED},
         {kAsIs, ERROR_ACCESS_DENIED},
         {},
         true,
         true},
        {"the output's file id differs in its upper half",
         {kAsIs, ERROR_INVALID_HANDLE},
         {},
         {kAnswerOtherHigh},
         true,
         false},
        {"no volume on either side, the same times", {kAnswerNoVolume, kAnswerNoVolume}, {}, {}, true, true},
        {"no volume on either side, a later change",
         {kAnswerNoVolume, kAnswerNoVolume},
         {kAsIs, kAnswerLaterChange},
         {},
         true,
         false},
        {"no volume for the file, the output's change later",
         {kAnswerNoVolume},
         {kAsIs, kAnswerLaterChange},
         {},
         true,
         false},
        {"the output tells neither way: compared with nothing",
         {kAsIs, ERROR_INVALID_HANDLE},
         {},
         {ERROR_INVALID_PARAMETER},
         false,
         false},
    };
    const FileHandle first = created("ONE.TXT");
    FileHandle second = -1;
    ASSERT_TRUE(files.open(path("ONE.TXT").c_str(), FileAccess::kReadOnly, second).ok());
    FileIdentity plain;
    ASSERT_TRUE(files.identify(second, plain).ok());
    ASSERT_TRUE(plain.volumeKnown) << "this file system gives no volume serial";
    const StandardHandleSet output(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(first));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.next[kGetFileInformation] = c.information;
        script.next[kGetBasicInfo] = c.basic;
        script.next[kGetIdInfo] = c.id;
        FileIdentity file;
        FileIdentity output{true, 1, 1};
        EXPECT_TRUE(files.identify(second, file).ok());
        EXPECT_TRUE(files.identifyStandardOutput(output).ok());
        EXPECT_EQ(output.regular, c.compared);
        EXPECT_EQ(file.sameRegularFile(output), c.same);
        EXPECT_EQ(output.sameRegularFile(file), c.same);
        for (const Function scripted : {kGetFileInformation, kGetBasicInfo, kGetIdInfo}) {
            EXPECT_TRUE(script.next[scripted].empty()) << "unused outcomes of call " << scripted;
        }
    }
    EXPECT_TRUE(files.close(first).ok());
    EXPECT_TRUE(files.close(second).ok());
}

// The two streams the console writes: standard output for the run and the
// answers of --help and --version, standard error for the refusal of an
// argument.  Both wait alike.
struct OutputStream {
    const char* what;
    DWORD which;
    SysResult (ConsoleServices::*write)(const char*, std::size_t);
};
constexpr OutputStream kOutputStreams[] = {
    {"standard output", STD_OUTPUT_HANDLE, &ConsoleServices::writeOutput},
    {"standard error", STD_ERROR_HANDLE, &ConsoleServices::writeError},
};

SysResult writeTo(const OutputStream& stream, std::string_view text) {
    return (systemConsoleServices().*stream.write)(text.data(), text.size());
}

TEST_F(WindowsLayer, ConsoleWithoutAHandleOrAtABrokenPipe) {
    for (const OutputStream& stream : kOutputStreams) {
        SCOPED_TRACE(stream.what);
        script.next[kGetStdHandle] = {kAnswerNull};
        EXPECT_EQ(writeTo(stream, "x"), SysResult::refused(SystemError::kInvalidHandle));
    }
    script.next[kGetStdHandle] = {kAnswerNull};
    unsigned char byte = 0;
    bool got = true;
    EXPECT_EQ(systemConsoleServices().readInput(byte, got), SysResult::refused(SystemError::kInvalidHandle));
    EXPECT_FALSE(got);

    // The writer of a piped input has gone: the input is over.
    for (const DWORD error : {DWORD{ERROR_BROKEN_PIPE}, DWORD{ERROR_HANDLE_EOF}}) {
        script.next[kGetStdHandle] = {kAnswerSome};
        script.next[kReadFile] = {error};
        got = true;
        EXPECT_TRUE(systemConsoleServices().readInput(byte, got).ok());
        EXPECT_FALSE(got);
    }
    script.next[kGetStdHandle] = {kAnswerSome};
    script.next[kReadFile] = {ERROR_INVALID_FUNCTION};
    EXPECT_EQ(systemConsoleServices().readInput(byte, got),
              SysResult::refused(SystemError::kInvalidFunction));
    // "Nothing yet" is waited out on a pipe only.
    script.next[kGetStdHandle] = {kAnswerSome};
    script.next[kReadFile] = {ERROR_NO_DATA};
    script.next[kGetFileType] = {kCallThrough};
    EXPECT_EQ(systemConsoleServices().readInput(byte, got), SysResult::refused(SystemError::kNone));
    EXPECT_EQ(script.calls[kSleep], 0);
}

// An anonymous pipe whose ends are set not to wait (PIPE_NOWAIT), as a
// parent may hand one over.  Either end may be closed early by the test.
class NoWaitPipe {
public:
    explicit NoWaitPipe(DWORD size) {
        EXPECT_NE(::CreatePipe(&read, &write, nullptr, size), 0);
        for (const HANDLE end : {read, write}) {
            DWORD mode = PIPE_NOWAIT;
            EXPECT_NE(::SetNamedPipeHandleState(end, &mode, nullptr, nullptr), 0);
        }
    }
    NoWaitPipe(const NoWaitPipe&) = delete;
    NoWaitPipe& operator=(const NoWaitPipe&) = delete;
    ~NoWaitPipe() {
        close(read);
        close(write);
    }

    static void close(HANDLE& end) {
        if (end != nullptr) {
            (void)::CloseHandle(end);
            end = nullptr;
        }
    }

    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// The time the calling thread has spent on a processor, and the time on the
// clock, from the moment it is made: a wait must spend next to none of the
// first while the second runs on.
class Stopwatch {
public:
    Stopwatch() : cpu_(processorTime()), wall_(std::chrono::steady_clock::now()) {}

    [[nodiscard]] std::chrono::milliseconds cpu() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(processorTime() - cpu_);
    }
    [[nodiscard]] std::chrono::milliseconds wall() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     wall_);
    }

private:
    using Ticks = std::chrono::duration<std::uint64_t, std::ratio<1, 10000000>>;  // FILETIME units

    static Ticks processorTime() {
        FILETIME created{};
        FILETIME exited{};
        FILETIME kernel{};
        FILETIME user{};
        EXPECT_NE(::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user), 0);
        const auto ticks = [](FILETIME time) {
            return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32U) | time.dwLowDateTime;
        };
        return Ticks{ticks(kernel) + ticks(user)};
    }

    Ticks cpu_;
    std::chrono::steady_clock::time_point wall_;
};

constexpr auto kPartnerDelay = std::chrono::milliseconds(300);
// Far below the delay: a wait that tried again without sleeping would spend
// about all of it.
constexpr auto kWaitsProcessorTime = std::chrono::milliseconds(100);

TEST_F(WindowsLayer, AnInputPipeThatDoesNotWaitIsWaitedFor) {
    NoWaitPipe pipe(0);
    const StandardHandleSet input(STD_INPUT_HANDLE, pipe.read);
    std::thread writer([&pipe] {
        std::this_thread::sleep_for(kPartnerDelay);
        DWORD written = 0;
        EXPECT_NE(::WriteFile(pipe.write, "R", 1, &written, nullptr), 0);
        std::this_thread::sleep_for(kPartnerDelay);
        NoWaitPipe::close(pipe.write);
    });
    unsigned char byte = 0;
    bool got = false;
    const Stopwatch watch;
    EXPECT_TRUE(systemConsoleServices().readInput(byte, got).ok());
    EXPECT_TRUE(got);
    EXPECT_EQ(byte, 'R');
    EXPECT_GE(watch.wall(), kPartnerDelay - std::chrono::milliseconds(50));
    EXPECT_LT(watch.cpu(), kWaitsProcessorTime);
    // Each try that found nothing was followed by a sleep.
    EXPECT_GT(script.calls[kSleep], 0);
    EXPECT_EQ(script.calls[kReadFile], script.calls[kSleep] + 1);

    // The writer goes while the run waits: the input is over.
    EXPECT_TRUE(systemConsoleServices().readInput(byte, got).ok());
    EXPECT_FALSE(got);
    writer.join();
}

TEST_F(WindowsLayer, AnOutputPipeThatDoesNotWaitIsWaitedFor) {
    for (const OutputStream& stream : kOutputStreams) {
        SCOPED_TRACE(stream.what);
        script = Scripted{};
        // Far more than the pipe holds, so that most of it waits for room.  The
        // reader never waits in a read either: a write has only the room that
        // its reads free (a request larger than that room takes nothing), and
        // it gives up after a while, so that a writer that never fits fails.
        NoWaitPipe pipe(64);
        const StandardHandleSet output(stream.which, pipe.write);
        std::string sent;
        for (int i = 0; i < 5000; ++i) {
            sent.push_back(static_cast<char>('a' + i % 26));
        }
        std::string received;
        std::thread reader([&pipe, &received, total = sent.size()] {
            std::this_thread::sleep_for(kPartnerDelay);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            std::array<char, 100> buffer{};
            while (received.size() < total && std::chrono::steady_clock::now() < giveUp) {
                DWORD got = 0;
                if (::ReadFile(pipe.read, buffer.data(), buffer.size(), &got, nullptr) != 0) {
                    received.append(buffer.data(), got);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            NoWaitPipe::close(pipe.read);
        });
        const Stopwatch watch;
        EXPECT_TRUE(writeTo(stream, sent).ok());
        const std::chrono::milliseconds cpu = watch.cpu();
        reader.join();
        EXPECT_EQ(received, sent);
        EXPECT_GE(watch.wall(), kPartnerDelay - std::chrono::milliseconds(50));
        EXPECT_LT(cpu, kWaitsProcessorTime);
        EXPECT_GT(script.calls[kSleep], 0);
    }
}

TEST_F(WindowsLayer, AnOutputPipeWhoseReaderGoesWhileTheRunWaitsIsARefusedWrite) {
    for (const OutputStream& stream : kOutputStreams) {
        SCOPED_TRACE(stream.what);
        script = Scripted{};
        NoWaitPipe pipe(64);
        const StandardHandleSet output(stream.which, pipe.write);
        std::thread reader([&pipe] {
            std::this_thread::sleep_for(kPartnerDelay);
            NoWaitPipe::close(pipe.read);
        });
        const SysResult result = writeTo(stream, std::string(1000, 'x'));
        reader.join();
        EXPECT_EQ(result, SysResult::refused(SystemError::kNone));
        EXPECT_GT(script.calls[kSleep], 0);
    }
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

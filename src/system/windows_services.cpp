#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "system/services.hpp"
#include "system/windows_calls.hpp"

namespace secplot {
namespace {

constexpr WindowsCalls kSystemCalls = {
    [](const char* name, DWORD access, DWORD share, DWORD disposition) {
        return ::CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    },
    [](HANDLE handle, void* data, DWORD count, DWORD* read) {
        return ::ReadFile(handle, data, count, read, nullptr);
    },
    [](HANDLE handle, const void* data, DWORD count, DWORD* written) {
        return ::WriteFile(handle, data, count, written, nullptr);
    },
    [](HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* at, DWORD method) {
        return ::SetFilePointerEx(handle, distance, at, method);
    },
    [](HANDLE handle) { return ::SetEndOfFile(handle); },
    [](HANDLE handle) { return ::GetFileType(handle); },
    [](HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
        return ::GetFileInformationByHandle(handle, info);
    },
    [](HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size) {
        return ::GetFileInformationByHandleEx(handle, kind, info, size);
    },
    [](HANDLE handle) { return ::CloseHandle(handle); },
    [](DWORD which) { return ::GetStdHandle(which); },
    [](DWORD which, HANDLE handle) { return ::SetStdHandle(which, handle); },
    [](DWORD milliseconds) { ::Sleep(milliseconds); },
};

// The Win32 numbers 1 to 18 mean what the report's error numbers mean, so
// each is the SystemError of the same number.
SystemError reportNumberOfWin32Error(DWORD error) {
    constexpr DWORD kLastShared = static_cast<DWORD>(SystemError::kNoMoreFiles);
    if (error >= 1 && error <= kLastShared) {
        return static_cast<SystemError>(error);
    }
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            // Another program holds the file: its access is denied to us.
            return SystemError::kAccessDenied;
        case ERROR_FILENAME_EXCED_RANGE:
            // A name or path too long: it cannot be followed.
            return SystemError::kPathNotFound;
        case ERROR_PIPE_BUSY:
            // A pipe with no instance free, as a FIFO with no reader.
            return SystemError::kInvalidDrive;
        default:
            return SystemError::kNone;
    }
}

SysResult refusedBy(DWORD error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        return SysResult::full();
    }
    return SysResult::refused(reportNumberOfWin32Error(error));
}

SysResult lastRefusal() { return refusedBy(::GetLastError()); }

HANDLE nativeHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool isDiskFile(HANDLE handle, SysResult& failure) {
    ::SetLastError(NO_ERROR);
    const DWORD type = windowsCalls().getFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        failure = lastRefusal();
        return false;
    }
    failure = SysResult::success();
    return type == FILE_TYPE_DISK;
}

bool isPipe(HANDLE handle) { return windowsCalls().getFileType(handle) == FILE_TYPE_PIPE; }

// A pipe set not to wait (PIPE_NOWAIT) answers at once, ready or not, and
// Windows has no call that waits until such a pipe is ready: only switching
// the handle to waiting, which would switch it for the parent that shares it
// as well, and leave it so if the run is killed.  So the run sleeps between
// tries, 1 ms at first and longer while nothing moves, up to 50 ms.
class PipeWait {
public:
    void pause() {
        windowsCalls().sleep(next_);
        next_ = std::min<DWORD>(next_ * 2, kLongest);
    }

    void moved() { next_ = kShortest; }

private:
    static constexpr DWORD kShortest = 1;
    static constexpr DWORD kLongest = 50;
    DWORD next_ = kShortest;
};

SysResult writeAll(HANDLE handle, const char* data, std::size_t count, std::size_t& taken) {
    constexpr std::size_t kLargestRequest = 0x40000000;
    taken = 0;
    std::size_t largest = kLargestRequest;
    bool noWaitPipe = false;
    std::size_t fitted = 1;
    PipeWait wait;
    while (count > 0) {
        const DWORD asked = static_cast<DWORD>(std::min(count, largest));
        DWORD written = 0;
        if (windowsCalls().writeFile(handle, data, asked, &written) == 0) {
            return lastRefusal();
        }
        if (written == 0) {
            // Only a pipe that does not wait takes nothing and no error.  It
            // takes a request whole or not at all, so a smaller one may fit;
            // when not even one byte does, it is full for now, and the next
            // attempt asks what last fitted.
            noWaitPipe = noWaitPipe || isPipe(handle);
            if (!noWaitPipe) {
                return SysResult::full();
            }
            if (asked > 1) {
                largest = asked / 2;
            } else {
                wait.pause();
                largest = fitted;
            }
            continue;
        }
        if (noWaitPipe) {
            fitted = written;
            largest = std::min(kLargestRequest, std::size_t{written} * 2);
        }
        wait.moved();
        data += written;
        count -= written;
        taken += written;
    }
    return SysResult::success();
}

// A volume serial of 0 is taken for none: FileIdentity then compares the
// file's times as well, read here with each identity.
SysResult identityOf(HANDLE handle, FileIdentity& identity) {
    SysResult failure;
    identity = FileIdentity{};
    if (!isDiskFile(handle, failure)) {
        return failure;
    }
    FILE_BASIC_INFO basic{};
    const bool timed = windowsCalls().getFileInformationEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
    if (timed) {
        identity.times = {{static_cast<std::uint64_t>(basic.CreationTime.QuadPart),
                           static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart),
                           static_cast<std::uint64_t>(basic.ChangeTime.QuadPart)}};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (windowsCalls().getFileInformation(handle, &info) != 0) {
        identity.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        identity.volume = info.dwVolumeSerialNumber;
        identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow;
    } else {
        // Some handles will not answer this (Wine's handle of a descriptor
        // that a Unix shell redirected; one without the right to read
        // attributes) but do give the 128-bit file id.  A refusal of both is
        // reported as the first one's.
        const DWORD error = ::GetLastError();
        FILE_ID_INFO id{};
        if (windowsCalls().getFileInformationEx(handle, FileIdInfo, &id, sizeof id) == 0) {
            identity = FileIdentity{};
            return refusedBy(error);
        }
        // Without the attributes it is taken for a file: a folder's id never
        // matches a file's.
        identity.regular = !timed || (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        // The low 32 bits are the serial GetFileInformationByHandle gives.
        identity.volume = id.VolumeSerialNumber & 0xFFFFFFFFU;
        std::memcpy(&identity.file, &id.FileId.Identifier[0], sizeof identity.file);
        std::memcpy(&identity.fileHigh, &id.FileId.Identifier[sizeof identity.file],
                    sizeof identity.fileHigh);
    }
    identity.volumeKnown = identity.volume != 0;
    return SysResult::success();
}

// Other openers may read and write alongside.
constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A pipe by a file's name is refused as a FIFO without a reader is on POSIX.
constexpr SysResult kPipeRefused = SysResult::refused(SystemError::kInvalidDrive);

// What a name opens as, asked of a handle with no access to the file's data;
// FILE_TYPE_UNKNOWN where even that is refused.  Wine opens a Unix FIFO so
// for reading only, without waiting, which neither wakes a waiting reader nor
// leaves it an end of file.  (Windows' own pipes, which it never puts under a
// file's name, are connected by any opening.)
DWORD typeByName(const char* name) {
    const HANDLE looked = windowsCalls().createFile(name, 0, kShareMode | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (looked == INVALID_HANDLE_VALUE) {
        return FILE_TYPE_UNKNOWN;
    }
    const DWORD type = windowsCalls().getFileType(looked);
    (void)windowsCalls().closeHandle(looked);
    return type;
}

// The opening itself, once the look found no pipe (or was refused).
SysResult openLooked(const char* name, FileAccess access, HANDLE& handle) {
    DWORD desired = 0;
    switch (access) {
        case FileAccess::kReadWrite:
            desired = GENERIC_READ | GENERIC_WRITE;
            break;
        case FileAccess::kWriteOnly:
            desired = GENERIC_WRITE;
            break;
        case FileAccess::kReadOnly:
            desired = GENERIC_READ;
            break;
    }
    // An opening never waits here: a pipe without a free instance is refused at once.
    const HANDLE opened = windowsCalls().createFile(name, desired, kShareMode, OPEN_EXISTING);
    if (opened == INVALID_HANDLE_VALUE) {
        return lastRefusal();
    }
    // A pipe swapped in since the look: too late not to connect to it.
    if (isPipe(opened)) {
        (void)windowsCalls().closeHandle(opened);
        return kPipeRefused;
    }
    // Without backup semantics a directory is already refused; this keeps
    // the rule where a file system or emulation lets one through.
    BY_HANDLE_FILE_INFORMATION info{};
    if (windowsCalls().getFileInformation(opened, &info) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        (void)windowsCalls().closeHandle(opened);
        return SysResult::refused(SystemError::kAccessDenied);
    }
    handle = opened;
    return SysResult::success();
}

class WindowsFileServices final : public FileServices {
public:
    SysResult open(const char* name, FileAccess access, FileHandle& handle) override {
        // A refused look leaves the answer to the opening.
        if (typeByName(name) == FILE_TYPE_PIPE) {
            return kPipeRefused;
        }
        HANDLE opened = INVALID_HANDLE_VALUE;
        const SysResult result = openLooked(name, access, opened);
        if (result.ok()) {
            handle = reinterpret_cast<FileHandle>(opened);
        }
        return result;
    }

    SysResult probe(const char* name, FileAccess access, bool& found) override {
        // A pipe's look stands for its opening, which would connect to it.
        if (typeByName(name) == FILE_TYPE_PIPE) {
            found = true;
            return SysResult::success();
        }
        HANDLE opened = INVALID_HANDLE_VALUE;
        found = openLooked(name, access, opened).ok();
        return found ? close(reinterpret_cast<FileHandle>(opened)) : SysResult::success();
    }

    SysResult create(const char* name, FileHandle& handle) override {
        // Kept as the file's handle: read-write whatever attributes it gets.
        // CREATE_NEW never empties a file that is there.
        const HANDLE created =
            windowsCalls().createFile(name, GENERIC_READ | GENERIC_WRITE, kShareMode, CREATE_NEW);
        if (created == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? SysResult::existing()
                                                                               : refusedBy(error);
        }
        handle = reinterpret_cast<FileHandle>(created);
        return SysResult::success();
    }

    // A handle opened for reading only refuses a write as access denied itself.
    SysResult write(FileHandle handle, const char* data, std::size_t count, std::size_t& taken) override {
        return writeAll(nativeHandle(handle), data, count, taken);
    }

    SysResult position(FileHandle handle, std::optional<std::uint64_t>& offset) override {
        SysResult failure;
        if (!isDiskFile(nativeHandle(handle), failure)) {
            // A pipe or console has no position; there is nothing to cut there.
            offset.reset();
            return failure;
        }
        LARGE_INTEGER at{};
        if (windowsCalls().setFilePointer(nativeHandle(handle), LARGE_INTEGER{}, &at, FILE_CURRENT) == 0) {
            return lastRefusal();
        }
        offset = static_cast<std::uint64_t>(at.QuadPart);
        return SysResult::success();
    }

    SysResult cut(FileHandle handle, std::uint64_t offset) override {
        SysResult failure;
        if (!isDiskFile(nativeHandle(handle), failure)) {
            return failure;
        }
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (windowsCalls().setFilePointer(nativeHandle(handle), at, nullptr, FILE_BEGIN) == 0 ||
            windowsCalls().setEndOfFile(nativeHandle(handle)) == 0) {
            return lastRefusal();
        }
        return SysResult::success();
    }

    SysResult close(FileHandle handle) override {
        if (windowsCalls().closeHandle(nativeHandle(handle)) == 0) {
            return lastRefusal();
        }
        return SysResult::success();
    }

    SysResult identify(FileHandle handle, FileIdentity& identity) override {
        return identityOf(nativeHandle(handle), identity);
    }

    SysResult identifyStandardOutput(FileIdentity& identity) override {
        // The parent's handle may not let us ask which file it is in either
        // way: that output, like none at all, is compared with nothing.
        const HANDLE output = windowsCalls().getStdHandle(STD_OUTPUT_HANDLE);
        if (!usable(output) || !identityOf(output, identity).ok()) {
            identity = FileIdentity{};
        }
        return SysResult::success();
    }
};

SysResult writeStandard(DWORD which, const char* data, std::size_t count) {
    const HANDLE stream = windowsCalls().getStdHandle(which);
    if (!usable(stream)) {
        return SysResult::refused(SystemError::kInvalidHandle);
    }
    std::size_t taken = 0;
    return writeAll(stream, data, count, taken);
}

class WindowsConsoleServices final : public ConsoleServices {
public:
    SysResult writeOutput(const char* data, std::size_t count) override {
        return writeStandard(STD_OUTPUT_HANDLE, data, count);
    }

    SysResult writeError(const char* data, std::size_t count) override {
        return writeStandard(STD_ERROR_HANDLE, data, count);
    }

    SysResult readInput(unsigned char& byte, bool& got) override {
        got = false;
        const HANDLE input = windowsCalls().getStdHandle(STD_INPUT_HANDLE);
        if (!usable(input)) {
            return SysResult::refused(SystemError::kInvalidHandle);
        }
        PipeWait wait;
        for (;;) {
            DWORD read = 0;
            if (windowsCalls().readFile(input, &byte, 1, &read) != 0) {
                got = read == 1;
                return SysResult::success();
            }
            const DWORD error = ::GetLastError();
            // The writer of a pipe has gone: the input is over.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return SysResult::success();
            }
            // A pipe that does not wait has nothing yet.
            if (error != ERROR_NO_DATA || !isPipe(input)) {
                return refusedBy(error);
            }
            wait.pause();
        }
    }
};

}  // namespace

WindowsCalls& windowsCalls() {
    static constinit WindowsCalls calls = kSystemCalls;
    return calls;
}

const WindowsCalls& systemWindowsCalls() { return kSystemCalls; }

FileServices& systemFileServices() {
    static constinit WindowsFileServices services;
    return services;
}

ConsoleServices& systemConsoleServices() {
    static constinit WindowsConsoleServices services;
    return services;
}

bool prepareStandardStreams() {
    // A standard handle whose value is stale (a parent that passed handles it
    // did not let us inherit) could be given again to a file we open; drop it,
    // so it stays closed and the console's text never lands in that file.
    constexpr std::array<DWORD, 3> kStandardHandles = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (const DWORD which : kStandardHandles) {
        const HANDLE handle = windowsCalls().getStdHandle(which);
        if (!usable(handle)) {
            continue;
        }
        SysResult failure;
        (void)isDiskFile(handle, failure);
        if (!failure.ok()) {
            (void)windowsCalls().setStdHandle(which, nullptr);
        }
    }
    // A handle value is never a fixed number here, so a file cannot take a
    // standard stream's place: nothing can be left unheld.
    return true;
}

}  // namespace secplot

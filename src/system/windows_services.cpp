#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "system/services.hpp"

namespace secplot {
namespace {

// The Win32 numbers below 19 mean what the report's error numbers mean, so
// each maps onto the SystemError of the same number.
SystemError reportErrorNumber(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return SystemError::kFileNotFound;
        case ERROR_PATH_NOT_FOUND:
            return SystemError::kPathNotFound;
        case ERROR_TOO_MANY_OPEN_FILES:
            return SystemError::kTooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return SystemError::kAccessDenied;
        case ERROR_INVALID_HANDLE:
            return SystemError::kInvalidHandle;
        case ERROR_INVALID_ACCESS:
            // An access the device or handle cannot take at all, not a
            // permission: kept apart from access denied, a file-system failure.
            return SystemError::kInvalidAccess;
        default:
            return SystemError::kNone;
    }
}

SysResult refusedBy(DWORD error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        return SysResult::full();
    }
    return SysResult::refused(reportErrorNumber(error));
}

SysResult lastRefusal() { return refusedBy(::GetLastError()); }

HANDLE nativeHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool isDiskFile(HANDLE handle, SysResult& failure) {
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        failure = lastRefusal();
        return false;
    }
    failure = SysResult::success();
    return type == FILE_TYPE_DISK;
}

SysResult writeAll(HANDLE handle, const char* data, std::size_t count) {
    constexpr std::size_t kLargestRequest = 0x40000000;
    while (count > 0) {
        const DWORD asked = static_cast<DWORD>(count < kLargestRequest ? count : kLargestRequest);
        DWORD written = 0;
        if (::WriteFile(handle, data, asked, &written, nullptr) == 0) {
            return lastRefusal();
        }
        if (written == 0) {
            return SysResult::full();
        }
        data += written;
        count -= written;
    }
    return SysResult::success();
}

// Other openers may read and write alongside.
constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

class WindowsFileServices final : public FileServices {
public:
    SysResult open(const char* name, FileAccess access, FileHandle& handle) override {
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
        const HANDLE opened =
            ::CreateFileA(name, desired, kShareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            return lastRefusal();
        }
        // Without backup semantics a directory is already refused; this keeps
        // the rule where a file system or emulation lets one through.
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(opened, &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ::CloseHandle(opened);
            return SysResult::refused(SystemError::kAccessDenied);
        }
        handle = reinterpret_cast<FileHandle>(opened);
        return SysResult::success();
    }

    SysResult create(const char* name, FileHandle& handle) override {
        // Kept as the file's handle: read-write whatever attributes it gets.
        const HANDLE created = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kShareMode, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            return lastRefusal();
        }
        handle = reinterpret_cast<FileHandle>(created);
        return SysResult::success();
    }

    SysResult write(FileHandle handle, const char* data, std::size_t count) override {
        return writeAll(nativeHandle(handle), data, count);
    }

    SysResult position(FileHandle handle, std::optional<std::uint64_t>& offset) override {
        SysResult failure;
        if (!isDiskFile(nativeHandle(handle), failure)) {
            // A pipe or console has no position; there is nothing to cut there.
            offset.reset();
            return failure;
        }
        LARGE_INTEGER at{};
        if (::SetFilePointerEx(nativeHandle(handle), LARGE_INTEGER{}, &at, FILE_CURRENT) == 0) {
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
        if (::SetFilePointerEx(nativeHandle(handle), at, nullptr, FILE_BEGIN) == 0 ||
            ::SetEndOfFile(nativeHandle(handle)) == 0) {
            return lastRefusal();
        }
        return SysResult::success();
    }

    SysResult close(FileHandle handle) override {
        if (::CloseHandle(nativeHandle(handle)) == 0) {
            return lastRefusal();
        }
        return SysResult::success();
    }
};

class WindowsConsoleServices final : public ConsoleServices {
public:
    SysResult writeOutput(const char* data, std::size_t count) override {
        const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (!usable(output)) {
            return SysResult::refused(SystemError::kInvalidHandle);
        }
        return writeAll(output, data, count);
    }

    SysResult readInput(unsigned char& byte, bool& got) override {
        got = false;
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        if (!usable(input)) {
            return SysResult::refused(SystemError::kInvalidHandle);
        }
        // Standard handles are blocking here: nothing to wait for as on POSIX.
        DWORD read = 0;
        if (::ReadFile(input, &byte, 1, &read, nullptr) == 0) {
            // The writer of a pipe has gone: the input is over.
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return SysResult::success();
            }
            return refusedBy(error);
        }
        got = read == 1;
        return SysResult::success();
    }
};

}  // namespace

FileServices& systemFileServices() {
    static WindowsFileServices services;
    return services;
}

ConsoleServices& systemConsoleServices() {
    static WindowsConsoleServices services;
    return services;
}

bool prepareStandardStreams() {
    // A standard handle whose value is stale (a parent that passed handles it
    // did not let us inherit) could be given again to a file we open; drop it,
    // so it stays closed and the console's text never lands in that file.
    constexpr std::array<DWORD, 3> kStandardHandles = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (const DWORD which : kStandardHandles) {
        const HANDLE handle = ::GetStdHandle(which);
        if (!usable(handle)) {
            continue;
        }
        SysResult failure;
        (void)isDiskFile(handle, failure);
        if (!failure.ok) {
            ::SetStdHandle(which, nullptr);
        }
    }
    // A handle value is never a fixed number here, so a file cannot take a
    // standard stream's place: nothing can be left unheld.
    return true;
}

}  // namespace secplot

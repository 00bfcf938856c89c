#pragma once

// The system errors that a refused request can meet, each with the kind and
// code its report shows, as the manual's DIAGNOSTICS lists them for Linux
// and for Windows; and the kind and code of a system layer's result, by the
// rules' table of system errors.  The layers' tests hold each row against
// the layer.

#include <cstdint>
#include <string_view>

#include "support/expected_report.hpp"
#include "system/services.hpp"

#ifndef _WIN32
#include <cerrno>
#endif

namespace secplot::testing {

// A request that could not be completed is Device full, 1028; any other
// refusal reports 1030 + its system error number, with that number's kind.
inline ReportedCause reportedCause(const SysResult& result) {
    if (result == SysResult::full()) {
        return cause::kDeviceFull;
    }
    return systemErrorCause(static_cast<int>(result.error()));
}

// One system error number and its report.
struct SystemErrorRow {
    int error;
    std::string_view name;
    ReportedCause reported;
};

#ifndef _WIN32
// Linux, by errno.  EAGAIN, EIO and EPIPE stand for "any other".
inline constexpr SystemErrorRow kPosixErrorRows[] = {
    {EINVAL, "EINVAL", cause::kInvalidFunction},
    {EMFILE, "EMFILE", cause::kNoHandleFree},
    {ENFILE, "ENFILE", cause::kNoHandleFree},
    {EBADF, "EBADF", cause::kInvalidHandle},
    {EIO, "EIO", cause::kOtherError},
    {EPIPE, "EPIPE", cause::kOtherError},
    // From an opening, which never waits there.
    {EAGAIN, "EAGAIN", cause::kOtherError},
    {ENOSPC, "ENOSPC", cause::kDeviceFull},
    {EDQUOT, "EDQUOT", cause::kDeviceFull},
    {EFBIG, "EFBIG", cause::kDeviceFull},
    // A FIFO opened for writing with no reader yet, a device that is not there.
    {ENXIO, "ENXIO", cause::kUnknownDevice},
    {ENODEV, "ENODEV", cause::kUnknownDevice},
    {ENOENT, "ENOENT", cause::kFileNotFound},
    {ENOTDIR, "ENOTDIR", cause::kPathNotFound},
    {ELOOP, "ELOOP", cause::kPathNotFound},
    {ENAMETOOLONG, "ENAMETOOLONG", cause::kPathNotFound},
    {EACCES, "EACCES", cause::kAccessDenied},
    {EPERM, "EPERM", cause::kAccessDenied},
    {EROFS, "EROFS", cause::kAccessDenied},
    {EISDIR, "EISDIR", cause::kAccessDenied},
    {ETXTBSY, "ETXTBSY", cause::kAccessDenied},
};
#endif

// Windows, by the number GetLastError gives.  7 to 18 but 11, 13 and 15 are
// File system, each 1030 and its number; 19, 80, 87, 109 and 232 stand for
// "any other" (80, the file there, reads so but for a creation).
inline constexpr SystemErrorRow kWindowsErrorRows[] = {
    {1, "ERROR_INVALID_FUNCTION", cause::kInvalidFunction},
    {4, "ERROR_TOO_MANY_OPEN_FILES", cause::kNoHandleFree},
    {6, "ERROR_INVALID_HANDLE", cause::kInvalidHandle},
    {7, "7", {Kind::kFileSystem, 1037}},
    {8, "8", {Kind::kFileSystem, 1038}},
    {9, "9", {Kind::kFileSystem, 1039}},
    {10, "10", {Kind::kFileSystem, 1040}},
    {12, "12", {Kind::kFileSystem, 1042}},
    {14, "14", {Kind::kFileSystem, 1044}},
    {16, "16", {Kind::kFileSystem, 1046}},
    {17, "17", {Kind::kFileSystem, 1047}},
    {18, "18", {Kind::kFileSystem, 1048}},
    {19, "ERROR_WRITE_PROTECT", cause::kOtherError},
    {80, "ERROR_FILE_EXISTS", cause::kOtherError},
    {87, "ERROR_INVALID_PARAMETER", cause::kOtherError},
    {109, "ERROR_BROKEN_PIPE", cause::kOtherError},
    {232, "ERROR_NO_DATA", cause::kOtherError},
    {112, "ERROR_DISK_FULL", cause::kDeviceFull},
    {39, "ERROR_HANDLE_DISK_FULL", cause::kDeviceFull},
    {15, "ERROR_INVALID_DRIVE", cause::kUnknownDevice},
    // A pipe with no instance free, as a FIFO without a reader.
    {231, "ERROR_PIPE_BUSY", cause::kUnknownDevice},
    {2, "ERROR_FILE_NOT_FOUND", cause::kFileNotFound},
    {3, "ERROR_PATH_NOT_FOUND", cause::kPathNotFound},
    // As ENAMETOOLONG: the path cannot be followed.
    {206, "ERROR_FILENAME_EXCED_RANGE", cause::kPathNotFound},
    {5, "ERROR_ACCESS_DENIED", cause::kAccessDenied},
    {32, "ERROR_SHARING_VIOLATION", cause::kAccessDenied},
    {33, "ERROR_LOCK_VIOLATION", cause::kAccessDenied},
    {11, "ERROR_BAD_FORMAT", cause::kBadFormat},
    {13, "ERROR_INVALID_DATA", cause::kInvalidData},
};

}  // namespace secplot::testing

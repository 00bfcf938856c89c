#pragma once

// The system errors that a refused request can meet, each with the kind and
// code its report shows, as the manual's DIAGNOSTICS lists them for Linux
// and for Windows; and the kind and code of a system layer's result, by the
// rules' table of system errors.  The layers' tests hold each row against
// the layer.

#include <cstdint>
#include <ostream>
#include <string_view>

#include "support/expected_report.hpp"
#include "system/services.hpp"

#ifndef _WIN32
#include <cerrno>
#endif

namespace secplot::testing {

// What the report of a refused request shows: its kind and code.
struct ReportedCause {
    Kind kind;
    std::uint16_t code;

    friend bool operator==(const ReportedCause&, const ReportedCause&) = default;
    friend void PrintTo(const ReportedCause& cause, std::ostream* out) {
        *out << kindName(static_cast<int>(cause.kind)) << ", code " << cause.code;
    }
};

// A request that could not be completed is Device full, 1028; any other
// refusal reports 1030 + its system error number, with that number's kind.
inline ReportedCause reportedCause(const SysResult& result) {
    if (result == SysResult::full()) {
        return {Kind::kDeviceFull, 1028};
    }
    const int error = static_cast<int>(result.error());
    return {static_cast<Kind>(kindOfSystemError(error)), static_cast<std::uint16_t>(1030 + error)};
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
    {EINVAL, "EINVAL", {Kind::kOperation, 1031}},
    {EMFILE, "EMFILE", {Kind::kFileSystem, 1034}},
    {ENFILE, "ENFILE", {Kind::kFileSystem, 1034}},
    {EBADF, "EBADF", {Kind::kFileSystem, 1036}},
    {EIO, "EIO", {Kind::kFileSystem, 1030}},
    {EPIPE, "EPIPE", {Kind::kFileSystem, 1030}},
    // From an opening, which never waits there.
    {EAGAIN, "EAGAIN", {Kind::kFileSystem, 1030}},
    {ENOSPC, "ENOSPC", {Kind::kDeviceFull, 1028}},
    {EDQUOT, "EDQUOT", {Kind::kDeviceFull, 1028}},
    {EFBIG, "EFBIG", {Kind::kDeviceFull, 1028}},
    // A FIFO opened for writing with no reader yet, a device that is not there.
    {ENXIO, "ENXIO", {Kind::kUnknownDevice, 1045}},
    {ENODEV, "ENODEV", {Kind::kUnknownDevice, 1045}},
    {ENOENT, "ENOENT", {Kind::kFileNotFound, 1032}},
    {ENOTDIR, "ENOTDIR", {Kind::kFileNotFound, 1033}},
    {ELOOP, "ELOOP", {Kind::kFileNotFound, 1033}},
    {ENAMETOOLONG, "ENAMETOOLONG", {Kind::kFileNotFound, 1033}},
    {EACCES, "EACCES", {Kind::kProtectedFile, 1035}},
    {EPERM, "EPERM", {Kind::kProtectedFile, 1035}},
    {EROFS, "EROFS", {Kind::kProtectedFile, 1035}},
    {EISDIR, "EISDIR", {Kind::kProtectedFile, 1035}},
    {ETXTBSY, "ETXTBSY", {Kind::kProtectedFile, 1035}},
};
#endif

// Windows, by the number GetLastError gives.  19, 80, 87, 109 and 232 stand
// for "any other" (80, the file there, reads so but for a creation).
inline constexpr SystemErrorRow kWindowsErrorRows[] = {
    {1, "ERROR_INVALID_FUNCTION", {Kind::kOperation, 1031}},
    {4, "ERROR_TOO_MANY_OPEN_FILES", {Kind::kFileSystem, 1034}},
    {6, "ERROR_INVALID_HANDLE", {Kind::kFileSystem, 1036}},
    {7, "7", {Kind::kFileSystem, 1037}},
    {8, "8", {Kind::kFileSystem, 1038}},
    {9, "9", {Kind::kFileSystem, 1039}},
    {10, "10", {Kind::kFileSystem, 1040}},
    {12, "12", {Kind::kFileSystem, 1042}},
    {14, "14", {Kind::kFileSystem, 1044}},
    {16, "16", {Kind::kFileSystem, 1046}},
    {17, "17", {Kind::kFileSystem, 1047}},
    {18, "18", {Kind::kFileSystem, 1048}},
    {19, "ERROR_WRITE_PROTECT", {Kind::kFileSystem, 1030}},
    {80, "ERROR_FILE_EXISTS", {Kind::kFileSystem, 1030}},
    {87, "ERROR_INVALID_PARAMETER", {Kind::kFileSystem, 1030}},
    {109, "ERROR_BROKEN_PIPE", {Kind::kFileSystem, 1030}},
    {232, "ERROR_NO_DATA", {Kind::kFileSystem, 1030}},
    {112, "ERROR_DISK_FULL", {Kind::kDeviceFull, 1028}},
    {39, "ERROR_HANDLE_DISK_FULL", {Kind::kDeviceFull, 1028}},
    {15, "ERROR_INVALID_DRIVE", {Kind::kUnknownDevice, 1045}},
    // A pipe with no instance free, as a FIFO without a reader.
    {231, "ERROR_PIPE_BUSY", {Kind::kUnknownDevice, 1045}},
    {2, "ERROR_FILE_NOT_FOUND", {Kind::kFileNotFound, 1032}},
    {3, "ERROR_PATH_NOT_FOUND", {Kind::kFileNotFound, 1033}},
    // As ENAMETOOLONG: the path cannot be followed.
    {206, "ERROR_FILENAME_EXCED_RANGE", {Kind::kFileNotFound, 1033}},
    {5, "ERROR_ACCESS_DENIED", {Kind::kProtectedFile, 1035}},
    {32, "ERROR_SHARING_VIOLATION", {Kind::kProtectedFile, 1035}},
    {33, "ERROR_LOCK_VIOLATION", {Kind::kProtectedFile, 1035}},
    {11, "ERROR_BAD_FORMAT", {Kind::kDataFormat, 1041}},
    {13, "ERROR_INVALID_DATA", {Kind::kDataFormat, 1043}},
};

}  // namespace secplot::testing

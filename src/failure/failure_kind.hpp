#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "system/services.hpp"

namespace secplot {

// The kind of a failure, shown in the report as its number ("Status 000B")
// and its name.  kNone marks a failure without a unit, which has no kind.
enum class FailureKind : std::uint8_t {
    kNone = 0,
    kHardData,
    kDeviceName,
    kOperation,
    kFileSystem,
    kDeviceOffline,
    kLostFile,
    kFileName,
    kDeviceFull,
    kUnknownDevice,
    kFileNotFound,
    kProtectedFile,
    kFileInUse,
    kFileNotOpen,
    kDataFormat,
    kLineTooLong,
    kLocking,
    kListDirected,
    kBlocking,
};

inline constexpr std::array<std::string_view, 19> kFailureKindNames = {
    "",
    "Hard data",
    "Device name",
    "Operation",
    "File system",
    "Device offline",
    "Lost file",
    "File name",
    "Device full",
    "Unknown device",
    "File not found",
    "Protected file",
    "File in use",
    "File not open",
    "Data format",
    "Line too long",
    "Locking",
    "List directed",
    "Blocking",
};

constexpr std::uint8_t kindNumber(FailureKind kind) { return static_cast<std::uint8_t>(kind); }

// "Protected file" for kProtectedFile; empty for kNone.
constexpr std::string_view failureKindName(FailureKind kind) {
    const std::uint8_t number = kindNumber(kind);
    return number < kFailureKindNames.size() ? kFailureKindNames[number] : std::string_view{};
}

// A refused request reports code 1030 + its system error number; a write
// that could not be completed reports "Device full", code 1028.
inline constexpr std::uint16_t kSystemErrorCodeBase = 1030;
inline constexpr std::uint16_t kDeviceFullCode = 1028;

// What a failure on a unit reports: its kind and code.
struct FailureCause {
    FailureKind kind = FailureKind::kNone;
    std::uint16_t code = 0;
};
// The kind and code of a system request that was refused or not completed.
FailureCause causeOfFailedRequest(const SysResult& result);
// Output on a unit that is not connected: its own kind, with the code of a
// request on an invalid handle.
inline constexpr FailureCause kUnitNotConnected{
    FailureKind::kFileNotOpen,
    static_cast<std::uint16_t>(kSystemErrorCodeBase +
                               static_cast<std::uint16_t>(SystemError::kInvalidHandle))};

}  // namespace secplot

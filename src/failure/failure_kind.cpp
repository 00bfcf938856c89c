/*
 * Translates a system request that did not succeed into the kind and code a unit failure reports.
 * Several system errors share one kind, and unlisted ones count as file system failures, but the
 * code still tells them apart.
 */
#include "failure/failure_kind.hpp"

namespace secplot {
namespace {

FailureKind kindOfSystemError(SystemError error) {
    switch (error) {
        case SystemError::kInvalidFunction:
            return FailureKind::kOperation;
        case SystemError::kFileNotFound:
        case SystemError::kPathNotFound:
            return FailureKind::kFileNotFound;
        case SystemError::kAccessDenied:
            return FailureKind::kProtectedFile;
        case SystemError::kInvalidFormat:
        case SystemError::kInvalidData:
            return FailureKind::kDataFormat;
        case SystemError::kInvalidDrive:
            return FailureKind::kUnknownDevice;
        default:
            return FailureKind::kFileSystem;
    }
}

}  // namespace

FailureCause causeOfFailedRequest(const SysResult& result) {
    // Tested first because this state has its own fixed code; otherwise error number 5, say, gives
    // 1035.
    if (result.state() == SysResult::State::kFull) {
        return {FailureKind::kDeviceFull, kDeviceFullCode};
    }
    return {kindOfSystemError(result.error()),
            static_cast<std::uint16_t>(kSystemErrorCodeBase + static_cast<std::uint16_t>(result.error()))};
}

}  // namespace secplot

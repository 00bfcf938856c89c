#include "failure/failure_kind.hpp"

namespace secplot {
namespace {

FailureKind kindOfSystemError(std::uint16_t error) {
    switch (error) {
        case 1:
            return FailureKind::kOperation;
        case 2:
        case 3:
            return FailureKind::kFileNotFound;
        case 5:
            return FailureKind::kProtectedFile;
        case 11:
        case 13:
            return FailureKind::kDataFormat;
        case 15:
            return FailureKind::kUnknownDevice;
        default:
            return FailureKind::kFileSystem;
    }
}

}  // namespace

FailureCause causeOf(const SysResult& result) {
    if (result.deviceFull) {
        return {FailureKind::kDeviceFull, kDeviceFullCode};
    }
    return {kindOfSystemError(result.error), static_cast<std::uint16_t>(kSystemErrorCodeBase + result.error)};
}

}  // namespace secplot

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "failure/failure_kind.hpp"

namespace secplot {

// The one way a run fails.  Whatever fails records the failure completely
// here (kind, code and the failing unit's name, or the number and fixed text
// of a failure that has no unit); the top of the program catches it once,
// reports it and ends the run.
class RunFailure {
public:
    static constexpr std::size_t kMaxText = 80;

    // A failure on a unit: a file, or the console under the name "USER".
    static RunFailure onUnit(FailureKind kind, std::uint16_t code, std::string_view unitName,
                             std::int16_t unitNumber, std::uint16_t operation) {
        return RunFailure(kind, code, unitName, unitNumber, operation);
    }

    // A failure not tied to a unit: no kind, its number and fixed text.
    static RunFailure withoutUnit(std::uint16_t number, std::string_view text, std::uint16_t operation) {
        return RunFailure(FailureKind::kNone, number, text, 0, operation);
    }

    [[nodiscard]] FailureKind kind() const { return kind_; }
    [[nodiscard]] std::uint16_t code() const { return code_; }
    // The unit name, or the fixed text when kind() is kNone.
    [[nodiscard]] std::string_view text() const { return {text_.data(), length_}; }
    // Where it failed, for the location line of the report (FailureSite).
    [[nodiscard]] std::uint16_t operation() const { return operation_; }
    // The failing file's unit number; 0 for the console and for no unit.
    [[nodiscard]] std::int16_t unitNumber() const { return unitNumber_; }

private:
    RunFailure(FailureKind kind, std::uint16_t code, std::string_view text, std::int16_t unitNumber,
               std::uint16_t operation)
        : kind_(kind),
          code_(code),
          unitNumber_(unitNumber),
          operation_(operation),
          length_(std::min(text.size(), kMaxText)) {
        std::copy_n(text.begin(), length_, text_.begin());
    }

    FailureKind kind_;
    std::uint16_t code_;
    std::int16_t unitNumber_;
    std::uint16_t operation_;
    std::size_t length_;
    std::array<char, kMaxText> text_{};
};

// Stable numbers for the operation that failed, shown in the report's
// location line instead of machine addresses.
enum FailureSite : std::uint16_t {
    kSiteProbe = 0x0101,
    kSiteOpen = 0x0102,
    kSiteCreate = 0x0103,
    kSiteWrite = 0x0104,
    kSitePosition = 0x0105,
    kSiteCut = 0x0106,
    kSiteClose = 0x0107,
    kSiteStorage = 0x0108,
    kSiteNotConnected = 0x0109,
    kSiteConsoleWrite = 0x0201,
    kSiteConsoleRead = 0x0202,
    kSiteCurve = 0x0301,
    kSiteAbscissa = 0x0302,
    kSiteLevel = 0x0303,
};

}  // namespace secplot

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure/failure_kind.hpp"

namespace secplot {

// The longest name a unit can have: the file layer holds no longer name.
inline constexpr std::size_t kMaxUnitName = 127;
// The report shows at most this much of a failure's message.
inline constexpr std::size_t kMaxFailureMessage = 78;

// A failure not tied to a unit: the report shows kNumberedFailureBase + code
// as its number, and its fixed text.
struct NumberedFailure {
    std::uint16_t code;
    std::string_view text;
};
inline constexpr std::uint16_t kNumberedFailureBase = 2000;

// A text joined from words keeps the blank after its last word.  Storage that
// cannot be had: a new unit's, or, while the program is built, a record's.
inline constexpr NumberedFailure kNoRoom{1, "no room in heap "};
inline constexpr NumberedFailure kFaultInvalid{136, "REAL Indefinite (uninitialized or previous error)"};
inline constexpr NumberedFailure kFaultCosineRange{102, "SIN or COS argument range "};
inline constexpr NumberedFailure kFaultDivideByZero{100, "REAL divide by zero "};
inline constexpr NumberedFailure kFaultOverflow{101, "REAL math overflow "};

// Stable numbers for the place where a run failed, shown in the report's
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
    kSiteRecordRoom = 0x010A,
    kSiteConsoleWrite = 0x0201,
    kSiteConsoleRead = 0x0202,
    kSiteCurve = 0x0301,
    kSiteAbscissa = 0x0302,
    kSiteLevel = 0x0303,
};

// The message of a failure as the report shows it.
struct FailureMessage {
    std::array<char, kMaxFailureMessage> chars{};
    std::size_t length = 0;

    [[nodiscard]] std::string_view text() const { return {chars.data(), length}; }
};

// The one way a run fails.  Whatever fails records the failure completely
// here (kind, code and the failing unit's name, or the number and fixed text
// of a failure that has no unit) and hands it up as its Outcome; the run
// reports it once and ends.  The two makers are not constexpr: a failure
// while the program is built is no constant, and stops the build.
class RunFailure {
public:
    // A failure on a unit: a file, or the console under the name "USER".
    // The name is at most kMaxUnitName characters.
    static RunFailure onUnit(FailureCause cause, std::string_view unitName, std::int16_t unitNumber,
                             FailureSite site);

    // A failure not tied to a unit.
    static RunFailure withoutUnit(const NumberedFailure& failure, FailureSite site);

    // kNone for a failure without a unit.
    [[nodiscard]] FailureKind kind() const { return kind_; }
    [[nodiscard]] std::uint16_t code() const { return code_; }
    // Empty for a failure without a unit.
    [[nodiscard]] std::string_view unitName() const { return {unitName_.data(), unitNameLength_}; }
    // The failing file's unit number; 0 for the console and for no unit.
    [[nodiscard]] std::int16_t unitNumber() const { return unitNumber_; }
    [[nodiscard]] FailureSite site() const { return site_; }

    // The fixed text, or the kind's name, " error in file " and the unit's
    // name; the name is cut where the whole would pass kMaxFailureMessage.
    [[nodiscard]] FailureMessage message() const;

private:
    RunFailure() = default;

    FailureKind kind_ = FailureKind::kNone;
    std::uint16_t code_ = 0;
    std::int16_t unitNumber_ = 0;
    FailureSite site_{};
    // Fixed texts are constants of the program: a view of them stays valid.
    // Held as pointer and length: with a std::string_view member, clang 14
    // cannot assign an optional record while the plan is computed.
    const char* fixedText_ = nullptr;
    std::size_t fixedTextLength_ = 0;
    std::size_t unitNameLength_ = 0;
    std::array<char, kMaxUnitName> unitName_{};
};

}  // namespace secplot

/*
 * Records a failure either on a unit or without one, and puts its message together only when
 * asked. The kind tells message() which of the two it has, so onUnit needs a cause whose kind is
 * not kNone.
 */
#include "failure/run_failure.hpp"

#include <algorithm>
#include <cassert>

namespace secplot {
namespace {

constexpr std::string_view kFileJoin = " error in file ";

}  // namespace

RunFailure RunFailure::onUnit(FailureCause cause, std::string_view unitName, std::int16_t unitNumber,
                              FailureSite site) {
    assert(unitName.size() <= kMaxUnitName);
    RunFailure failure;
    failure.kind_ = cause.kind;
    failure.code_ = cause.code;
    failure.unitNumber_ = unitNumber;
    failure.site_ = site;
    failure.unitNameLength_ = unitName.size();
    std::copy(unitName.begin(), unitName.end(), failure.unitName_.begin());
    return failure;
}

RunFailure RunFailure::withoutUnit(const NumberedFailure& failure, FailureSite site) {
    RunFailure run;
    run.code_ = static_cast<std::uint16_t>(kNumberedFailureBase + failure.code);
    run.site_ = site;
    // Only the pointer and length are kept, so the text must outlive the record and its copies.
    run.fixedText_ = failure.text.data();
    run.fixedTextLength_ = failure.text.size();
    return run;
}

FailureMessage RunFailure::message() const {
    FailureMessage message;
    const auto add = [&message](std::string_view part) {
        // Text beyond the buffer is cut off, and once it is full further parts add nothing.
        const std::size_t take = std::min(part.size(), message.chars.size() - message.length);
        std::copy_n(part.begin(), take, message.chars.begin() + static_cast<std::ptrdiff_t>(message.length));
        message.length += take;
    };
    if (kind_ == FailureKind::kNone) {
        add({fixedText_, fixedTextLength_});
    } else {
        // A full device on the unit USER gives "Device full error in file USER".
        add(failureKindName(kind_));
        add(kFileJoin);
        add(unitName());
    }
    return message;
}

}  // namespace secplot

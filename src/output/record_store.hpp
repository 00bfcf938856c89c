#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "failure/failure_kind.hpp"
#include "failure/outcome.hpp"
#include "failure/run_failure.hpp"
#include "output/finished_records.hpp"

namespace secplot {

// Holds the records of one unit from the output statements that make them (it
// is a RecordSink) until they go to the file whole, as FinishedRecords.  Going
// past a capacity fails as no room, output to a second unit as a unit that is
// not connected; only the plan, computed while the program is built, fills a
// store, so either is a build error.
template <std::size_t CharCapacity, std::size_t RecordCapacity>
class RecordStore {
public:
    constexpr Outcome<> beginOutput(std::int16_t number) {
        if (!hasUnit_) {
            unitNumber_ = number;
            hasUnit_ = true;
        } else if (number != unitNumber_) {
            return RunFailure::onUnit(kUnitNotConnected, "", number, kSiteNotConnected);
        }
        fill_ = recordStart();
        return {};
    }

    constexpr Outcome<> appendText(std::string_view text) {
        if (text.size() > CharCapacity - fill_) {
            return RunFailure::withoutUnit(kNoRoom, kSiteRecordRoom);
        }
        for (const char c : text) {
            chars_[fill_] = c;
            ++fill_;
        }
        return {};
    }

    constexpr Outcome<> appendBlanks(std::size_t count) {
        if (count > CharCapacity - fill_) {
            return RunFailure::withoutUnit(kNoRoom, kSiteRecordRoom);
        }
        for (std::size_t i = 0; i < count; ++i) {
            chars_[fill_] = ' ';
            ++fill_;
        }
        return {};
    }

    constexpr Outcome<> endRecord() {
        if (recordCount_ == RecordCapacity) {
            return RunFailure::withoutUnit(kNoRoom, kSiteRecordRoom);
        }
        ends_[recordCount_] = fill_;
        ++recordCount_;
        return {};
    }

    [[nodiscard]] constexpr FinishedRecords records() const {
        return {std::span<const char>(chars_.data(), fill_),
                std::span<const std::size_t>(ends_.data(), recordCount_)};
    }

private:
    [[nodiscard]] constexpr std::size_t recordStart() const {
        return recordCount_ == 0 ? 0 : ends_[recordCount_ - 1];
    }

    std::array<char, CharCapacity> chars_{};
    std::array<std::size_t, RecordCapacity> ends_{};
    std::size_t fill_ = 0;
    std::size_t recordCount_ = 0;
    std::int16_t unitNumber_ = 0;
    bool hasUnit_ = false;
};

}  // namespace secplot

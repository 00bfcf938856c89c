#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "output/finished_records.hpp"

namespace secplot {

// Holds the records of one unit from the output statements that make them (it
// is a RecordSink) until they go to the file whole, as FinishedRecords.  Going
// past a capacity, or a second unit, throws std::out_of_range.
template <std::size_t CharCapacity, std::size_t RecordCapacity>
class RecordStore {
public:
    constexpr void beginOutput(std::int16_t number) {
        if (!hasUnit_) {
            unitNumber_ = number;
            hasUnit_ = true;
        } else if (number != unitNumber_) {
            throw std::out_of_range("a record store holds the records of one unit");
        }
        fill_ = recordStart();
    }

    constexpr void appendText(std::string_view text) {
        for (const char c : text) {
            chars_.at(fill_) = c;
            ++fill_;
        }
    }

    constexpr void appendBlanks(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            chars_.at(fill_) = ' ';
            ++fill_;
        }
    }

    constexpr void endRecord() {
        ends_.at(recordCount_) = fill_;
        ++recordCount_;
    }

    [[nodiscard]] constexpr FinishedRecords records() const {
        return {std::span<const char>(chars_.data(), fill_),
                std::span<const std::size_t>(ends_.data(), recordCount_)};
    }

private:
    [[nodiscard]] constexpr std::size_t recordStart() const {
        return recordCount_ == 0 ? 0 : ends_.at(recordCount_ - 1);
    }

    std::array<char, CharCapacity> chars_{};
    std::array<std::size_t, RecordCapacity> ends_{};
    std::size_t fill_ = 0;
    std::size_t recordCount_ = 0;
    std::int16_t unitNumber_ = 0;
    bool hasUnit_ = false;
};

}  // namespace secplot

#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace secplot {

// The finished records of one unit, as OutputFiles::writeRecords takes them:
// laid end to end, record i is chars[ends[i - 1], ends[i]), the first one
// starting at 0.  Each record is its characters without a line end.
struct FinishedRecords {
    std::span<const char> chars;
    std::span<const std::size_t> ends;

    [[nodiscard]] constexpr std::size_t size() const { return ends.size(); }
    [[nodiscard]] constexpr std::string_view operator[](std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : ends[index - 1];
        return {chars.data() + start, ends[index] - start};
    }
};

}  // namespace secplot

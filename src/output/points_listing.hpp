#pragma once

#include <cstdint>
#include <string_view>

#include "plot/plot_range.hpp"
#include "plot/single.hpp"

namespace secplot {

class OutputFiles;

inline constexpr std::string_view kOneBlankText = " ";
inline constexpr std::string_view kRuleText = "-------------------";
inline constexpr std::string_view kTableHeadText = "|    X   |    Y   |";
inline constexpr int kFieldWidth = 7;
inline constexpr int kFieldDecimals = 2;

// POINTS.TXT on unit 20: the range lines, a ruled table with one row per
// listed sample, and the closing rule.  Keeps no state of its own.
class PointsListing {
public:
    explicit PointsListing(OutputFiles& files);

    void writeListingHead(const PlotRange& range);
    void writeListedSample(Single x, Single y);
    void writeListingFoot();

private:
    void writeTextRecord(std::string_view text);
    void writeRangeLine(std::string_view label, Single value);

    OutputFiles& files_;
};

}  // namespace secplot

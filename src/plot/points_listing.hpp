#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "numeric/single.hpp"
#include "output/record_statements.hpp"
#include "plot/plot_files.hpp"
#include "plot/plot_range.hpp"

namespace secplot {

inline constexpr std::string_view kOneBlankText = " ";
inline constexpr std::string_view kRuleText = "-------------------";
inline constexpr std::string_view kTableHeadText = "|    X   |    Y   |";
inline constexpr std::string_view kBarText = "|";
inline constexpr int kFieldWidth = 7;
inline constexpr int kFieldDecimals = 2;

// POINTS.TXT on unit 20: the range lines, a ruled table with one row per
// listed sample, and the closing rule.  Keeps no state of its own.
template <RecordSink Sink>
class PointsListing {
public:
    static constexpr std::size_t kHeadRecords = 9;
    static constexpr std::size_t kFootRecords = 1;

    constexpr explicit PointsListing(Sink& sink) : sink_(sink) {}

    constexpr void writeListingHead(const PlotRange& range) {
        writeTextRecord(kOneBlankText);
        writeRangeLine("Xmin= ", range.xMin);
        writeRangeLine("Xmax= ", range.xMax);
        writeRangeLine("Ymin= ", range.yMin);
        writeRangeLine("Ymax= ", range.yMax);
        writeTextRecord(kOneBlankText);
        writeTextRecord(kRuleText);
        writeTextRecord(kTableHeadText);
        writeTextRecord(kRuleText);
    }

    constexpr void writeListedSample(Single x, Single y) {
        FormattedRecord record;
        record.blank()
            .text(kBarText)
            .field(x, kFieldWidth, kFieldDecimals)
            .blank()
            .text(kBarText)
            .field(y, kFieldWidth, kFieldDecimals)
            .blank()
            .text(kBarText);
        writeFormatted(sink_, kPointsUnit, record);
    }

    constexpr void writeListingFoot() { writeTextRecord(kRuleText); }

private:
    constexpr void writeTextRecord(std::string_view text) {
        TextItemStatement<Sink> statement(sink_);
        statement.beginTextItems(kPointsUnit);
        statement.putTextItem(text);
        statement.endTextItems();
    }

    constexpr void writeRangeLine(std::string_view label, Single value) {
        FormattedRecord record;
        record.blank().text(label).field(value, kFieldWidth, kFieldDecimals);
        writeFormatted(sink_, kPointsUnit, record);
    }

    Sink& sink_;
};

}  // namespace secplot

/*
 * Turns a range and samples into text records and hands them to a sink. The caller must ask for
 * the head, then the rows, then the foot, as no call checks the order. Plain text goes out as the
 * begin, put and end of one statement, while lines with numbers are first built in a
 * FormattedRecord and written from it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure/outcome.hpp"
#include "numeric/single.hpp"
#include "output/record_statements.hpp"
#include "plot/plot_files.hpp"
#include "plot/plot_range.hpp"

namespace secplot {

inline constexpr std::string_view kOneBlankText = " ";
inline constexpr std::string_view kRuleText = "-------------------";
inline constexpr std::string_view kTableHeadText = "|    X   |    Y   |";
inline constexpr std::string_view kBarText = "|";
// A table cell is the field and one blank, 7 + 1 = 8 characters, as wide as the gap between two
// bars of kTableHeadText; another width needs new heading and rule texts.
inline constexpr int kFieldWidth = 7;
inline constexpr int kFieldDecimals = 2;

// POINTS.TXT on unit 20: the range lines, a ruled table with one row per
// listed sample, and the closing rule.  Keeps no state of its own.
template <RecordSink Sink>
class PointsListing {
public:
    // A blank, four range lines, a blank, then rule, heading and rule: 1 + 4 + 1 + 3 = 9. Must
    // follow any change to writeListingHead.
    static constexpr std::size_t kHeadRecords = 9;
    static constexpr std::size_t kFootRecords = 1;

    constexpr explicit PointsListing(Sink& sink) : sink_(sink) {}

    constexpr Outcome<> writeListingHead(const PlotRange& range) {
        return firstFailure(
            [&] { return writeTextRecord(kOneBlankText); },
            [&] { return writeRangeLine("Xmin= ", range.xMin); },
            [&] { return writeRangeLine("Xmax= ", range.xMax); },
            [&] { return writeRangeLine("Ymin= ", range.yMin); },
            [&] { return writeRangeLine("Ymax= ", range.yMax); },
            [&] { return writeTextRecord(kOneBlankText); }, [&] { return writeTextRecord(kRuleText); },
            [&] { return writeTextRecord(kTableHeadText); }, [&] { return writeTextRecord(kRuleText); });
    }

    constexpr Outcome<> writeListedSample(Single x, Single y) {
        FormattedRecord record;
        record.blank()
            .text(kBarText)
            .field(x, kFieldWidth, kFieldDecimals)
            .blank()
            .text(kBarText)
            .field(y, kFieldWidth, kFieldDecimals)
            .blank()
            .text(kBarText);
        return writeFormatted(sink_, kPointsUnit, record);
    }

    constexpr Outcome<> writeListingFoot() { return writeTextRecord(kRuleText); }

private:
    constexpr Outcome<> writeTextRecord(std::string_view text) {
        TextItemStatement<Sink> statement(sink_);
        return firstFailure([&] { return statement.beginTextItems(kPointsUnit); },
                            [&] { return statement.putTextItem(text); },
                            [&] { return statement.endTextItems(); });
    }

    // Labels end in their own blank, as nothing is put between label and number here.
    constexpr Outcome<> writeRangeLine(std::string_view label, Single value) {
        FormattedRecord record;
        record.blank().text(label).field(value, kFieldWidth, kFieldDecimals);
        return writeFormatted(sink_, kPointsUnit, record);
    }

    // Not owned: the sink must outlive this object.
    Sink& sink_;
};

}  // namespace secplot

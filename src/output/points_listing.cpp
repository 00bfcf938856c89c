/*
 * Writes the points table to kPointsUnit, each call adding whole records, so the lines stand in
 * the order the caller asks for head, samples and foot. Lines with numbers are gathered in a
 * FormattedRecord first; fixed texts go through a TextItemStatement, which adds the leading blank
 * itself.
 */
#include "output/points_listing.hpp"

#include "output/records.hpp"
#include "plot/plot_run.hpp"

namespace secplot {
namespace {
constexpr std::string_view kBar = "|";
}

PointsListing::PointsListing(OutputFiles& files) : files_(files) {}

void PointsListing::writeTextRecord(std::string_view text) {
    TextItemStatement statement(files_);
    statement.beginTextItems(kPointsUnit);
    statement.putTextItem(text);
    statement.endTextItems();
}

void PointsListing::writeRangeLine(std::string_view label, Single value) {
    FormattedRecord record;
    record.blank().text(label).field(value, kFieldWidth, kFieldDecimals);
    writeFormatted(files_, kPointsUnit, record);
}

void PointsListing::writeListingHead(const PlotRange& range) {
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

void PointsListing::writeListedSample(Single x, Single y) {
    FormattedRecord record;
    // After the leading blank a row takes 1+7+1+1+7+1+1 = 19 columns, the width of kTableHeadText,
    // so changing kFieldWidth means changing the head and rule texts too.
    record.blank()
        .text(kBar)
        .field(x, kFieldWidth, kFieldDecimals)
        .blank()
        .text(kBar)
        .field(y, kFieldWidth, kFieldDecimals)
        .blank()
        .text(kBar);
    writeFormatted(files_, kPointsUnit, record);
}

void PointsListing::writeListingFoot() { writeTextRecord(kRuleText); }

}  // namespace secplot

/*
 * Compares, byte for byte, what the points listing and the record statements below it write to
 * POINTS.TXT on a fake file service. The fixture opens the unit before each test; the test writes
 * through the layer, and written() then closes the unit and returns the file's bytes, so it has to
 * come last. Head, foot and line ends are taken from the shared expected-run helpers, while the
 * rows are spelled out here. The text item tests build a service and layer of their own, which
 * gives each case an untouched file.
 */
#include "plot/points_listing.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "output/output_files.hpp"
#include "output/record_statements.hpp"
#include "plot/plot_files.hpp"
#include "plot/plot_range.hpp"
#include "support/expected_run.hpp"
#include "support/failure_of.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

using testing::done;
using testing::FakeFileServices;

Single asSingle(float v) { return Single{std::bit_cast<std::uint32_t>(v)}; }

// The head and foot of the fixed range's listing, as they reach the file.
const std::string kHead = testing::fileOf(testing::pointsHead());
const std::string kFoot = testing::fileOf({testing::pointsFoot()});

class PointsListingTest : public ::testing::Test {
protected:
    void SetUp() override { done(files.openUnit(kPointsUnit, "POINTS.TXT", false)); }
    std::string written() {
        done(files.closeUnit(kPointsUnit));
        return system.files.at("POINTS.TXT").bytes;
    }

    // Members are built in this order, and each one is handed the one before it, so the order must
    // stay.
    FakeFileServices system;
    OutputFiles files{system};
    PointsListing<OutputFiles> listing{files};
};

TEST_F(PointsListingTest, AListingWithoutSamplesIsTheHeadAndTheFoot) {
    done(listing.writeListingHead(kFixedRange));
    done(listing.writeListingFoot());
    const std::string bytes = written();
    EXPECT_EQ(bytes, kHead + kFoot);
    // Ten records: the head 138 bytes, the foot 22.
    EXPECT_EQ(bytes.size(), 160U);
    // The head ends in the same rule as the foot, so a forward search would stop at byte 72; the
    // search from the end finds the foot.
    EXPECT_EQ(bytes.rfind(kFoot), 138U);
}

TEST_F(PointsListingTest, PointRows) {
    struct Row {
        float x, y;
        const char* line;
    };
    // The edges of width 7 with 2 decimals: no zero before the point, no minus on a value that
    // rounds to zero, and the exact half 0.125 going to .13. As a single, 999.995F lies slightly
    // below 999.995 and gives 999.99. -1000.00 and 10000.00 need 8 characters, so their fields
    // fill with asterisks.
    const Row rows[] = {
        {-2.0F, 0.5F, " |  -2.00 |    .50 |"},        {0.0F, -0.004F, " |    .00 |    .00 |"},
        {-0.0F, 0.125F, " |    .00 |    .13 |"},      {999.995F, -999.995F, " | 999.99 |-999.99 |"},
        {-1000.0F, 10000.0F, " |******* |******* |"},
    };
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        done(listing.writeListedSample(asSingle(row.x), asSingle(row.y)));
        expected.emplace_back(row.line);
    }
    const std::string bytes = written();
    EXPECT_EQ(bytes, testing::fileOf(expected));
    // Every row the program wrote is 20 characters and its line end.
    const std::optional<std::vector<std::string>> records = testing::recordsOf(bytes);
    // This must stop the test on failure, because the loop dereferences the optional.
    ASSERT_TRUE(records.has_value());
    for (const std::string& record : *records) {
        EXPECT_EQ(record.size(), 20U) << record;
    }
}

class TextItemsTest : public PointsListingTest {};

TEST_F(TextItemsTest, EachRecordBeginsWithOneBlankAndTakes79Characters) {
    const std::string s79(79, 'a');
    const std::string b79(79, 'b');
    const std::string s80 = b79 + "c";
    struct Case {
        const char* what;
        std::initializer_list<std::string> items;
        std::string bytes;
    };
    // The 79 characters are counted across items: 70 x and 9 y fill the first record, and the
    // remaining 11 y open the second.
    const Case cases[] = {
        {"no item", {}, " \r\n"},
        {"an empty item", {""}, " \r\n"},
        {"the one-blank text", {" "}, "  \r\n"},
        {"a rule", {"-------------------"}, " -------------------\r\n"},
        {"79 characters: one record", {s79}, " " + s79 + "\r\n"},
        {"80 characters: two records", {s80}, " " + b79 + "\r\n c\r\n"},
        {"items follow one another", {"ab", "", "cd"}, " abcd\r\n"},
        {"items wrap across records",
         {std::string(70, 'x'), std::string(20, 'y')},
         " " + std::string(70, 'x') + std::string(9, 'y') + "\r\n " + std::string(11, 'y') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileServices fresh;
        OutputFiles layer(fresh);
        done(layer.openUnit(kPointsUnit, "POINTS.TXT", false));
        TextItemStatement text(layer);
        done(text.beginTextItems(kPointsUnit));
        for (const std::string& item : c.items) {
            done(text.putTextItem(item));
        }
        done(text.endTextItems());
        done(layer.closeUnit(kPointsUnit));
        EXPECT_EQ(fresh.files.at("POINTS.TXT").bytes, c.bytes);
    }
}

TEST_F(TextItemsTest, FirstStatementEmptiesAnOlderFile) {
    FakeFileServices fresh;
    fresh.files["POINTS.TXT"].bytes = std::string(3000, 'o');
    OutputFiles layer(fresh);
    done(layer.openUnit(kPointsUnit, "POINTS.TXT", true));
    TextItemStatement text(layer);
    done(text.beginTextItems(kPointsUnit));
    // The old 3000 bytes must be gone once the statement has begun, before an item is put.
    EXPECT_EQ(fresh.files.at("POINTS.TXT").bytes, "");
    done(text.putTextItem(" "));
    done(text.endTextItems());
    done(layer.closeUnit(kPointsUnit));
    EXPECT_EQ(fresh.files.at("POINTS.TXT").bytes, "  \r\n");
}

TEST_F(PointsListingTest, FormattedRecordsPlaceEveryElementInOrder) {
    FormattedRecord record;
    // 2.625 is exact in binary, so it shows how a tie rounds: to 2.63. No blank is put before the
    // "a", unlike in a text item record.
    record.text("a").blank().field(asSingle(2.625F), 7, 2).blank().text("|").field(asSingle(-3.14F), 10, 4);
    done(writeFormatted(files, kPointsUnit, record));
    FormattedRecord range;
    range.blank().text("Xmin= ").field(kFixedRange.xMin, 7, 2);
    done(writeFormatted(files, kPointsUnit, range));
    EXPECT_EQ(written(), "a    2.63 |   -3.1400\r\n Xmin=   -3.14\r\n");
}

}  // namespace
}  // namespace secplot

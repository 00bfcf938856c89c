#include "output/record_store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "output/output_files.hpp"
#include "output/record_statements.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

using testing::FakeFileServices;

constexpr std::int16_t kUnit = 20;

// The same statements, once into a store and once through the file layer:
// the store holds `expected`, and the file those records.
template <class Statements>
void expectStoreHoldsTheFilesRecords(Statements statements, const std::vector<std::string>& expected) {
    RecordStore<512, 16> store;
    statements(store);
    ASSERT_EQ(store.records().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(store.records()[i], expected[i]) << "record " << i;
    }

    FakeFileServices system;
    OutputFiles files(system);
    files.openUnit(kUnit, "POINTS.TXT", false);
    statements(files);
    files.closeUnit(kUnit);

    std::string joined;
    for (std::size_t i = 0; i < store.records().size(); ++i) {
        const std::string_view record = store.records()[i];
        joined += (record.empty() ? std::string(" ") : std::string(record)) + "\r\n";
    }
    EXPECT_EQ(joined, system.files.at("POINTS.TXT").bytes);
    // The store is the unit's: more output on it is taken, another unit's refused.
    EXPECT_NO_THROW(store.beginOutput(kUnit));
    EXPECT_THROW(store.beginOutput(static_cast<std::int16_t>(kUnit + 1)), std::out_of_range);
}

TEST(RecordStore, HoldsTheRecordsOfTheStatementsThatFillIt) {
    expectStoreHoldsTheFilesRecords(
        [](auto& sink) {
            TextItemStatement head(sink);
            head.beginTextItems(kUnit);
            head.putTextItem("-------------------");
            head.endTextItems();
            FormattedRecord row;
            row.blank().text("|").field(Single{0x3F800000}, 7, 2).blank().text("|");  // 1
            row.field(Single{0xBFC00000}, 7, 2).blank().text("|");                    // -1.5
            writeFormatted(sink, kUnit, row);
        },
        {" -------------------", " |   1.00 |  -1.50 |"});
    // A text item of 100 characters fills one record and goes on in a second.
    expectStoreHoldsTheFilesRecords(
        [](auto& sink) {
            TextItemStatement statement(sink);
            statement.beginTextItems(kUnit);
            statement.putTextItem(std::string(100, 't'));
            statement.endTextItems();
        },
        {" " + std::string(79, 't'), " " + std::string(21, 't')});
    // An empty record stays empty in the store; the file layer writes one blank.
    expectStoreHoldsTheFilesRecords(
        [](auto& sink) {
            sink.beginOutput(kUnit);
            sink.endRecord();
            sink.beginOutput(kUnit);
            sink.appendBlanks(3);
            sink.appendText("x");
            sink.endRecord();
        },
        {"", "   x"});
}

TEST(RecordStore, RefusesMoreThanItHoldsAndASecondUnit) {
    RecordStore<4, 2> store;
    store.beginOutput(1);
    store.appendText("abcd");
    EXPECT_THROW(store.appendText("e"), std::out_of_range);
    store.endRecord();
    store.endRecord();
    EXPECT_THROW(store.endRecord(), std::out_of_range);

    RecordStore<8, 4> twoUnits;
    twoUnits.beginOutput(1);
    EXPECT_THROW(twoUnits.beginOutput(2), std::out_of_range);
    twoUnits.endRecord();
    EXPECT_THROW(twoUnits.beginOutput(2), std::out_of_range);
    EXPECT_EQ(twoUnits.records().size(), 1U);

    // A formatted record holds a fixed number of elements, and refuses one more.
    FormattedRecord record;
    for (std::size_t i = 0; i < FormattedRecord::kMaxElements; ++i) {
        record.blank();
    }
    EXPECT_THROW(record.blank(), std::out_of_range);
    EXPECT_EQ(record.elements().size(), FormattedRecord::kMaxElements);
}

}  // namespace
}  // namespace secplot

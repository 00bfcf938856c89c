/*
 * Checks that output statements leave the same records in a RecordScript as in a file written
 * through OutputFiles. A shared helper runs one generic callable against both sinks, then joins
 * the script's records with line ends and compares them with the bytes of the fake file. Further
 * tests pin where long text items are split, and what the script refuses with std::out_of_range.
 */
#include "output/record_script.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "output/output_files.hpp"
#include "output/records.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

using testing::FakeFileServices;

constexpr std::int16_t kUnit = 20;

// The same statements, once into a script and once through the file layer.
template <class Statements>
void expectScriptHoldsTheFilesRecords(Statements statements) {
    RecordScript<512, 16> script;
    // The callable takes its sink as auto&, so the same statements compile against both sink
    // types.
    statements(script);

    FakeFileServices system;
    OutputFiles files(system);
    files.openUnit(kUnit, "POINTS.TXT", false);
    statements(files);
    files.closeUnit(kUnit);

    std::string joined;
    for (std::size_t i = 0; i < script.records().size(); ++i) {
        const std::string_view record = script.records()[i];
        // Joining follows the file's form: CR LF after each record, and one blank for a record
        // without characters.
        joined += (record.empty() ? std::string(" ") : std::string(record)) + "\r\n";
    }
    EXPECT_EQ(joined, system.files.at("POINTS.TXT").bytes);
    EXPECT_EQ(script.unit(), kUnit);
}

TEST(RecordScript, HoldsTheRecordsOfTheStatementsThatFillIt) {
    expectScriptHoldsTheFilesRecords([](auto& sink) {
        TextItemStatement head(sink);
        head.beginTextItems(kUnit);
        head.putTextItem("-------------------");
        head.endTextItems();
        FormattedRecord row;
        row.blank().text("|").field(Single{0x3F800000}, 7, 2).blank().text("|");  // 1
        row.field(Single{0xBFC00000}, 7, 2).blank().text("|");                    // -1.5
        writeFormatted(sink, kUnit, row);
    });
    // A text item of 100 characters fills one record and goes on in a second.
    expectScriptHoldsTheFilesRecords([](auto& sink) {
        TextItemStatement statement(sink);
        statement.beginTextItems(kUnit);
        statement.putTextItem(std::string(100, 't'));
        statement.endTextItems();
    });
    // An empty record stays empty in the script; the file layer writes one blank.
    expectScriptHoldsTheFilesRecords([](auto& sink) {
        sink.beginOutput(kUnit);
        sink.endRecord();
        sink.beginOutput(kUnit);
        sink.appendBlanks(3);
        sink.appendText("x");
        sink.endRecord();
    });
}

TEST(RecordScript, TextItemsLongerThanARecordAreTwoRecords) {
    RecordScript<512, 16> script;
    TextItemStatement statement(script);
    statement.beginTextItems(kUnit);
    statement.putTextItem(std::string(100, 't'));
    statement.endTextItems();
    ASSERT_EQ(script.records().size(), 2U);
    // The leading blank counts towards the record: 1 + 79 characters make 80, and 100 - 79 leaves
    // 21 for the second.
    EXPECT_EQ(script.records()[0], " " + std::string(79, 't'));
    EXPECT_EQ(script.records()[1], " " + std::string(21, 't'));
}

TEST(RecordScript, RefusesMoreThanItHoldsAndASecondUnit) {
    RecordScript<4, 2> script;
    script.beginOutput(1);
    script.appendText("abcd");
    EXPECT_THROW(script.appendText("e"), std::out_of_range);
    script.endRecord();
    // The first call ended "abcd"; this one ends an empty record, which also takes a place, so the
    // two places are gone.
    script.endRecord();
    EXPECT_THROW(script.endRecord(), std::out_of_range);

    RecordScript<8, 4> twoUnits;
    twoUnits.beginOutput(1);
    // The first unit binds the script, both while its record is open and after it has ended.
    EXPECT_THROW(twoUnits.beginOutput(2), std::out_of_range);
    twoUnits.endRecord();
    EXPECT_THROW(twoUnits.beginOutput(2), std::out_of_range);
    EXPECT_EQ(twoUnits.records().size(), 1U);
}

}  // namespace
}  // namespace secplot

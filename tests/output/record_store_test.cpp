#include "output/record_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure/outcome.hpp"
#include "output/output_files.hpp"
#include "output/record_statements.hpp"
#include "support/expected_report.hpp"
#include "support/failure_of.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

using testing::done;
using testing::failureOf;
using testing::FakeFileServices;

constexpr std::int16_t kUnit = 20;

// A store or record without room fails as storage that cannot be had.
void expectNoRoom(const Outcome<>& outcome) {
    const RunFailure failure = failureOf(outcome);
    EXPECT_EQ(failure.code(), 2001);
    EXPECT_EQ(failure.message().text(), "no room in heap ");
}

// Output to another unit than the store's fails as on a unit not connected.
void expectNotConnected(const Outcome<>& outcome, int unit) {
    const RunFailure failure = failureOf(outcome);
    EXPECT_EQ(kindNumber(failure.kind()), static_cast<int>(testing::Kind::kFileNotOpen));
    EXPECT_EQ(failure.unitNumber(), unit);
}

// The same statements, once into a store and once through the file layer:
// the store holds `expected`, and the file those records.
template <class Statements>
void expectStoreHoldsTheFilesRecords(Statements statements, const std::vector<std::string>& expected) {
    RecordStore<512, 16> store;
    done(statements(store));
    ASSERT_EQ(store.records().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(store.records()[i], expected[i]) << "record " << i;
    }

    FakeFileServices system;
    OutputFiles files(system);
    done(files.openUnit(kUnit, "POINTS.TXT", false));
    done(statements(files));
    done(files.closeUnit(kUnit));

    std::string joined;
    for (std::size_t i = 0; i < store.records().size(); ++i) {
        const std::string_view record = store.records()[i];
        joined += (record.empty() ? std::string(" ") : std::string(record)) + "\r\n";
    }
    EXPECT_EQ(joined, system.files.at("POINTS.TXT").bytes);
    // The store is the unit's: more output on it is taken, another unit's refused.
    EXPECT_FALSE(store.beginOutput(kUnit).failed());
    expectNotConnected(store.beginOutput(static_cast<std::int16_t>(kUnit + 1)), kUnit + 1);
}

TEST(RecordStore, HoldsTheRecordsOfTheStatementsThatFillIt) {
    expectStoreHoldsTheFilesRecords(
        [](auto& sink) {
            TextItemStatement head(sink);
            FormattedRecord row;
            row.blank().text("|").field(Single{0x3F800000}, 7, 2).blank().text("|");  // 1
            row.field(Single{0xBFC00000}, 7, 2).blank().text("|");                    // -1.5
            return firstFailure([&] { return head.beginTextItems(kUnit); },
                                [&] { return head.putTextItem("-------------------"); },
                                [&] { return head.endTextItems(); },
                                [&] { return writeFormatted(sink, kUnit, row); });
        },
        {" -------------------", " |   1.00 |  -1.50 |"});
    // A text item of 100 characters fills one record and goes on in a second.
    expectStoreHoldsTheFilesRecords(
        [](auto& sink) {
            TextItemStatement statement(sink);
            return firstFailure([&] { return statement.beginTextItems(kUnit); },
                                [&] { return statement.putTextItem(std::string(100, 't')); },
                                [&] { return statement.endTextItems(); });
        },
        {" " + std::string(79, 't'), " " + std::string(21, 't')});
    // An empty record stays empty in the store; the file layer writes one blank.
    expectStoreHoldsTheFilesRecords(
        [](auto& sink) {
            return firstFailure([&] { return sink.beginOutput(kUnit); }, [&] { return sink.endRecord(); },
                                [&] { return sink.beginOutput(kUnit); }, [&] { return sink.appendBlanks(3); },
                                [&] { return sink.appendText("x"); }, [&] { return sink.endRecord(); });
        },
        {"", "   x"});
}

TEST(RecordStore, RefusesMoreThanItHoldsAndASecondUnit) {
    RecordStore<4, 2> store;
    done(store.beginOutput(1));
    done(store.appendText("abcd"));
    expectNoRoom(store.appendText("e"));
    expectNoRoom(store.appendBlanks(1));
    done(store.endRecord());
    done(store.endRecord());
    expectNoRoom(store.endRecord());
    EXPECT_EQ(store.records().size(), 2U);
    EXPECT_EQ(store.records()[0], "abcd");

    RecordStore<8, 4> twoUnits;
    done(twoUnits.beginOutput(1));
    expectNotConnected(twoUnits.beginOutput(2), 2);
    done(twoUnits.endRecord());
    expectNotConnected(twoUnits.beginOutput(2), 2);
    EXPECT_EQ(twoUnits.records().size(), 1U);

    // A formatted record holds a fixed number of elements, and refuses one more.
    FormattedRecord record;
    for (std::size_t i = 0; i < FormattedRecord::kMaxElements; ++i) {
        record.blank();
    }
    EXPECT_FALSE(record.overflowed());
    record.blank();
    EXPECT_TRUE(record.overflowed());
    EXPECT_EQ(record.elements().size(), FormattedRecord::kMaxElements);
    // Writing it fails before anything reaches the sink.
    RecordStore<64, 4> sink;
    expectNoRoom(writeFormatted(sink, 1, record));
    EXPECT_EQ(sink.records().size(), 0U);
    done(sink.beginOutput(2));  // the sink has seen no unit yet
}

}  // namespace
}  // namespace secplot

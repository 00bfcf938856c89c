/*
 * Drives the output layer against a fake file system that logs requests and can be told to refuse
 * chosen ones. A unit is prepared by an existence test and an opening or creation, then records
 * are begun, filled and ended, and the unit is closed. Text passes through a record buffer of 128
 * characters into a unit buffer of 512 bytes, and goes to the system when a piece no longer fits
 * or at closing. closeUnit reports a failure and may leave the unit connected; closeAllUnits
 * finishes what is left. Results are read from the fake's file contents, request log and count of
 * open handles.
 */
#include "output/output_files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure/outcome.hpp"
#include "failure/run_failure.hpp"
#include "support/expected_report.hpp"
#include "support/failure_of.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

using testing::Call;
using testing::done;
using testing::failingEvery;
using testing::failingNth;
using testing::failureOf;
using testing::FakeFileServices;
namespace cause = testing::cause;

const std::string kName = "GRAPH.TXT";
constexpr std::int16_t kUnit = 10;

// Prepares the file by the open-or-create rule.
Outcome<> prepareFile(OutputFiles& files, std::int16_t unit, const std::string& name) {
    // The unit is not connected yet at this point; its number is passed so that a failed existence
    // test can name the unit being prepared.
    const Outcome<bool> existing = files.fileExists(name, unit);
    if (existing.failed()) {
        return existing.failure();
    }
    // The answer picks the way of opening: true opens the file that is there and keeps its content
    // for now, false creates it.
    return files.openUnit(unit, name, existing.value());
}

// Only beginOutput names the unit. appendText and endRecord carry on with the record it began, so
// the three must run in this order.
Outcome<> recordTo(OutputFiles& files, const std::string& text, std::int16_t unit = kUnit) {
    return firstFailure([&] { return files.beginOutput(unit); }, [&] { return files.appendText(text); },
                        [&] { return files.endRecord(); });
}

// The requests the fake was asked, in order.
std::vector<Call> callsOf(const FakeFileServices& system) {
    std::vector<Call> calls;
    for (const auto& entry : system.log) {
        calls.push_back(entry.call);
    }
    return calls;
}

// No unit of that number is connected: output on it fails as on a unit that
// is not connected, and asks the system nothing.
bool notConnected(OutputFiles& files, FakeFileServices& system, std::int16_t unit) {
    // The log's size is taken before the attempt, so that a beginning which fails with the right
    // kind but still asked the system something makes the check false.
    const std::size_t requests = system.log.size();
    const Outcome<> begun = files.beginOutput(unit);
    return begun.failed() && begun.failure().kind() == FailureKind::kFileNotOpen &&
           system.log.size() == requests;
}

// Gives a test one empty fake system and one layer on it. Tests that go through a table of cases
// mostly build their own pair for each case, so that no file, log entry or refusal rule carries
// over.
class OutputFilesTest : public ::testing::Test {
protected:
    void openFresh(std::int16_t unit = kUnit, const std::string& name = kName) {
        done(prepareFile(files, unit, name));
    }

    void writeRecord(const std::string& text, std::int16_t unit = kUnit) {
        done(recordTo(files, text, unit));
    }

    // The system must stay declared before the layer that is built from it: members are built in
    // the order of declaration and destroyed in reverse, so the system also outlives the layer.
    FakeFileServices system;
    OutputFiles files{system};
};

TEST_F(OutputFilesTest, RecordsAreTheirCharactersFollowedByCrLf) {
    openFresh();
    writeRecord("abc");
    writeRecord(std::string(80, '*'));
    // Control characters and leading blanks are passed on as they are: neither \x1A nor a carriage
    // return inside the text ends the record or is taken out.
    writeRecord("\x1A\r first char kept");
    done(files.closeUnit(kUnit));
    EXPECT_EQ(system.files.at(kName).bytes,
              "abc\r\n" + std::string(80, '*') + "\r\n" + "\x1A\r first char kept\r\n");
    EXPECT_EQ(system.openHandles(), 0U);
    EXPECT_TRUE(notConnected(files, system, kUnit));
}

TEST_F(OutputFilesTest, AnEmptyRecordIsOneBlank) {
    openFresh();
    done(files.beginOutput(kUnit));
    // No text was appended, so ending the record is what puts in the blank: the file gets three
    // bytes, the blank and the two of the line end.
    done(files.endRecord());
    done(files.closeUnit(kUnit));
    EXPECT_EQ(system.files.at(kName).bytes, " \r\n");
}

TEST_F(OutputFilesTest, RecordsLongerThanTheRecordBufferStayOneLine) {
    // 128 fills the record buffer exactly; 129 and 300 make it pass pieces on.
    for (const std::size_t length : {127U, 128U, 129U, 256U, 300U}) {
        SCOPED_TRACE(length);
        // A new system and layer for each length, so that the file holds this one record and the
        // comparison covers all its bytes.
        FakeFileServices fresh;
        OutputFiles layer(fresh);
        done(layer.openUnit(kUnit, kName, false));
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            // Changing letters make a piece that is lost, doubled or out of order show in the
            // comparison.
            text.push_back(static_cast<char>('a' + i % 26));
        }
        done(layer.beginOutput(kUnit));
        // Cutting the text at a third makes the second call start on a partly filled record
        // buffer. A length of 128 gives 42 and 86, which fill it exactly; 300 gives 100 and 200,
        // so the second call runs past the 128 mark. The zero blanks in between must add nothing.
        done(layer.appendText(text.substr(0, length / 3)));
        done(layer.appendBlanks(0));
        done(layer.appendText(text.substr(length / 3)));
        done(layer.endRecord());
        done(layer.closeUnit(kUnit));
        EXPECT_EQ(fresh.files.at(kName).bytes, text + "\r\n");
    }
}

TEST_F(OutputFilesTest, AppendBlanksAddsExactlyThatMany) {
    openFresh();
    done(files.beginOutput(kUnit));
    done(files.appendText("<"));
    // The marks on both sides pin down the run of blanks: one too many or too few, or blanks
    // dropped before later text, would change the file.
    done(files.appendBlanks(40));
    done(files.appendText(">"));
    done(files.endRecord());
    done(files.closeUnit(kUnit));
    EXPECT_EQ(system.files.at(kName).bytes, "<" + std::string(40, ' ') + ">\r\n");
}

// Records handed one statement each, or all at once through writeRecords:
// the same pieces reach the system in both ways.
enum class Handing { kStatements, kWriteRecords };

Outcome<> handRecords(OutputFiles& layer, const std::vector<std::string>& records, Handing handing) {
    // The statement way stops at the first record that fails and hands over none of those after
    // it. With no records it makes no call on the layer, whereas the other way still calls
    // writeRecords with empty lists.
    if (handing == Handing::kStatements) {
        for (const std::string& record : records) {
            if (const Outcome<> written = recordTo(layer, record); written.failed()) {
                return written;
            }
        }
        return {};
    }
    // Lays the records end to end and notes where each one ends, counted from the start of the
    // whole: "ab", "" and "c" give the characters abc and the ends 2, 2 and 3. An empty record
    // thus shows as an end equal to the one before it.
    std::vector<char> chars;
    std::vector<std::size_t> ends;
    for (const std::string& record : records) {
        chars.insert(chars.end(), record.begin(), record.end());
        ends.push_back(chars.size());
    }
    return layer.writeRecords(kUnit, FinishedRecords{chars, ends});
}

// The expected sizes follow from one rule: a piece goes into the unit's buffer whole, and when it
// would take the buffer past 512 bytes, the buffer is written first. Text comes in pieces of at
// most 128 and the line end is a piece of its own. A graph row takes 80 + 2 = 82 bytes, so six
// take 492; the text of a seventh would make 572, and is held back until the 492 are written.
TEST_F(OutputFilesTest, BytesReachTheSystemOnlyWhenAPieceDoesNotFitAndAtClosing) {
    struct Case {
        const char* what;
        std::vector<std::size_t> recordLengths;
        std::vector<std::size_t> expectedWrites;
    };
    const Case cases[] = {
        // 25 graph rows: six rows (492 bytes) fill the buffer before a 7th does not fit.
        {"graph rows", std::vector<std::size_t>(25, 80), {492, 492, 492, 492, 82}},
        // 509 + 2 = 511 bytes, then a 1-character record: piece 1 fits (512), line end does not.
        {"511 then 1", {509, 1}, {512, 2}},
        // Exactly 512: fits, written only at closing.
        {"exactly 512", {510}, {512}},
        // 513: the line end does not fit after 511 characters.
        {"513", {511}, {511, 2}},
        // 400 characters reach the unit as pieces of 128, 128, 128 and 16; of
        // the next 150, the first 128 do not fit after 402 bytes.
        {"long records", {400, 150}, {402, 150 + 2}},
        // The second record's pieces of 128: the first fits after 300 bytes,
        // the second does not.
        {"long record after 300 bytes", {298, 300}, {428, 174}},
        // A record of exactly 128 is one piece.
        {"128 in one piece", {390, 128}, {392, 130}},
        // An empty record is one blank: 3 + 508 fit, the line end does not.
        {"empty records", {0, 508, 0}, {511, 2 + 3}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        for (const Handing handing : {Handing::kStatements, Handing::kWriteRecords}) {
            SCOPED_TRACE(std::string(c.what) +
                         (handing == Handing::kStatements ? ", statements" : ", writeRecords"));
            FakeFileServices fresh;
            OutputFiles layer(fresh);
            done(layer.openUnit(kUnit, kName, false));
            std::vector<std::string> records;
            std::string expected;
            for (const std::size_t length : c.recordLengths) {
                records.emplace_back(length, 'x');
                expected += (length == 0 ? std::string(" ") : records.back()) + "\r\n";
            }
            done(handRecords(layer, records, handing));
            done(layer.closeUnit(kUnit));
            // Sizes and content are checked apart, since the same content could also arrive in
            // other pieces. For the case without records the list must be empty: closing a unit
            // with an empty buffer makes no write request.
            EXPECT_EQ(fresh.writesTo(kName), c.expectedWrites);
            EXPECT_EQ(fresh.files.at(kName).bytes, expected);
        }
    }
}

TEST_F(OutputFilesTest, WriteRecordsMakesTheSameRequestsAsStatements) {
    const std::string row(80, 'r');
    // These are the 6 * 82 = 492 bytes of the first write, which is what must be left in the file
    // when the second write is refused.
    std::string sixRows;
    for (int i = 0; i < 6; ++i) {
        sixRows += row + "\r\n";
    }
    struct Case {
        const char* what;
        const char* older;  // the file's content before, or null when there is none
        std::vector<std::string> records;
        int refusedWrite;  // the write refused as Device full, counted from 1; 0 for none
        std::uint16_t failureCode;
        std::string bytesAfter;
    };
    const Case cases[] = {
        {"existing file",
         "oooooooooooooooooooooooooooooooooooooooooooooooooooo",
         {"first", "", std::string(200, 'y'), "last"},
         0,
         0,
         "first\r\n \r\n" + std::string(200, 'y') + "\r\nlast\r\n"},
        // No output statement: an existing file is not emptied.
        {"existing file, no records", "older\r\n", {}, 0, 0, "older\r\n"},
        // The second buffer is refused; the end-of-run closing keeps the first.
        {"second write refused", nullptr, std::vector<std::string>(25, row), 2, 1028, sixRows},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<testing::LoggedCall>> logs;
        for (const Handing handing : {Handing::kStatements, Handing::kWriteRecords}) {
            SCOPED_TRACE(std::string(c.what) +
                         (handing == Handing::kStatements ? ", statements" : ", writeRecords"));
            FakeFileServices fresh;
            if (c.older != nullptr) {
                fresh.files[kName].bytes = c.older;
            }
            if (c.refusedWrite > 0) {
                // failingNth counts from 0 and the table from 1, so a 2 in the table becomes 1
                // here and refuses the second write.
                fresh.plan->rule = failingNth(Call::kWrite, c.refusedWrite - 1, SysResult::full());
            }
            OutputFiles layer(fresh);
            done(prepareFile(layer, kUnit, kName));
            const Outcome<> outcome = firstFailure([&] { return handRecords(layer, c.records, handing); },
                                                   [&] { return layer.closeUnit(kUnit); });
            const std::uint16_t code = outcome.failed() ? outcome.failure().code() : 0;
            // Runs in each case. After a closeUnit that went well it finds nothing to do; after a
            // refused write the unit is still connected, and this is what gives its handle back.
            layer.closeAllUnits();
            EXPECT_EQ(code, c.failureCode);
            EXPECT_EQ(fresh.files.at(kName).bytes, c.bytesAfter);
            EXPECT_EQ(fresh.openHandles(), 0U);
            logs.push_back(fresh.log);
        }
        // The sizes must match before the loop below, which uses one index for both logs, so a
        // difference ends the test here. The first log is that of the statements, the second that
        // of writeRecords.
        ASSERT_EQ(logs[0].size(), logs[1].size()) << c.what;
        for (std::size_t i = 0; i < logs[0].size(); ++i) {
            EXPECT_EQ(logs[0][i].call, logs[1][i].call) << c.what << ", request " << i;
            EXPECT_EQ(logs[0][i].count, logs[1][i].count) << c.what << ", request " << i;
        }
    }
}

TEST_F(OutputFilesTest, ExistingFileKeepsItsContentUntilTheFirstOutputStatement) {
    system.files[kName].bytes = std::string(5000, 'o');
    openFresh();
    EXPECT_EQ(system.files.at(kName).bytes, std::string(5000, 'o'));
    // Beginning the first record is enough to empty the file, before any text is handed over. The
    // new bytes follow only at closing, as they fit the buffer.
    done(files.beginOutput(kUnit));
    EXPECT_EQ(system.files.at(kName).bytes, "");
    done(files.appendText("new"));
    done(files.endRecord());
    done(files.closeUnit(kUnit));
    EXPECT_EQ(system.files.at(kName).bytes, "new\r\n");
}

TEST_F(OutputFilesTest, FileWhosePositionCannotBeToldIsCutAfterTheBytesPassed) {
    // 600 bytes: one write while the records are handed over, one at the closing.
    const std::string record(298, 'n');
    // Each record takes 298 + 2 = 300 bytes. The first write carries 428, the first record and 128
    // characters of the second; the remaining 172 come at closing. The place of the cut therefore
    // has to be the sum of both writes, 600, and not the size of the last one.
    const std::string written = record + "\r\n" + record + "\r\n";
    struct Case {
        const char* what;
        const char* older;  // null: no file before the run
        bool closeByTheEndOfRun;
    };
    const Case cases[] = {
        {"created", nullptr, false},
        {"older, longer file", "o", false},
        {"older, longer file, closed by the end-of-run closing", "o", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileServices fresh;
        if (c.older != nullptr) {
            // Only the first letter of the older text is used, repeated 5000 times. The old file
            // is then longer than the 600 bytes written, and whatever a missing or misplaced cut
            // left behind would show.
            fresh.files[kName].bytes = std::string(5000, *c.older);
        }
        fresh.files[kName].unseekable = true;
        OutputFiles layer(fresh);
        done(prepareFile(layer, kUnit, kName));
        for (int i = 0; i < 2; ++i) {
            done(recordTo(layer, record));
        }
        if (c.closeByTheEndOfRun) {
            layer.closeAllUnits();
        } else {
            done(layer.closeUnit(kUnit));
        }
        EXPECT_EQ(fresh.files.at(kName).bytes, written);
    }
}

TEST_F(OutputFilesTest, ExistingFileClosedWithoutOutputIsUnchanged) {
    system.files[kName].bytes = "old\r\n";
    openFresh();
    done(files.closeUnit(kUnit));
    EXPECT_EQ(system.files.at(kName).bytes, "old\r\n");
    // The log is searched as well, because a cut or a write that happened to leave the same
    // content would not show in the file.
    for (const auto& entry : system.log) {
        EXPECT_NE(entry.call, Call::kCut);
        EXPECT_NE(entry.call, Call::kWrite);
    }
}

TEST_F(OutputFilesTest, MissingFileIsCreatedAndWrittenThroughTheCreatingHandle) {
    EXPECT_FALSE(done(files.fileExists(kName, kUnit)));
    done(files.openUnit(kUnit, kName + "   ", false));
    // Created by its name without the trailing blanks.
    EXPECT_EQ(system.files.size(), 1U);
    EXPECT_EQ(system.files.count(kName), 1U);
    // A later opening could be granted reading only (the permissions the new
    // file gets); the creation's own handle is never reopened.
    system.files.at(kName).readOnly = true;
    writeRecord("written");
    done(files.closeUnit(kUnit));
    EXPECT_EQ(system.files.at(kName).bytes, "written\r\n");
    // The order at closing matters: the buffer is written before the position is asked, since the
    // position tells where to cut, and the cut needs the handle that is closed last. Beginning the
    // record added no request here, because a file just created has no older content to cut.
    const std::vector<Call> calls = callsOf(system);
    // Three refused probes, the creation and the comparison with standard
    // output, then the closing's write, cut and close.
    EXPECT_EQ(calls, (std::vector<Call>{Call::kOpen, Call::kOpen, Call::kOpen, Call::kCreate, Call::kIdentify,
                                        Call::kIdentifyOutput, Call::kWrite, Call::kPosition, Call::kCut,
                                        Call::kClose}));
}

TEST_F(OutputFilesTest, ExistenceTest) {
    system.files["THERE.TXT"].bytes = "x";
    system.files["RO.TXT"].bytes = "x";
    system.files["RO.TXT"].readOnly = true;
    system.files["DIR.TXT"].directory = true;
    EXPECT_TRUE(done(files.fileExists("THERE.TXT", kUnit)));
    EXPECT_TRUE(done(files.fileExists("RO.TXT", kUnit)));  // found by the read-only attempt
    // The name ends at its first blank, so the words after it are not part of what is looked up.
    EXPECT_TRUE(done(files.fileExists("THERE.TXT and the rest after a blank", kUnit)));
    // A directory of that name counts as no file, and the answer is a plain no, not a failure.
    EXPECT_FALSE(done(files.fileExists("DIR.TXT", kUnit)));
    EXPECT_FALSE(done(files.fileExists("MISSING.TXT", kUnit)));
    // The probes that were granted an opening have closed it again; an existence test leaves no
    // handle behind.
    EXPECT_EQ(system.openHandles(), 0U);

    // The name is taken to at most 31 characters.
    const std::string longName(31, 'N');
    system.files[longName].bytes = "x";
    EXPECT_TRUE(done(files.fileExists(longName + "MORE", kUnit)));

    // A connected unit's name answers without asking the system.
    done(files.openUnit(kUnit, "NEW.TXT", false));
    system.log.clear();
    EXPECT_TRUE(done(files.fileExists("NEW.TXT", kUnit)));
    EXPECT_TRUE(system.log.empty());
}

TEST_F(OutputFilesTest, ExistenceTestFailsOnlyWhenTheProbeCannotBeClosed) {
    system.files[kName].bytes = "x";
    // Opening is still granted, so the probe finds the file and then cannot give its handle back.
    // That is reported as a failure, although the answer itself would be known.
    system.plan->rule = failingEvery(Call::kClose, SysResult::refused(SystemError::kInvalidHandle));
    // Two numbers are tried, neither of them connected, to show that the number passed in is the
    // one reported.
    for (const std::int16_t preparing : {std::int16_t{10}, std::int16_t{20}}) {
        const RunFailure failure = failureOf(files.fileExists(kName, preparing));
        EXPECT_EQ(testing::reportedCauseOf(failure), cause::kInvalidHandle);
        EXPECT_EQ(failure.unitName(), kName);
        // The location line names the unit being prepared.
        EXPECT_EQ(failure.unitNumber(), preparing);
    }
}

TEST_F(OutputFilesTest, OpeningFallsBackToWriteOnlyThenReadOnly) {
    system.files[kName].bytes = "x";
    system.plan->rule = [](const testing::LoggedCall& request,
                           std::size_t index) -> std::optional<SysResult> {
        // Requests 0 and 1 are the read-write and the write-only attempt. From the third on the
        // rule gives no answer of its own, and the fake then handles the request in its usual way.
        if (request.call == Call::kOpen && index < 2) {
            return SysResult::refused(SystemError::kAccessDenied);
        }
        return std::nullopt;
    };
    done(files.openUnit(kUnit, kName, true));
    // Opened as it was: nothing written or cut yet.
    EXPECT_EQ(system.files.at(kName).bytes, "x");
    const std::vector<Call> calls = callsOf(system);
    EXPECT_EQ(calls, (std::vector<Call>{Call::kOpen, Call::kOpen, Call::kOpen, Call::kIdentify,
                                        Call::kIdentifyOutput}));
    // Read-write, write-only, then read-only: granted for reading, so the
    // first write is refused.
    done(files.beginOutput(kUnit));
    done(files.endRecord());
    // The failure shows only at closing because the record, one blank and its line end, takes 3
    // bytes and waits in the buffer until then. A handle granted for reading is thus no failure of
    // the opening or of the record.
    const RunFailure failure = failureOf(files.closeUnit(kUnit));
    EXPECT_EQ(failure.code(), cause::kAccessDenied.code);
}

TEST_F(OutputFilesTest, OpeningFailures) {
    struct Case {
        const char* what;
        bool existing;
        Call refusedCall;
        SysResult refusal;
        testing::ReportedCause reported;
    };
    const Case cases[] = {
        {"gone between test and opening", true, Call::kOpen, SysResult::refused(SystemError::kFileNotFound),
         cause::kFileNotFound},
        {"creation refused, a directory", false, Call::kCreate,
         SysResult::refused(SystemError::kAccessDenied), cause::kAccessDenied},
        {"creation refused, no free handle", false, Call::kCreate,
         SysResult::refused(SystemError::kTooManyOpenFiles), cause::kNoHandleFree},
        {"creation refused, no room for a new file", false, Call::kCreate, SysResult::full(),
         cause::kDeviceFull},
        {"path not found", false, Call::kCreate, SysResult::refused(SystemError::kPathNotFound),
         cause::kPathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileServices fresh;
        fresh.files[kName].bytes = "old";
        // Refuses every request of that kind and not just the first. An opening may be tried with
        // up to three kinds of access, and one attempt that was granted would hide the failure.
        fresh.plan->rule = failingEvery(c.refusedCall, c.refusal);
        OutputFiles layer(fresh);
        const RunFailure failure = failureOf(layer.openUnit(kUnit, kName, c.existing));
        EXPECT_EQ(testing::reportedCauseOf(failure), c.reported);
        EXPECT_EQ(failure.unitName(), kName);
        EXPECT_EQ(failure.unitNumber(), kUnit);
        // An opening that failed must not leave its unit in the table, or later output would be
        // taken for a file that has no handle.
        EXPECT_TRUE(notConnected(layer, fresh, kUnit));
    }
}

TEST_F(OutputFilesTest, CreationThatFindsTheFileThereOpensItAsExisting) {
    // The existence test was refused (or the file came since): the file is
    // opened with the fall-backs and keeps its content until the first output.
    struct Case {
        const char* what;
        bool readOnly;
    };
    for (const Case& c : {Case{"read and write granted", false}, Case{"reading only granted", true}}) {
        SCOPED_TRACE(c.what);
        FakeFileServices fresh;
        fresh.files[kName].bytes = "older content";
        fresh.files[kName].readOnly = c.readOnly;
        OutputFiles layer(fresh);
        // False is passed although the file is there; this is what makes the creation run into it
        // and fall back to opening.
        done(layer.openUnit(kUnit, kName, false));
        EXPECT_EQ(fresh.files.at(kName).bytes, "older content");
        // As it was: the end-of-run closing only closes it.
        fresh.log.clear();
        layer.closeAllUnits();
        // The close must be the sole request: with no output begun there is nothing to write, and
        // a cut would empty a file that the run never wrote to.
        ASSERT_EQ(fresh.log.size(), 1U);
        EXPECT_EQ(fresh.log[0].call, Call::kClose);
        EXPECT_EQ(fresh.files.at(kName).bytes, "older content");
        EXPECT_EQ(fresh.openHandles(), 0U);
    }
    // Not there by any access after all: the opening's own failure.
    FakeFileServices gone;
    // The creation claims that the file exists while the fake holds none, so the openings tried
    // next find nothing. The failure then names the site of the opening, not that of the creation.
    gone.plan->rule = failingEvery(Call::kCreate, SysResult::existing());
    OutputFiles layer(gone);
    const RunFailure failure = failureOf(layer.openUnit(kUnit, kName, false));
    EXPECT_EQ(testing::reportedCauseOf(failure), cause::kFileNotFound);
    EXPECT_EQ(failure.site(), testing::site::kOpen);
}

TEST_F(OutputFilesTest, FileThatIsStandardOutputOrAConnectedUnitsIsRefusedBeforeAnyOutput) {
    struct Case {
        const char* what;
        bool graphThere;
        bool pointsThere;
        std::string pointsSameAs;    // POINTS.TXT another name of this file
        std::string standardOutput;  // the file standard output is
        bool regular;                // both files regular
        const char* refused;         // the file refused, or null
        std::uint16_t site;
        std::string graphAfter;  // GRAPH.TXT after the end-of-run closing
    };
    const Case cases[] = {
        {"standard output is an older GRAPH.TXT", true, false, "", "GRAPH.TXT", true, "GRAPH.TXT",
         testing::site::kOpen, "older"},
        {"standard output is an older POINTS.TXT", false, true, "", "POINTS.TXT", true, "POINTS.TXT",
         testing::site::kOpen, ""},
        {"POINTS.TXT a second name of GRAPH.TXT", true, true, "GRAPH.TXT", "", true, "POINTS.TXT",
         testing::site::kOpen, "older"},
        {"POINTS.TXT a second name of a created GRAPH.TXT", false, true, "GRAPH.TXT", "", true, "POINTS.TXT",
         testing::site::kOpen, ""},
        // Devices are not compared: both names of one, and standard output on it, work.
        {"both names of one device", true, true, "GRAPH.TXT", "GRAPH.TXT", false, nullptr, 0, "written"},
        {"two files", true, true, "", "", true, nullptr, 0, "written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileServices fresh;
        if (c.graphThere) {
            fresh.files["GRAPH.TXT"].bytes = "older";
            fresh.files["GRAPH.TXT"].regular = c.regular;
        }
        if (c.pointsThere) {
            fresh.files["POINTS.TXT"].bytes = "older points";
            fresh.files["POINTS.TXT"].sameFileAs = c.pointsSameAs;
            fresh.files["POINTS.TXT"].regular = c.regular;
        }
        fresh.standardOutputFile = c.standardOutput;
        OutputFiles layer(fresh);
        // Both files are prepared before either is written, so a refusal of the second still finds
        // the first without output. The records go to unit 20 first and then to unit 10, the
        // reverse of the order of preparation.
        const Outcome<> outcome = firstFailure([&] { return prepareFile(layer, 10, "GRAPH.TXT"); },
                                               [&] { return prepareFile(layer, 20, "POINTS.TXT"); },
                                               [&] { return recordTo(layer, "written", 20); },
                                               [&] { return recordTo(layer, "written", 10); });
        // This has to come before closeAllUnits: afterwards no unit is connected, and the check
        // would hold for a refused file that had wrongly kept its unit. The failure's own number,
        // 10 or 20, tells which one to look at.
        if (outcome.failed()) {
            // The refused file took no unit.
            EXPECT_TRUE(notConnected(layer, fresh, outcome.failure().unitNumber()));
        }
        layer.closeAllUnits();
        EXPECT_EQ(fresh.openHandles(), 0U);
        if (c.refused == nullptr) {
            EXPECT_FALSE(outcome.failed());
            // The table holds the text alone for the cases without a refusal; the line end that
            // the record brings is added here.
            EXPECT_EQ(fresh.files.at("GRAPH.TXT").bytes, c.graphAfter + "\r\n");
            continue;
        }
        ASSERT_TRUE(outcome.failed());
        const RunFailure& failure = outcome.failure();
        EXPECT_EQ(testing::reportedCauseOf(failure), cause::kAccessDenied);
        EXPECT_EQ(failure.unitName(), c.refused);
        EXPECT_EQ(failure.site(), c.site);
        // Nothing of the run reached either file.
        EXPECT_EQ(fresh.files.at("GRAPH.TXT").bytes, c.graphAfter);
        if (c.pointsThere) {
            EXPECT_EQ(fresh.files.at("POINTS.TXT").bytes, "older points");
        }
        // The log covers writes under either name and to files of either kind, which the two
        // comparisons of content above might not show.
        for (const auto& entry : fresh.log) {
            EXPECT_NE(entry.call, Call::kWrite);
        }
    }
}

TEST_F(OutputFilesTest, RefusedIdentityOfTheFileOrOfStandardOutputFailsThePreparation) {
    for (const Call refused : {Call::kIdentify, Call::kIdentifyOutput}) {
        // The flag decides both whether the file is there and what openUnit is told, so the
        // identity is refused once after an opening and once after a creation.
        for (const bool there : {false, true}) {
            SCOPED_TRACE(std::string(refused == Call::kIdentify ? "the file's" : "standard output's") +
                         (there ? ", older file" : ", created file"));
            FakeFileServices fresh;
            if (there) {
                fresh.files[kName].bytes = "older";
            }
            fresh.plan->rule = failingEvery(refused, SysResult::refused(SystemError::kInvalidHandle));
            OutputFiles layer(fresh);
            const RunFailure failure = failureOf(layer.openUnit(kUnit, kName, there));
            EXPECT_EQ(testing::reportedCauseOf(failure), cause::kInvalidHandle);
            // The site tells how the handle was got: by opening the older file or by creating a
            // new one.
            EXPECT_EQ(failure.site(), there ? testing::site::kOpen : testing::site::kCreate);
            EXPECT_TRUE(notConnected(layer, fresh, kUnit));
            // The file had its handle before any identity was asked for, so this way out has to
            // close it again.
            EXPECT_EQ(fresh.openHandles(), 0U);
            // A file that was just created is not removed on failure but stays behind empty; an
            // older one keeps its content.
            EXPECT_EQ(fresh.files.at(kName).bytes, there ? "older" : "");
        }
    }
}

TEST_F(OutputFilesTest, ANameLongerThanAUnitHoldsIsRefusedBeforeAnyRequest) {
    // The longest name still accepted. The three blanks added in the next line would take it past
    // the limit if they were counted.
    const std::string longest(kMaxUnitName, 'n');
    done(files.openUnit(kUnit, longest + "   ", false));  // trailing blanks do not count
    EXPECT_EQ(system.files.size(), 1U);
    EXPECT_EQ(system.files.count(longest), 1U);
    done(files.closeUnit(kUnit));

    system.log.clear();
    const std::string tooLong = longest + "n";
    const RunFailure failure = failureOf(files.openUnit(20, tooLong, false));
    EXPECT_EQ(testing::reportedCauseOf(failure), cause::kPathNotFound);
    EXPECT_EQ(failure.unitNumber(), 20);
    // The failure holds the name cut to the limit: the one character too many is gone, and the
    // rest is still there to report.
    EXPECT_EQ(failure.unitName(), longest);
    // The length is tested before the system is asked, so no file is created under the shortened
    // name by mistake.
    EXPECT_TRUE(system.log.empty());
    EXPECT_TRUE(notConnected(files, system, 20));
}

TEST_F(OutputFilesTest, OutputOnAUnitThatIsNotConnectedFails) {
    const RunFailure failure = failureOf(files.beginOutput(kUnit));
    EXPECT_EQ(testing::reportedCauseOf(failure), cause::kNotConnected);
    EXPECT_EQ(failure.unitNumber(), kUnit);
    // Nothing but the number is known of a unit that is not connected, so the name stays empty.
    EXPECT_EQ(failure.unitName(), "");
    EXPECT_TRUE(system.log.empty());
}

TEST_F(OutputFilesTest, ReadOnlyFileRefusesTheFirstPassingOfItsBuffer) {
    system.files[kName].bytes = "older content";
    system.files[kName].readOnly = true;
    openFresh();
    // Six rows fit the buffer; the cut has no effect and is not reported.
    for (int row = 1; row <= 6; ++row) {
        writeRecord(std::string(80, ' '));
    }
    // Six rows take 6 * 82 = 492 bytes, and the seventh does not fit after them. It therefore
    // brings about the first write, and its statement reports the refusal of bytes that came from
    // the six rows before it.
    const RunFailure failure = failureOf(recordTo(files, std::string(80, ' ')));
    EXPECT_EQ(testing::reportedCauseOf(failure), cause::kAccessDenied);
    EXPECT_EQ(failure.unitName(), kName);
    files.closeAllUnits();
    EXPECT_EQ(system.files.at(kName).bytes, "older content");
    // The refused bytes were dropped: the end-of-run closing passes nothing.
    EXPECT_EQ(system.writesTo(kName), (std::vector<std::size_t>{492}));
    EXPECT_EQ(system.openHandles(), 0U);
}

TEST_F(OutputFilesTest, FullDeviceDropsTheBufferAndTheOtherUnitIsCompleted) {
    // The rule is bound to A.TXT, so writes to B.TXT are still granted. This lets the test see
    // that a failure on one unit does not keep the other from being completed.
    system.plan->rule = failingEvery(Call::kWrite, SysResult::full(), "A.TXT");
    done(files.openUnit(20, "B.TXT", false));
    writeRecord("b1", 20);
    writeRecord("b2", 20);
    done(files.openUnit(kUnit, "A.TXT", false));
    for (int row = 1; row <= 6; ++row) {
        writeRecord(std::string(80, 'a'));
    }
    const RunFailure failure = failureOf(recordTo(files, std::string(80, 'a')));
    EXPECT_EQ(testing::reportedCauseOf(failure), cause::kDeviceFull);
    EXPECT_EQ(failure.unitName(), "A.TXT");
    files.closeAllUnits();
    EXPECT_EQ(system.files.at("B.TXT").bytes, "b1\r\nb2\r\n");
    EXPECT_EQ(system.files.at("A.TXT").bytes, "");
    // Dropped, not tried again by the end-of-run closing.
    EXPECT_EQ(system.writesTo("A.TXT").size(), 1U);
    EXPECT_TRUE(notConnected(files, system, kUnit));
    EXPECT_TRUE(notConnected(files, system, 20));
}

TEST_F(OutputFilesTest, ClosingAPartialRecord) {
    // 130 characters: 128 handed over, 2 still in the record buffer.
    struct Case {
        const char* what;
        bool endOfRun;
        std::string bytes;
    };
    const Case cases[] = {
        {"closeUnit ends it whole", false, std::string(130, 'p') + "\r\n"},
        {"the end-of-run closing adds only the line end", true, std::string(128, 'p') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileServices fresh;
        OutputFiles layer(fresh);
        done(layer.openUnit(kUnit, kName, false));
        done(layer.beginOutput(kUnit));
        done(layer.appendText(std::string(130, 'p')));
        // endRecord is left out, so the closing meets a record still open. closeUnit ends it in
        // full, while closeAllUnits leaves out what is still in the record buffer, 130 - 128 = 2
        // characters, and adds the line end after the 128 already handed over.
        if (c.endOfRun) {
            layer.closeAllUnits();
        } else {
            done(layer.closeUnit(kUnit));
        }
        EXPECT_EQ(fresh.files.at(kName).bytes, c.bytes);
        EXPECT_EQ(fresh.openHandles(), 0U);
    }
}

TEST_F(OutputFilesTest, StartOfOutputReportsARefusedPositionQueryButNotARefusedCut) {
    // The file keeps its older content after the refused cut; whichever
    // closing ends the unit cuts it after this run's bytes.
    for (const bool endOfRun : {false, true}) {
        SCOPED_TRACE(endOfRun ? "end-of-run closing" : "closeUnit");
        FakeFileServices fresh;
        fresh.files[kName].bytes = "older content";
        // Only the first cut, number 0, is refused: the one made when output begins. The cut at
        // closing is granted and has to make up for it.
        fresh.plan->rule = failingNth(Call::kCut, 0, SysResult::refused(SystemError::kAccessDenied));
        OutputFiles layer(fresh);
        done(prepareFile(layer, kUnit, kName));
        done(layer.beginOutput(kUnit));  // no failure
        EXPECT_EQ(fresh.files.at(kName).bytes, "older content");
        done(layer.appendText("new"));
        done(layer.endRecord());
        if (endOfRun) {
            layer.closeAllUnits();
        } else {
            done(layer.closeUnit(kUnit));
        }
        // The new record is 5 bytes long and the older content 13, so without the cut at closing
        // the last 8 old bytes would still follow it.
        EXPECT_EQ(fresh.files.at(kName).bytes, "new\r\n");
    }

    FakeFileServices other;
    other.files[kName].bytes = "old";
    // This is not the same as a file whose position cannot be told, which the layer accepts and
    // cuts by its own count. Here the query itself is refused, and beginOutput reports that at
    // once.
    other.plan->rule = failingEvery(Call::kPosition, SysResult::refused(SystemError::kInvalidHandle));
    OutputFiles layer(other);
    done(layer.openUnit(kUnit, kName, true));
    const RunFailure failure = failureOf(layer.beginOutput(kUnit));
    EXPECT_EQ(testing::reportedCauseOf(failure), cause::kInvalidHandle);
}

TEST_F(OutputFilesTest, FailureWhileClosingLeavesTheUnitForTheEndOfRunClosing) {
    openFresh();
    writeRecord("kept");
    // Set after the record is handed over, and for cuts alone: the closing first writes its
    // buffer, which is granted, and fails at the cut that follows. The text has thus reached the
    // file before the failure.
    system.plan->rule = failingEvery(Call::kCut, SysResult::refused(SystemError::kInvalidFunction));
    const RunFailure failure = failureOf(files.closeUnit(kUnit));
    EXPECT_EQ(testing::reportedCauseOf(failure), cause::kInvalidFunction);
    // Still connected, its handle open, until the end-of-run closing.
    EXPECT_EQ(system.openHandles(), 1U);
    // The rule still holds, so a cut would be refused here as well. The end-of-run closing must
    // close the handle and free the unit all the same.
    files.closeAllUnits();
    EXPECT_TRUE(notConnected(files, system, kUnit));
    EXPECT_EQ(system.files.at(kName).bytes, "kept\r\n");
    EXPECT_EQ(system.openHandles(), 0U);
}

TEST_F(OutputFilesTest, EndOfRunClosingGoesInTheOrderOfOpening) {
    // THIRD.TXT takes the slot that FIRST.TXT freed, and has the lowest number.
    done(files.openUnit(kUnit, "FIRST.TXT", false));
    done(files.openUnit(20, "SECOND.TXT", false));
    done(files.closeUnit(kUnit));
    done(files.openUnit(5, "THIRD.TXT", false));
    for (const std::int16_t unit : {std::int16_t{5}, std::int16_t{20}}) {
        // One short record for each unit stays in its buffer, so that each has something to write
        // at closing and the log shows the order in which they were closed.
        writeRecord("r", unit);
    }
    system.log.clear();
    files.closeAllUnits();
    std::vector<std::string> written;
    for (const auto& entry : system.log) {
        if (entry.call == Call::kWrite) {
            written.push_back(entry.name);
        }
    }
    // Neither the order of the slots nor that of the unit numbers, 5 before 20, would give this
    // list; both would put THIRD.TXT first.
    EXPECT_EQ(written, (std::vector<std::string>{"SECOND.TXT", "THIRD.TXT"}));
}

TEST_F(OutputFilesTest, ClosingAnUnconnectedUnitDoesNothing) {
    // Unlike output on such a unit, closing it is no failure, so callers need not know whether the
    // unit was ever opened.
    done(files.closeUnit(33));
    files.closeAllUnits();
    EXPECT_TRUE(system.log.empty());
}

TEST_F(OutputFilesTest, ReopeningAConnectedUnitClosesItFirst) {
    openFresh(kUnit, "FIRST.TXT");
    writeRecord("one");
    // The number still belongs to FIRST.TXT, whose record is waiting in the buffer. It has to be
    // written and the file closed before the unit is given to SECOND.TXT, or the record would be
    // lost or end up in the wrong file.
    done(files.openUnit(kUnit, "SECOND.TXT", false));
    writeRecord("two");
    files.closeAllUnits();
    EXPECT_EQ(system.files.at("FIRST.TXT").bytes, "one\r\n");
    EXPECT_EQ(system.files.at("SECOND.TXT").bytes, "two\r\n");
}

TEST_F(OutputFilesTest, StorageOfAClosedUnitServesTheNextWithNothingLeftOfTheOld) {
    openFresh(1, "LONGNAME.TXT");
    writeRecord("long", 1);
    done(files.closeUnit(1));
    // The new name is shorter than the old one, so letters left over from LONGNAME.TXT would show
    // as a file of another name; the count of files below would catch that.
    openFresh(2, "A.TXT");
    openFresh(3, "B.TXT");
    for (const std::int16_t unit : {std::int16_t{2}, std::int16_t{3}}) {
        writeRecord("unit " + std::to_string(unit), unit);
    }
    // Unit 2 stays connected with text in its buffer while unit 3 leaves and unit 4 comes. Reusing
    // the storage must not touch what unit 2 holds.
    done(files.closeUnit(3));
    openFresh(4, "C.TXT");
    writeRecord("unit 4", 4);
    files.closeAllUnits();
    EXPECT_EQ(system.files.size(), 4U);
    EXPECT_EQ(system.files.at("LONGNAME.TXT").bytes, "long\r\n");
    EXPECT_EQ(system.files.at("A.TXT").bytes, "unit 2\r\n");
    EXPECT_EQ(system.files.at("B.TXT").bytes, "unit 3\r\n");
    EXPECT_EQ(system.files.at("C.TXT").bytes, "unit 4\r\n");
}

TEST(OutputFilesStorage, EveryWayOfLeavingTheTableFreesTheUnitsSlot) {
    // One slot: each scenario ends with a second unit that must find it free.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing; the layer
        // and its system are handed to them. Each must leave the only slot free.
        void (*leave)(OutputFiles&, FakeFileServices&);
    };
    const Case cases[] = {
        {"closed", [](OutputFiles& files, FakeFileServices&) { done(files.closeUnit(kUnit)); }},
        {"closed by the end-of-run closing",
         [](OutputFiles& files, FakeFileServices&) { files.closeAllUnits(); }},
        {"reopened under its number",
         [](OutputFiles& files, FakeFileServices&) {
             done(files.openUnit(kUnit, "AGAIN.TXT", false));
             done(files.closeUnit(kUnit));
         }},
        {"closed after a refused closing",
         [](OutputFiles& files, FakeFileServices& system) {
             system.plan->rule = failingEvery(Call::kClose, SysResult::refused(SystemError::kInvalidHandle));
             (void)failureOf(files.closeUnit(kUnit));
             // The rule is lifted so that the second closing is granted; otherwise the handle
             // would stay open and the count of open handles at the end would not be 0.
             system.plan->rule = nullptr;
             files.closeAllUnits();
         }},
        {"never connected: its creation was refused",
         [](OutputFiles& files, FakeFileServices& system) {
             // The unit is closed first to free the only slot. The refused creation then has a
             // slot to take, and what is tested is that it gives it back.
             done(files.closeUnit(kUnit));
             system.plan->rule = failingEvery(Call::kCreate, SysResult::refused(SystemError::kAccessDenied));
             (void)failureOf(files.openUnit(kUnit, "REFUSED.TXT", false));
             system.plan->rule = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileServices system;
        OutputFiles files(system, 1);
        done(files.openUnit(kUnit, kName, false));
        c.leave(files, system);
        // This opening is the test itself: with the one slot still taken it would fail for want of
        // room, as in the test below.
        done(files.openUnit(20, "NEXT.TXT", false));
        files.closeAllUnits();
        EXPECT_EQ(system.openHandles(), 0U);
    }
}

TEST(OutputFilesStorage, NoFreeSlotIsNoRoomForANewUnit) {
    // A table of no slots is allowed and has no room for the first unit; one slot and the full
    // number are the other ends of the range.
    for (const std::size_t slots : {std::size_t{0}, std::size_t{1}, kUnitSlots}) {
        SCOPED_TRACE(slots);
        FakeFileServices system;
        OutputFiles files(system, slots);
        for (std::size_t i = 0; i < slots; ++i) {
            // The numbers run from 1 to the count of slots and must stay below kUnit, 10. If 10
            // were among them, the opening below would reopen a connected unit instead of needing
            // a new slot.
            done(files.openUnit(static_cast<std::int16_t>(i + 1), "TAKEN" + std::to_string(i), false));
        }
        system.log.clear();
        const RunFailure failure = failureOf(files.openUnit(kUnit, kName, false));
        // Want of room is not one of the numbered kinds, so the kind is 0 and the code, 2001,
        // tells the failure apart.
        EXPECT_EQ(kindNumber(failure.kind()), 0);
        EXPECT_EQ(failure.code(), 2001);
        EXPECT_EQ(failure.message().text(), "no room in heap ");
        EXPECT_EQ(failure.site(), testing::site::kStorage);
        // The slot is looked for before the system is asked, so no file is created that no unit
        // could then hold.
        EXPECT_TRUE(system.log.empty());
        EXPECT_TRUE(notConnected(files, system, kUnit));
        files.closeAllUnits();
    }
}

TEST(OutputFilesStorage, TheLayersEndMakesNoRequestForUnitsStillConnected) {
    // Closing is the end-of-run closing's work, not the layer's own end.
    FakeFileServices system;
    std::size_t requestsBefore = 0;
    {
        OutputFiles files(system);
        const std::string names[] = {"ONE.TXT", "TWO.TXT"};
        for (std::int16_t number = 1; number <= 2; ++number) {
            done(files.openUnit(number, names[number - 1], false));
            done(recordTo(files, "kept in the buffer", number));
        }
        // Taken as the last step inside the block: the layer is destroyed at its closing brace,
        // and a request made by that would raise the count above this one.
        requestsBefore = system.log.size();
    }
    EXPECT_EQ(system.log.size(), requestsBefore);
    EXPECT_EQ(system.files.size(), 2U);
    for (const auto& [name, file] : system.files) {
        // The files are there because opening created them, but their 18 characters of text never
        // left the buffer, as nothing closed the units.
        EXPECT_EQ(file.bytes, "") << name;
    }
}

TEST(OutputFilesStorage, EndOfRunClosingAddsNoLineEndAfterARefusedPassing) {
    // A record of 509 characters and its line end fill 511 bytes.  A second
    // record of 641 characters hands four 128-character pieces to the unit
    // (the first passes those 511 bytes, the fourth fills the buffer to 512);
    // the fifth piece does not fit, and that passing is refused.  The unit is
    // then inside a record with a pending failure: a line end added by the
    // end-of-run closing would stand alone after the first record.
    FakeFileServices system;
    OutputFiles files(system);
    done(files.openUnit(kUnit, kName, false));
    done(recordTo(files, std::string(509, 'a')));
    done(files.beginOutput(kUnit));
    // The write of 511 bytes is number 0 and is granted; number 1, the one of 512, is refused. The
    // refusal carries the error number kNone, which is reported as the code of kOtherError.
    system.plan->rule = failingNth(Call::kWrite, 1, SysResult::refused(SystemError::kNone));
    // 641 is 5 * 128 + 1. A full record buffer is passed on only when more text comes, so the one
    // extra character pushes out the fifth piece, and the failure comes from appendText and not
    // from a later endRecord.
    const RunFailure failure = failureOf(files.appendText(std::string(641, 'b')));
    EXPECT_EQ(failure.code(), cause::kOtherError.code);
    EXPECT_EQ(system.writesTo(kName), (std::vector<std::size_t>{511, 512}));
    files.closeAllUnits();
    EXPECT_EQ(system.files.at(kName).bytes, std::string(509, 'a') + "\r\n");
    EXPECT_EQ(system.openHandles(), 0U);
}

}  // namespace
}  // namespace secplot

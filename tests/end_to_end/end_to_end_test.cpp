// End-to-end tests: the built secplot binary, run as its own process in a
// fresh scratch folder.  Each run checks standard output byte for byte, that
// standard error is empty, the exit status and both files afterwards.  The
// expected bytes are built from the program's rules (expected_output.hpp),
// never copied from its output.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "end_to_end/expected_output.hpp"
#include "end_to_end/fifo_readers.hpp"
#include "end_to_end/program_run.hpp"

namespace secplot::e2e {
namespace {

// Shows CR, LF and other control bytes in assertion messages.
std::string visible(std::string_view bytes) {
    std::string shown;
    for (const char c : bytes) {
        switch (c) {
            case '\r':
                shown += "\\r";
                break;
            case '\n':
                shown += "\\n";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                    shown += "\\x";
                    shown += hexDigits(static_cast<unsigned char>(c), 2);
                } else {
                    shown += c;
                }
        }
    }
    return shown;
}

void expectPointsComplete(const ScratchFolder& folder) {
    const std::optional<std::string> points = folder.readFile(kPointsName);
    ASSERT_TRUE(points.has_value()) << "POINTS.TXT is missing or not a regular file";
    EXPECT_TRUE(*points == expectedPoints())
        << "POINTS.TXT is not exact: " << pointsStructureProblem(*points) << "\n"
        << visible(*points);
}

void expectBytes(const ScratchFolder& folder, std::string_view name, const std::string& bytes) {
    const std::optional<std::string> found = folder.readFile(name);
    ASSERT_TRUE(found.has_value()) << name << " is missing or not a regular file";
    EXPECT_EQ(found->size(), bytes.size()) << name;
    EXPECT_TRUE(*found == bytes) << name << " is not as expected";
}

void expectAbsent(const ScratchFolder& folder, std::string_view name) {
    EXPECT_FALSE(folder.exists(name)) << name << " should not exist";
}

void expectOnlyTheTwoFiles(const ScratchFolder& folder) {
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"GRAPH.TXT", "POINTS.TXT"}));
}

// ---------------------------------------------------------------------------
// Standard input of a complete run: how many prompts it takes.

struct InputCase {
    const char* name;
    std::string input;
    int prompts;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class CompletedRun : public ::testing::TestWithParam<InputCase> {};

TEST_P(CompletedRun, ShowsThePromptsWritesBothFilesAndExitsZero) {
    const InputCase& c = GetParam();
    const ScratchFolder folder;
    RunOptions options;
    options.standardInput = StandardStream::input(c.input);

    const RunResult result = runProgram(folder, options);

    expectEnded(result, 0);
    EXPECT_EQ(visible(result.standardOutput), visible(completedTranscript(c.prompts)));
    expectBothFilesComplete(folder);
    expectOnlyTheTwoFiles(folder);
}

INSTANTIATE_TEST_SUITE_P(
    StandardInput, CompletedRun,
    ::testing::Values(InputCase{"ReturnAsCrLf", "\r\n", 1}, InputCase{"ReturnAsLoneLf", "\n", 1},
                      // Two letters, then Return: each letter is read on its own turn.
                      InputCase{"TwoLettersThenReturn", "ab\n", 3},
                      InputCase{"TwoLettersThenCrLf", "ab\r\n", 3},
                      // A leading blank ends the pause after the first read; the rest stays unread.
                      InputCase{"LeadingBlank", " xyz\n", 1},
                      // Exhausted input ends the loop.
                      InputCase{"Empty", "", 1}, InputCase{"LetterWithoutLineEnd", "a", 2},
                      // A CR not followed by LF is an ordinary character.
                      InputCase{"LoneCr", "\r", 2}, InputCase{"CrThenLetterThenLf", "\rx\n", 3},
                      // 0x1A ends the line and the input.
                      InputCase{"EndOfFileByte", "\x1A", 1}, InputCase{"LetterThenEndOfFileByte", "a\x1A", 2},
                      // Only the first line is read.
                      InputCase{"TwoLines", "\n\n", 1}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Older files are rewritten whole.

struct OlderFilesCase {
    const char* name;
    bool olderGraph;
    bool olderPoints;
    std::string olderBytes;
};

void PrintTo(const OlderFilesCase& c, std::ostream* os) { *os << c.name; }

class OlderFiles : public ::testing::TestWithParam<OlderFilesCase> {};

TEST_P(OlderFiles, AreRewrittenWhole) {
    const OlderFilesCase& c = GetParam();
    const ScratchFolder folder;
    if (c.olderGraph) {
        folder.writeFile(kGraphName, c.olderBytes);
    }
    if (c.olderPoints) {
        folder.writeFile(kPointsName, c.olderBytes);
    }

    const RunResult result = runProgram(folder, plainRun());

    expectEnded(result, 0);
    EXPECT_EQ(visible(result.standardOutput), visible(completedTranscript(1)));
    expectBothFilesComplete(folder);
    expectOnlyTheTwoFiles(folder);
}

INSTANTIATE_TEST_SUITE_P(Existing, OlderFiles,
                         ::testing::Values(OlderFilesCase{"BothLonger", true, true, olderGraph()},
                                           OlderFilesCase{"GraphLonger", true, false, olderGraph()},
                                           OlderFilesCase{"PointsLonger", false, true, olderGraph()},
                                           OlderFilesCase{"BothShorter", true, true, "old\r\n"},
                                           OlderFilesCase{"BothEmpty", true, true, ""}),
                         [](const ::testing::TestParamInfo<OlderFilesCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Failing runs (a file, the console, the end of the run): the report on standard output, status 1,
// and what the files hold afterwards.

struct FailureCase {
    const char* name;
    std::function<void(const ScratchFolder&)> setUp;
    std::function<RunOptions()> options;
    // What the console showed before the report (empty for a file failure:
    // the console is not used before the pause).
    std::string consoleBefore;
    // What the report names: the cause, and the unit it failed on.
    ReportedCause reported;
    std::string_view unitName;
    std::function<void(const ScratchFolder&)> checkFiles;
    Inapplicable notOnMachines{};
};

// What keeps cases of the table off a machine.
const Inapplicable kEmulatorsCountTheirDescriptors{{Machine::kWine, Machine::kQemu, Machine::kNode},
                                                   "a limit on descriptors counts the emulator's own"};
const Inapplicable kNodeKeepsToItsFolder{{Machine::kNode},
                                         "the runtime refuses a link out of the folder it was granted"};
const Inapplicable kWindowsHasNoLinks{{Machine::kWine}, "Windows has no links of this kind"};

RunOptions unprivilegedRun() {
    RunOptions options = plainRun();
    options.withoutPrivileges = true;
    return options;
}

RunOptions fewHandles() {
    // 0, 1 and 2 are taken: one handle is left, for GRAPH.TXT.
    RunOptions options = plainRun();
    options.fileLimit = 4;
    return options;
}

// POINTS.TXT (1370 bytes) fits; GRAPH.TXT's third buffer (bytes 985 to 1476)
// is cut short at 1400, and the retry of the rest is refused.
constexpr rlim_t kFileSizeLimit = 1400;

RunOptions limitedFileSize() {
    RunOptions options = plainRun();
    options.fileSizeLimit = kFileSizeLimit;
    return options;
}

RunOptions closedInput() {
    RunOptions options;
    options.standardInput = StandardStream::closed();
    return options;
}

void nothing(const ScratchFolder&) {}

void graphReadOnly(const ScratchFolder& folder) { folder.writeFile(kGraphName, olderGraph(), 0444); }
void pointsReadOnly(const ScratchFolder& folder) { folder.writeFile(kPointsName, olderPoints(), 0444); }
void graphOlder(const ScratchFolder& folder) { folder.writeFile(kGraphName, olderGraph()); }
void pointsOlder(const ScratchFolder& folder) { folder.writeFile(kPointsName, olderPoints()); }

std::function<void(const ScratchFolder&)> both(std::function<void(const ScratchFolder&)> first,
                                               std::function<void(const ScratchFolder&)> second) {
    return [first, second](const ScratchFolder& folder) {
        first(folder);
        second(folder);
    };
}

void graphUnchangedReadOnly(const ScratchFolder& folder) {
    expectBytes(folder, kGraphName, olderGraph());
    EXPECT_EQ(folder.permissions(kGraphName), std::optional<mode_t>(0444));
}
void pointsUnchangedReadOnly(const ScratchFolder& folder) {
    expectBytes(folder, kPointsName, olderPoints());
    EXPECT_EQ(folder.permissions(kPointsName), std::optional<mode_t>(0444));
}
void graphUnchanged(const ScratchFolder& folder) { expectBytes(folder, kGraphName, olderGraph()); }
void pointsUnchanged(const ScratchFolder& folder) { expectBytes(folder, kPointsName, olderPoints()); }
void graphEmpty(const ScratchFolder& folder) { expectBytes(folder, kGraphName, ""); }
void pointsAbsent(const ScratchFolder& folder) { expectAbsent(folder, kPointsName); }
void graphCutAtTheSizeLimit(const ScratchFolder& folder) {
    expectBytes(folder, kGraphName, expectedGraph().substr(0, kFileSizeLimit));
}
void graphStillFolder(const ScratchFolder& folder) { EXPECT_TRUE(folder.isFolder(kGraphName)); }
void graphStillFifo(const ScratchFolder& folder) { EXPECT_TRUE(folder.isFifo(kGraphName)); }
std::function<void(const ScratchFolder&)> nothingAt(std::string name) {
    return [name](const ScratchFolder& folder) { EXPECT_FALSE(folder.exists(name)) << name << " was made"; };
}
void pointsStillFolder(const ScratchFolder& folder) { EXPECT_TRUE(folder.isFolder(kPointsName)); }
void graphStillOnDevFull(const ScratchFolder& folder) {
    EXPECT_EQ(folder.symlinkTarget(kGraphName), std::optional<std::string>("/dev/full"));
}
void pointsStillOnDevFull(const ScratchFolder& folder) {
    EXPECT_EQ(folder.symlinkTarget(kPointsName), std::optional<std::string>("/dev/full"));
}

std::function<void(const ScratchFolder&)> all(std::vector<std::function<void(const ScratchFolder&)>> checks) {
    return [checks](const ScratchFolder& folder) {
        for (const auto& check : checks) {
            check(folder);
        }
    };
}

const std::vector<FailureCase>& failureCases() {
    static const std::vector<FailureCase> cases = {
        // GRAPH.TXT may only be read: opened read-only, refused at the first
        // passing of its buffer (the seventh row); POINTS.TXT is complete by then.
        {"ReadOnlyGraph", graphReadOnly, unprivilegedRun, "", cause::kAccessDenied, kGraphName,
         all({graphUnchangedReadOnly, expectPointsComplete})},
        {"ReadOnlyGraphOlderPoints", both(graphReadOnly, pointsOlder), unprivilegedRun, "",
         cause::kAccessDenied, kGraphName, all({graphUnchangedReadOnly, expectPointsComplete})},
        // POINTS.TXT may only be read: refused at the first overflow of its
        // buffer, before any output statement reached GRAPH.TXT.
        {"ReadOnlyPoints", pointsReadOnly, unprivilegedRun, "", cause::kAccessDenied, kPointsName,
         all({pointsUnchangedReadOnly, graphEmpty})},
        {"ReadOnlyPointsOlderGraph", both(pointsReadOnly, graphOlder), unprivilegedRun, "",
         cause::kAccessDenied, kPointsName, all({pointsUnchangedReadOnly, graphUnchanged})},
        // A folder by the file's name: the existence test says no, the creation is refused.
        {"FolderNamedGraph", [](const ScratchFolder& f) { f.makeFolder(kGraphName); }, plainRun, "",
         cause::kAccessDenied, kGraphName, all({graphStillFolder, pointsAbsent})},
        {"FolderNamedGraphOlderPoints",
         both([](const ScratchFolder& f) { f.makeFolder(kGraphName); }, pointsOlder), plainRun, "",
         cause::kAccessDenied, kGraphName, all({graphStillFolder, pointsUnchanged})},
        {"FolderNamedPoints", [](const ScratchFolder& f) { f.makeFolder(kPointsName); }, plainRun, "",
         cause::kAccessDenied, kPointsName, all({pointsStillFolder, graphEmpty})},
        {"FolderNamedPointsOlderGraph",
         both([](const ScratchFolder& f) { f.makeFolder(kPointsName); }, graphOlder), plainRun, "",
         cause::kAccessDenied, kPointsName, all({pointsStillFolder, graphUnchanged})},
        // No free handle for POINTS.TXT: its existence test says no, its creation is refused.
        {"NoFreeHandle", nothing, fewHandles, "", cause::kNoHandleFree, kPointsName,
         all({graphEmpty, pointsAbsent}), kEmulatorsCountTheirDescriptors},
        {"NoFreeHandleOlderFiles", both(graphOlder, pointsOlder), fewHandles, "", cause::kNoHandleFree,
         kPointsName, all({graphUnchanged, pointsUnchanged}), kEmulatorsCountTheirDescriptors},
        // A full device: the write at the seventh graph row is short; POINTS.TXT is complete by then.
        {"GraphOnFullDevice", [](const ScratchFolder& f) { f.makeSymlink(kGraphName, "/dev/full"); },
         plainRun, "", cause::kDeviceFull, kGraphName, all({graphStillOnDevFull, expectPointsComplete}),
         kNodeKeepsToItsFolder},
        // The first overflow of POINTS.TXT's buffer fails in the middle of the
        // listing, before any output statement reached GRAPH.TXT.
        {"PointsOnFullDevice", [](const ScratchFolder& f) { f.makeSymlink(kPointsName, "/dev/full"); },
         plainRun, "", cause::kDeviceFull, kPointsName, all({pointsStillOnDevFull, graphEmpty}),
         kNodeKeepsToItsFolder},
        {"PointsOnFullDeviceOlderGraph",
         both([](const ScratchFolder& f) { f.makeSymlink(kPointsName, "/dev/full"); }, graphOlder), plainRun,
         "", cause::kDeviceFull, kPointsName, all({pointsStillOnDevFull, graphUnchanged}),
         kNodeKeepsToItsFolder},
        // Past the file-size limit a write is refused as a full device, not
        // ended by a signal: the report comes, and POINTS.TXT is completed.
        {"GraphOverFileSizeLimit",
         nothing,
         limitedFileSize,
         "",
         cause::kDeviceFull,
         kGraphName,
         all({graphCutAtTheSizeLimit, expectPointsComplete}),
         {{Machine::kWine}, "Wine does not hold a write to the file-size limit"}},
        // A FIFO without a reader by GRAPH.TXT (on Windows, under Wine, a pipe
        // by a file's name): refused at its opening, before POINTS.TXT.
        {"FifoNamedGraphWithoutAReader", [](const ScratchFolder& f) { f.makeFifo(kGraphName); }, plainRun, "",
         cause::kUnknownDevice, kGraphName, all({graphStillFifo, pointsAbsent})},
        // A link to no file by GRAPH.TXT: the exclusive creation follows no
        // link, the opening finds no file, and nothing is made at its target.
        {"DanglingLinkNamedGraph", [](const ScratchFolder& f) { f.makeSymlink(kGraphName, "NOWHERE.TXT"); },
         plainRun, "", cause::kFileNotFound, kGraphName, all({nothingAt("NOWHERE.TXT"), pointsAbsent}),
         kWindowsHasNoLinks},
        {"DanglingLinkIntoAFolder",
         [](const ScratchFolder& f) {
             f.makeFolder("sub");
             f.makeSymlink(kGraphName, "sub/new.txt");
         },
         plainRun, "", cause::kFileNotFound, kGraphName, all({nothingAt("sub/new.txt"), pointsAbsent}),
         kWindowsHasNoLinks},
        {"GraphLinkedToPointsNotYetThere",
         [](const ScratchFolder& f) { f.makeSymlink(kGraphName, kPointsName); }, plainRun, "",
         cause::kFileNotFound, kGraphName, pointsAbsent, kWindowsHasNoLinks},
        // Standard input closed: the pause's read is refused (invalid handle,
        // e = 6) after the first prompt; both files are complete by then.
        {"StandardInputClosed",
         nothing,
         closedInput,
         pauseTranscript(1),
         cause::kInvalidHandle,
         kConsoleName,
         expectBothFilesComplete,
         {{Machine::kWine, Machine::kNode}, "the runtime puts a stream of its own in place of a closed one"}},
    };
    return cases;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailingRun : public ::testing::TestWithParam<FailureCase> {
protected:
    static RunResult run(const ScratchFolder& folder) {
        GetParam().setUp(folder);
        return runProgram(folder, GetParam().options());
    }
};

TEST_P(FailingRun, ReportsOnStandardOutputAndLeavesTheFilesByTheRules) {
    const FailureCase& c = GetParam();
    if (const std::string reason = notOn(c.notOnMachines); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const ScratchFolder folder;

    const RunResult result = run(folder);

    expectEnded(result, 1);
    const std::string head = c.consoleBefore + unitReportHead(c.reported, c.unitName);
    const std::string& out = result.standardOutput;
    ASSERT_GE(out.size(), head.size()) << visible(out);
    EXPECT_EQ(visible(out.substr(0, head.size())), visible(head));
    EXPECT_TRUE(isLocationLine(out.substr(head.size())))
        << "location line: " << visible(out.substr(head.size()));
    c.checkFiles(folder);
}

TEST_P(FailingRun, SameFailureTwiceGivesTheSameReport) {
    if (const std::string reason = notOn(GetParam().notOnMachines); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const ScratchFolder first;
    const ScratchFolder second;

    const RunResult once = run(first);
    const RunResult again = run(second);
    // Once more in the first folder, as the failed run left it.
    const RunResult rerun = runProgram(first, GetParam().options());

    expectEnded(once, 1);
    expectEnded(again, 1);
    expectEnded(rerun, 1);
    EXPECT_FALSE(once.standardOutput.empty());
    EXPECT_EQ(visible(again.standardOutput), visible(once.standardOutput));
    EXPECT_EQ(visible(rerun.standardOutput), visible(once.standardOutput));
}

INSTANTIATE_TEST_SUITE_P(Failure, FailingRun, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Standard output that cannot be written: the report cannot be seen either;
// the run still ends with status 1, nothing on standard error, both files
// complete (they are closed before the pause).

struct UnwritableOutput {
    const char* name;
    void (*apply)(RunOptions&);
    Inapplicable notOnMachines{};
};

void PrintTo(const UnwritableOutput& c, std::ostream* os) { *os << c.name; }

class ConsoleOutputFails : public ::testing::TestWithParam<UnwritableOutput> {};

TEST_P(ConsoleOutputFails, RunEndsWithStatusOneAndBothFilesComplete) {
    if (const std::string reason = notOn(GetParam().notOnMachines); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const ScratchFolder folder;
    RunOptions options = plainRun();
    GetParam().apply(options);

    const RunResult result = runProgram(folder, options);

    // Never killed by a signal (SIGPIPE for the unread pipe).
    EXPECT_EQ(result.signal, 0) << "killed by signal " << result.signal;
    expectEnded(result, 1);
    expectBothFilesComplete(folder);
    expectOnlyTheTwoFiles(folder);
}

// A pipe whose reader has gone is as in `secplot | head -c 1` once head has ended.
INSTANTIATE_TEST_SUITE_P(
    StandardOutput, ConsoleOutputFails,
    ::testing::Values(
        UnwritableOutput{
            "OnFullDevice",
            [](RunOptions& o) { o.standardOutput = StandardStream::file("/dev/full", O_WRONLY); }},
        UnwritableOutput{"WhenClosed",
                         [](RunOptions& o) { o.standardOutput = StandardStream::closed(); },
                         {{Machine::kNode}, "Node puts /dev/null in place of a closed standard stream"}},
        UnwritableOutput{"WhenNobodyReadsThePipe",
                         [](RunOptions& o) { o.standardOutput = StandardStream::unreadPipe(); }}),
    [](const ::testing::TestParamInfo<UnwritableOutput>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A statically linked program needs no free file handle before main: with only
// the standard streams it starts and reports the refused creation of GRAPH.TXT
// itself.  (With one handle more, POINTS.TXT fails: NoFreeHandle above.)

TEST(StaticStart, WithOnlyTheStandardStreamsGraphCannotBeCreated) {
    if (!programIsStatic()) {
        GTEST_SKIP() << "the program is linked dynamically: its loader needs a free handle before main";
    }
    if (const std::string reason = notOn({Machine::kWine, Machine::kQemu, Machine::kNode},
                                         "the emulator needs descriptors of its own");
        !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const ScratchFolder folder;
    RunOptions options;  // standard input empty
    options.fileLimit = 3;

    const RunResult result = runProgram(folder, options);

    const std::string head = unitReportHead(cause::kNoHandleFree, kGraphName);
    ASSERT_GE(result.standardOutput.size(), head.size()) << visible(result.standardOutput);
    EXPECT_EQ(result.standardOutput.substr(0, head.size()), head);
    EXPECT_TRUE(isLocationLine(std::string_view(result.standardOutput).substr(head.size())))
        << visible(result.standardOutput);
    expectEnded(result, 1);
    EXPECT_FALSE(folder.exists(kGraphName));
    EXPECT_FALSE(folder.exists(kPointsName));
}

// ---------------------------------------------------------------------------
// Special files by the names, on every machine: a link to an older file is
// followed, a FIFO whose reader is there is written like a pipe, standard
// output into GRAPH.TXT leaves the report alone there.

TEST(SpecialFilesByTheNames, ALinkToAnOlderFileIsFollowedAndThatFileRewritten) {
    if (const std::string reason = notOn(kWindowsHasNoLinks); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const ScratchFolder folder;
    folder.writeFile("older.txt", olderGraph());
    folder.makeSymlink(kGraphName, "older.txt");

    const RunResult result = runProgram(folder, plainRun());

    expectEnded(result, 0);
    EXPECT_EQ(result.standardOutput, completedTranscript(1));
    EXPECT_EQ(folder.symlinkTarget(kGraphName), std::optional<std::string>("older.txt"));
    expectBytes(folder, "older.txt", expectedGraph());
    expectPointsComplete(folder);
}

// On Windows a pipe by a file's name is refused as a FIFO without its reader
// is elsewhere: the reader is then never connected to.
TEST(SpecialFilesByTheNames, AFifoWithItsReaderGetsTheGraphOrOnWindowsIsRefused) {
    const ScratchFolder folder;
    folder.makeFifo(kGraphName);
    WaitingReader reader(folder.pathOf(kGraphName));
    ASSERT_TRUE(reader.waitUntilWaiting());

    const RunResult result = runProgram(folder, plainRun());
    const bool woken = reader.wokenWithin(std::chrono::milliseconds(200));
    const std::string received = reader.received();

    if (machineUnderTest() == Machine::kWine) {
        expectEnded(result, 1);
        EXPECT_EQ(result.standardOutput, unitReportHead(cause::kUnknownDevice, kGraphName) +
                                             locationLine(site::kOpen, unit::kGraph));
        EXPECT_FALSE(woken) << "the reader was connected to";
        expectAbsent(folder, kPointsName);
        return;
    }
    expectEnded(result, 0);
    EXPECT_EQ(result.standardOutput, completedTranscript(1));
    EXPECT_TRUE(received == expectedGraph()) << "the reader got " << received.size() << " bytes";
    expectPointsComplete(folder);
}

TEST(SpecialFilesByTheNames, StandardOutputIntoGraphHoldsTheReportAlone) {
    const ScratchFolder folder;
    RunOptions options = plainRun();
    options.standardOutput = StandardStream::file(folder.pathOf(kGraphName), O_WRONLY | O_CREAT | O_TRUNC);

    const RunResult result = runProgram(folder, options);

    expectEnded(result, 1);
    expectBytes(folder, kGraphName,
                unitReportHead(cause::kAccessDenied, kGraphName) + locationLine(site::kOpen, unit::kGraph));
    expectAbsent(folder, kPointsName);
}

// ---------------------------------------------------------------------------
// A real terminal: the prompt appears, one Return ends the run.

TEST(Terminal, PromptAppearsAndOneReturnEndsTheRun) {
    if (const std::string reason = notOn({Machine::kWine}, "Wine keeps a terminal for a console of its own");
        !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const ScratchFolder folder;

    // The terminal is in its default canonical mode: Return sends CR, which the
    // line discipline delivers as LF, and the line is echoed.
    const RunResult run = runInTerminal(folder, kPromptText, "\r");

    EXPECT_TRUE(run.replied) << visible(run.standardOutput);
    expectEnded(run, 0);
    // The terminal adds a CR before each LF written (and echoes the Return as
    // CR LF); without the CRs the screen is: a new line, the message, a new
    // line, the prompt, the echoed line end and the final line end.
    std::string lines;
    for (const char c : run.standardOutput) {
        if (c != '\r') {
            lines += c;
        }
    }
    EXPECT_EQ(visible(lines),
              visible("\n" + std::string(kMessageText) + "\n" + std::string(kPromptText) + "\n\n"));
    expectBothFilesComplete(folder);
}

// ---------------------------------------------------------------------------
// The point rows given as examples, each in its place in the file the
// program writes (held apart from the oracle's own arithmetic).

TEST(PointsListing, ExampleRowsStandInTheirPlaces) {
    const ScratchFolder folder;
    const RunResult result = runProgram(folder, plainRun());
    expectEnded(result, 0);
    const std::optional<std::string> points = folder.readFile(kPointsName);
    ASSERT_TRUE(points.has_value());
    EXPECT_EQ(pointsStructureProblem(*points), "");
}

}  // namespace
}  // namespace secplot::e2e

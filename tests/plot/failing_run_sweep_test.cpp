// The whole run (runPlot, the run function the program's main calls, over the
// fake services) with each of its requests failing in turn, for each kind of
// result the system layers give, in an empty folder and with older, longer
// files present.  Each outcome is held against a model of the run written
// here from the rules: which requests a complete run makes, what each failing
// request reports, and what each file and the console hold afterwards.
//
// An interrupted request does not appear at this seam: the system layers
// retry it (their own tests and the strace sweep fail those calls).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "plot/plot_run.hpp"
#include "support/expected_report.hpp"
#include "support/expected_run.hpp"
#include "support/fake_services.hpp"
#include "support/system_error_reports.hpp"

namespace secplot {
namespace {

using testing::Call;
using testing::completedTranscript;
using testing::expectedGraph;
using testing::expectedPoints;
using testing::FailurePlan;
using testing::FakeConsoleServices;
using testing::FakeFileServices;
using testing::kLineEnd;
using testing::LoggedCall;
using testing::pauseTranscript;

const std::string kGraph = "GRAPH.TXT";
const std::string kPoints = "POINTS.TXT";
namespace site = testing::site;
const std::string kCrLf(kLineEnd);
const std::string kOlderGraph = testing::olderGraph();
const std::string kOlderPoints = testing::olderPoints();

// What a request is for in the run.
enum class Role {
    kProbe,           // an opening of the existence test
    kProbeClose,      // the closing of a probe that was granted
    kCreate,          // the creation of a file that was not there
    kOpen,            // the opening of a file that was there (read-write, first of the fallbacks)
    kIdentify,        // which file the new handle is
    kIdentifyOutput,  // which file standard output is
    kStartPosition,   // the first output statement on an older file: where to cut
    kStartCut,
    kWrite,
    kClosePosition,  // closeUnit: where this run's bytes end
    kCloseCut,
    kClose,
    kConsoleWrite,
    kConsoleRead,
};

struct Step {
    Call call;
    std::string name;
    std::size_t count = 0;
    Role role;
    std::size_t bytesBefore = 0;  // a write: the bytes of its file passed before it
    int consoleWrite = -1;        // a console write: which of the run's five
};

// The complete files, as the shared oracle builds them.
struct CompleteFiles {
    std::string graph;
    std::string points;

    [[nodiscard]] const std::string& of(const std::string& name) const {
        return name == kGraph ? graph : points;
    }
};

// The records of a file's bytes, each ended by CR LF; empty if the bytes do
// not end so.
std::vector<std::string> recordsOf(const std::string& bytes) {
    return testing::recordsOf(bytes).value_or(std::vector<std::string>{});
}

// The writes a 512-byte buffer makes of these records: each record reaches
// it as one piece (records here are shorter than the record buffer) and its
// line end as another; the buffer goes to the system when a piece does not
// fit.  Returns what is left in the buffer for the closing.
std::size_t bufferedWrites(const std::vector<std::string>& records, const std::string& name,
                           std::size_t& passed, std::vector<Step>& steps) {
    std::size_t fill = 0;
    const auto hand = [&](std::size_t piece) {
        if (fill + piece > 512) {
            steps.push_back({Call::kWrite, name, fill, Role::kWrite, passed});
            passed += fill;
            fill = 0;
        }
        fill += piece;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_LE(records[i].size(), 128U);
        hand(records[i].empty() ? 1 : records[i].size());
        hand(kLineEnd.size());
    }
    return fill;
}

// The console's bytes after each of the run's five writes, and before one.
constexpr int kConsoleWrites = 5;
std::string transcriptAfter(int index) {
    const std::string shown[kConsoleWrites] = {std::string(kLineEnd), pauseTranscript(0),
                                               pauseTranscript(0) + std::string(kLineEnd), pauseTranscript(1),
                                               completedTranscript(1)};
    return shown[index];
}
std::string transcriptBefore(int index) { return index == 0 ? std::string() : transcriptAfter(index - 1); }

// Every request of a complete run, in order.
std::vector<Step> completeRun(bool olderFiles, const CompleteFiles& complete) {
    std::vector<Step> steps;
    for (const std::string& name : {kGraph, kPoints}) {
        if (olderFiles) {
            steps.push_back({Call::kOpen, name, 0, Role::kProbe});
            steps.push_back({Call::kClose, name, 0, Role::kProbeClose});
            steps.push_back({Call::kOpen, name, 0, Role::kOpen});
        } else {
            for (int access = 0; access < 3; ++access) {
                steps.push_back({Call::kOpen, name, 0, Role::kProbe});
            }
            steps.push_back({Call::kCreate, name, 0, Role::kCreate});
        }
        // Compared with standard output (and the file before, which needs no request).
        steps.push_back({Call::kIdentify, name, 0, Role::kIdentify});
        steps.push_back({Call::kIdentifyOutput, "", 0, Role::kIdentifyOutput, 0});
    }
    std::size_t pointsPassed = 0;
    std::size_t graphPassed = 0;
    if (olderFiles) {
        steps.push_back({Call::kPosition, kPoints, 0, Role::kStartPosition});
        steps.push_back({Call::kCut, kPoints, 0, Role::kStartCut});
    }
    const std::size_t pointsLeft = bufferedWrites(recordsOf(complete.points), kPoints, pointsPassed, steps);
    if (olderFiles) {
        steps.push_back({Call::kPosition, kGraph, 0, Role::kStartPosition});
        steps.push_back({Call::kCut, kGraph, 0, Role::kStartCut});
    }
    const std::size_t graphLeft = bufferedWrites(recordsOf(complete.graph), kGraph, graphPassed, steps);
    for (const auto& [name, left, passed] :
         {std::tuple{kGraph, graphLeft, graphPassed}, std::tuple{kPoints, pointsLeft, pointsPassed}}) {
        steps.push_back({Call::kWrite, name, left, Role::kWrite, passed});
        steps.push_back({Call::kPosition, name, 0, Role::kClosePosition});
        steps.push_back({Call::kCut, name, 0, Role::kCloseCut});
        steps.push_back({Call::kClose, name, 0, Role::kClose});
    }
    // CR LF, the message, CR LF, the prompt; the Return; the owed CR LF.
    for (int i = 0; i < kConsoleWrites; ++i) {
        if (i == kConsoleWrites - 1) {
            steps.push_back({Call::kConsoleRead, "", 1, Role::kConsoleRead});
        }
        const std::size_t count = transcriptAfter(i).size() - transcriptBefore(i).size();
        steps.push_back({Call::kConsoleWrite, "", count, Role::kConsoleWrite, 0, i});
    }
    return steps;
}

// A kind of result, as the system layers give them.
struct ResultClass {
    const char* what;
    SysResult result;
    bool shortWrite = false;
    bool creationOnly = false;  // a creation's own answer
};

const ResultClass kClasses[] = {
    {"no error number", SysResult::refused(SystemError::kNone)},
    {"invalid function", SysResult::refused(SystemError::kInvalidFunction)},
    {"file not found", SysResult::refused(SystemError::kFileNotFound)},
    {"path not found", SysResult::refused(SystemError::kPathNotFound)},
    {"too many open files", SysResult::refused(SystemError::kTooManyOpenFiles)},
    {"access denied", SysResult::refused(SystemError::kAccessDenied)},
    {"invalid handle", SysResult::refused(SystemError::kInvalidHandle)},
    {"invalid access", SysResult::refused(SystemError::kInvalidAccess)},
    {"device full", SysResult::full()},
    {"short write", SysResult::full(), true},
    {"already there", SysResult::existing(), false, true},
};

std::string report(const SysResult& result, std::string_view unit, std::uint16_t at, std::uint16_t number) {
    return testing::unitReportHead(testing::reportedCause(result), unit) + testing::locationLine(at, number);
}

// Where the report of a refused request of this role says the run failed.
// A probe's refusal and a first cut's are none of the run's failures: the
// run goes on from them.
std::uint16_t siteOf(Role role, bool olderFiles) {
    switch (role) {
        case Role::kProbeClose:
            return site::kProbe;
        case Role::kCreate:
            return site::kCreate;
        case Role::kOpen:
            return site::kOpen;
        case Role::kIdentify:
        case Role::kIdentifyOutput:
            // The check of the handle just opened or created.
            return olderFiles ? site::kOpen : site::kCreate;
        case Role::kStartPosition:
        case Role::kClosePosition:
            return site::kPosition;
        case Role::kWrite:
            return site::kWrite;
        case Role::kCloseCut:
            return site::kCut;
        case Role::kClose:
            return site::kClose;
        default:
            ADD_FAILURE() << "no site for this request";
            return 0;
    }
}

struct Expected {
    int status = 0;
    std::string console;
    std::optional<std::string> graph;
    std::optional<std::string> points;
};

std::size_t stepOf(const std::vector<Step>& steps, Role role, const std::string& name) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].role == role && steps[i].name == name) {
            return i;
        }
    }
    return steps.size();
}

// The model: the outcome of a run whose request `failing` (of the complete
// run's requests) fails once with `c`.
Expected expectedOutcome(const std::vector<Step>& steps, std::size_t failing, const ResultClass& c,
                         bool olderFiles, const CompleteFiles& completeFiles) {
    const Step& step = steps[failing];
    const auto isFile = [](const std::string& name) { return name == kGraph || name == kPoints; };
    const auto complete = [&](const std::string& name) { return completeFiles.of(name); };
    // A file not reached by any output statement yet: as it was, or empty when created.
    const auto untouched = [&](const std::string& name) -> std::optional<std::string> {
        return olderFiles ? (name == kGraph ? kOlderGraph : kOlderPoints) : std::string();
    };
    const auto stepOf = [&](Role role, const std::string& name) {
        return secplot::stepOf(steps, role, name);
    };

    Expected done{0, completedTranscript(1), completeFiles.graph, completeFiles.points};
    // Refusals the run goes on from: a probe (the next access is tried), the
    // read-write opening (write-only is tried next), the cut of an older file
    // at its first output statement (it keeps its length until the closing).
    if (step.role == Role::kProbe || step.role == Role::kOpen || step.role == Role::kStartCut) {
        return done;
    }

    Expected failed{1, "", {}, {}};
    if (step.role == Role::kConsoleWrite || step.role == Role::kConsoleRead) {
        const bool read = step.role == Role::kConsoleRead;
        const int index = read ? 4 : step.consoleWrite;
        failed.console = transcriptBefore(index);
        if (!read && c.shortWrite) {
            failed.console += transcriptAfter(index).substr(transcriptBefore(index).size(), step.count / 2);
        }
        failed.console += report(c.result, "USER", read ? site::kConsoleRead : site::kConsoleWrite,
                                 testing::unit::kConsole);
        // The line end before the prompt, refused, is still owed at the end.
        if (!read && index == 2) {
            failed.console += kCrLf;
        }
        failed.graph = completeFiles.graph;
        failed.points = completeFiles.points;
        return failed;
    }

    // Standard output's identity is asked for while a file is prepared.
    const std::string& name = step.role == Role::kIdentifyOutput ? steps[failing - 1].name : step.name;
    EXPECT_TRUE(isFile(name));
    const std::string& other = name == kGraph ? kPoints : kGraph;
    std::uint16_t at = siteOf(step.role, olderFiles);
    std::optional<std::string> failedFile;
    SysResult reported = c.result;
    switch (step.role) {
        case Role::kProbeClose:
            failedFile = untouched(name);
            break;
        case Role::kCreate:
            failedFile = std::nullopt;
            if (c.result == SysResult::existing()) {
                // Opened as existing after all: not there, by any access.
                at = siteOf(Role::kOpen, olderFiles);
                reported = SysResult::refused(SystemError::kFileNotFound);
            }
            break;
        case Role::kIdentify:
        case Role::kIdentifyOutput:
            // The handle just opened or created is closed again, the file untouched.
            failedFile = untouched(name);
            break;
        case Role::kStartPosition:
            failedFile = untouched(name);
            break;
        case Role::kWrite:
            // The part of a short write stays, also where the position cannot
            // be told: the cut goes after every byte the system took.
            failedFile = complete(name).substr(0, step.bytesBefore + (c.shortWrite ? step.count / 2 : 0));
            break;
        case Role::kClosePosition:
        case Role::kCloseCut:
        case Role::kClose:
            failedFile = complete(name);
            break;
        default:
            ADD_FAILURE() << "no model for this request";
    }
    failed.console = report(reported, name, at, testing::unitNumberOf(name));
    // The other file: complete once all its records were handed over (the
    // end-of-run closing finishes it), as it was if none reached it yet, and
    // absent if the run never got as far as preparing it.
    std::optional<std::string> otherFile;
    const std::size_t otherPrepared = stepOf(olderFiles ? Role::kOpen : Role::kCreate, other);
    const std::size_t graphFirstWrite = stepOf(Role::kWrite, kGraph);
    if (failing < otherPrepared) {
        otherFile = olderFiles ? untouched(other) : std::nullopt;
    } else if (other == kPoints) {
        // POINTS.TXT is handed all its records before GRAPH.TXT gets any.
        otherFile = complete(other);
    } else if (failing < stepOf(Role::kClose, kGraph) && failing < graphFirstWrite &&
               (!olderFiles || failing < stepOf(Role::kStartPosition, kGraph))) {
        otherFile = untouched(other);
    } else {
        otherFile = complete(other);
    }
    failed.graph = name == kGraph ? failedFile : otherFile;
    failed.points = name == kPoints ? failedFile : otherFile;
    return failed;
}

// The model of a run whose request `failing` fails with `c` and so does every
// later request to the same side: the file system, or the console.  The run
// then ends at the first refusal it does not go on from, and no file changes
// after `failing`: the end-of-run closing is refused too.
Expected expectedFromThenOn(const std::vector<Step>& steps, std::size_t failing, const ResultClass& c,
                            bool olderFiles, const CompleteFiles& completeFiles) {
    const Step& step = steps[failing];
    const std::string& name = step.role == Role::kIdentifyOutput ? steps[failing - 1].name : step.name;
    if (step.role == Role::kConsoleWrite || step.role == Role::kConsoleRead) {
        // The report and the owed line end are refused as well.
        const int index = step.role == Role::kConsoleRead ? kConsoleWrites - 1 : step.consoleWrite;
        return {1, transcriptBefore(index), completeFiles.graph, completeFiles.points};
    }
    // Each file as the requests before `failing` left it.
    const auto fileBefore = [&](const std::string& name) -> std::optional<std::string> {
        const std::string& older = name == kGraph ? kOlderGraph : kOlderPoints;
        if (failing <= stepOf(steps, olderFiles ? Role::kOpen : Role::kCreate, name)) {
            return olderFiles ? std::optional<std::string>(older) : std::nullopt;
        }
        if (olderFiles && failing <= stepOf(steps, Role::kStartCut, name)) {
            return older;
        }
        std::size_t passed = 0;
        for (std::size_t i = 0; i < failing; ++i) {
            if (steps[i].role == Role::kWrite && steps[i].name == name) {
                passed += steps[i].count;
            }
        }
        return completeFiles.of(name).substr(0, passed);
    };
    // The request that ends the run: after a refused probe the other accesses
    // are refused and the file is created; after a refused read-write opening
    // write-only and read-only are; after a refused first cut, the first write.
    Role ending = step.role;
    if (step.role == Role::kProbe) {
        ending = Role::kCreate;
    } else if (step.role == Role::kStartCut) {
        ending = Role::kWrite;
    }
    if (ending == Role::kCreate && c.result == SysResult::existing()) {
        // A creation that finds the file there falls back to the openings,
        // which are refused too.
        ending = Role::kOpen;
    }
    return {1, report(c.result, name, siteOf(ending, olderFiles), testing::unitNumberOf(name)),
            fileBefore(kGraph), fileBefore(kPoints)};
}

// A file's or the console's bytes in a failure message: which of the known
// contents, or the bytes themselves.
std::string shown(const std::optional<std::string>& bytes, const CompleteFiles& complete) {
    if (!bytes.has_value()) {
        return "(absent)";
    }
    for (const auto& [known, name] :
         {std::pair{&kOlderGraph, "older GRAPH.TXT"}, std::pair{&kOlderPoints, "older POINTS.TXT"},
          std::pair{&complete.graph, "complete GRAPH.TXT"},
          std::pair{&complete.points, "complete POINTS.TXT"}}) {
        if (*bytes == *known) {
            return name;
        }
    }
    if (bytes->size() < 400) {
        return "\"" + *bytes + "\"";
    }
    return std::to_string(bytes->size()) + " bytes beginning \"" + bytes->substr(0, 20) + "\"";
}

struct Actual {
    int status = 0;
    std::string console;
    std::optional<std::string> graph;
    std::optional<std::string> points;
    std::size_t openHandles = 0;
    std::size_t unknownCloses = 0;
    std::vector<LoggedCall> requests;
};

std::optional<std::string> fileBytes(const FakeFileServices& system, const std::string& name) {
    const auto it = system.files.find(name);
    if (it == system.files.end()) {
        return std::nullopt;
    }
    return it->second.bytes;
}

// The run as the program's main makes it, by the same function.
// `consoleInPlan`: the console's requests count, and fail, with the files'.
Actual run(FailurePlan& plan, bool olderFiles, bool unseekable, bool consoleInPlan = true) {
    FakeFileServices system;
    FakeConsoleServices console;
    if (olderFiles) {
        system.files[kGraph].bytes = kOlderGraph;
        system.files[kPoints].bytes = kOlderPoints;
        system.files[kGraph].unseekable = unseekable;
        system.files[kPoints].unseekable = unseekable;
    }
    console.input = "\n";
    system.plan = &plan;
    if (consoleInPlan) {
        console.plan = &plan;
    }
    Actual actual;
    actual.status = runPlot(system, console);
    actual.console = console.output;
    actual.graph = fileBytes(system, kGraph);
    actual.points = fileBytes(system, kPoints);
    actual.openHandles = system.openHandles();
    actual.unknownCloses = system.unknownCloses;
    actual.requests = plan.made;
    return actual;
}

TEST(FailingRunSweep, EveryRequestOfARunFailsInTurnAndTheOutcomeIsTheModels) {
    const CompleteFiles complete{expectedGraph(), expectedPoints()};
    // The buffer arithmetic of the model goes by these records.
    ASSERT_EQ(complete.graph.size(), 2050U);
    ASSERT_EQ(recordsOf(complete.graph).size(), 25U);
    ASSERT_EQ(complete.points.size(), 1370U);
    ASSERT_EQ(recordsOf(complete.points).size(), 65U);
    ASSERT_EQ(transcriptAfter(kConsoleWrites - 2), pauseTranscript(1));

    std::size_t runs = 0;
    std::size_t runsFromThenOn = 0;
    // Older files whose position cannot be told are cut after the bytes their
    // units passed: the outcomes are the same.
    for (const auto& [olderFiles, unseekable] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        SCOPED_TRACE(!olderFiles  ? "empty folder"
                     : unseekable ? "older files that cannot seek"
                                  : "older files");
        const std::vector<Step> steps = completeRun(olderFiles, complete);
        std::cout << (!olderFiles  ? "empty folder"
                      : unseekable ? "older files that cannot seek"
                                   : "older files")
                  << ": a complete run makes " << steps.size() << " requests\n";

        // The model's requests are the complete run's.
        FailurePlan cleanPlan;
        const Actual cleanRun = run(cleanPlan, olderFiles, unseekable);
        ASSERT_EQ(cleanRun.status, 0);
        ASSERT_EQ(cleanRun.requests.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(cleanRun.requests[i].call, steps[i].call) << "request " << i;
            EXPECT_EQ(cleanRun.requests[i].name, steps[i].name) << "request " << i;
            if (steps[i].call == Call::kWrite || steps[i].call == Call::kConsoleWrite) {
                EXPECT_EQ(cleanRun.requests[i].count, steps[i].count) << "request " << i;
            }
        }
        ASSERT_EQ(cleanRun.console, completedTranscript(1));
        ASSERT_EQ(cleanRun.graph, complete.graph);
        ASSERT_EQ(cleanRun.points, complete.points);

        for (std::size_t failing = 0; failing < steps.size(); ++failing) {
            const bool onConsole =
                steps[failing].call == Call::kConsoleWrite || steps[failing].call == Call::kConsoleRead;
            for (const ResultClass& c : kClasses) {
                const bool write =
                    steps[failing].call == Call::kWrite || steps[failing].call == Call::kConsoleWrite;
                if ((c.shortWrite && !write) || (c.creationOnly && steps[failing].call != Call::kCreate)) {
                    continue;
                }
                // A short write from then on is not a result the layers give.
                for (const bool fromThenOn : {false, true}) {
                    if (fromThenOn && c.shortWrite) {
                        continue;
                    }
                    SCOPED_TRACE("request " + std::to_string(failing) + " fails" +
                                 (fromThenOn ? " from then on: " : ": ") + c.what);
                    FailurePlan plan;
                    plan.rule = testing::failingRequest(failing, c.result, fromThenOn);
                    plan.shortWrite = c.shortWrite;
                    // From then on, the side that fails is the file system or
                    // the console, not both: the report of a file's failure is seen.
                    const Actual actual = run(plan, olderFiles, unseekable, !fromThenOn || onConsole);
                    const Expected expected =
                        fromThenOn ? expectedFromThenOn(steps, failing, c, olderFiles, complete)
                                   : expectedOutcome(steps, failing, c, olderFiles, complete);
                    ++(fromThenOn ? runsFromThenOn : runs);
                    EXPECT_EQ(actual.status, expected.status);
                    // Every byte is compared; shown() only names what differs.
                    EXPECT_TRUE(actual.console == expected.console)
                        << shown(actual.console, complete) << " instead of "
                        << shown(expected.console, complete);
                    EXPECT_TRUE(actual.graph == expected.graph)
                        << "GRAPH.TXT: " << shown(actual.graph, complete) << " instead of "
                        << shown(expected.graph, complete);
                    EXPECT_TRUE(actual.points == expected.points)
                        << "POINTS.TXT: " << shown(actual.points, complete) << " instead of "
                        << shown(expected.points, complete);
                    EXPECT_EQ(actual.openHandles, 0U);
                    EXPECT_EQ(actual.unknownCloses, 0U);
                }
            }
        }
    }
    std::cout << runs << " runs with one request failing once, " << runsFromThenOn
              << " with it failing from then on\n";
    EXPECT_GT(runs, 0U);
    EXPECT_GT(runsFromThenOn, 0U);
}

}  // namespace
}  // namespace secplot

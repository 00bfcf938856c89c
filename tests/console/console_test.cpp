#include "console/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "failure/run_failure.hpp"
#include "support/expected_report.hpp"
#include "support/expected_run.hpp"
#include "support/failure_of.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

namespace cause = testing::cause;
using testing::Call;
using testing::completedTranscript;
using testing::done;
using testing::failingNth;
using testing::failureOf;
using testing::FakeConsoleServices;

// The texts on the console come from the shared transcript, written from the
// rules and not from the program's constants: a wrong message or prompt fails
// the tests of the pause below.

TEST(CompletionPause, PromptsUntilTheEndOfTheLineOrOfTheInput) {
    struct Case {
        const char* what;
        std::string input;
        int prompts;
        std::size_t bytesRead;
    };
    const Case cases[] = {
        {"Return at once", "\r\n", 1, 2},
        {"a lone LF ends the line", "\n", 1, 1},
        {"two letters then Return", "ab\r\n", 3, 4},
        {"a leading blank ends at once", " xyz\r\n", 1, 1},
        {"a blank after a letter", "a b\r\n", 2, 2},
        {"empty input", "", 1, 0},
        {"a letter and no line end", "a", 2, 1},
        {"a lone CR is an ordinary character", "\r", 2, 1},
        {"CR then a letter", "\rx\r\n", 3, 4},
        {"0x1A ends line and input",
         "\x1A"
         "more",
         1, 1},
        {"only the first line is read", "\r\nsecond\r\n", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConsoleServices system;
        system.input = c.input;
        Console console(system);
        done(console.completionPause(kCompletionMessage));
        done(console.closeConsoleOutputOrFail());
        EXPECT_EQ(system.output, completedTranscript(c.prompts));
        // One write per text: the leading CR LF, the message, then CR LF and prompt
        // per prompt, and the owed CR LF at closing.
        EXPECT_EQ(system.writes, 2U + 2U * static_cast<std::size_t>(c.prompts) + 1U);
        std::size_t consumed = std::min(system.reads, c.input.size());
        EXPECT_EQ(consumed, c.bytesRead);
    }
}

TEST(CompletionPause, EndOfInputStaysSetAndDeliversNothing) {
    FakeConsoleServices system;
    Console console(system);
    EXPECT_EQ(done(console.readConsoleChar()), std::nullopt);
    const std::size_t reads = system.reads;
    EXPECT_EQ(done(console.readConsoleChar()), std::nullopt);
    // The input stays ended (nothing more is asked of the system) and so does
    // the line: a pause shows its prompt once.  A second prompt is refused, so
    // that a pause which would go on fails here instead of waiting.
    system.plan->rule = failingNth(Call::kConsoleWrite, 5, SysResult::full());
    done(console.completionPause(kCompletionMessage));
    done(console.closeConsoleOutputOrFail());
    EXPECT_EQ(system.reads, reads);
    EXPECT_EQ(system.output, completedTranscript(1));
}

TEST(CompletionPause, EndOfInputMetByTheReadAheadAfterACrIsNotAskedForAgain) {
    FakeConsoleServices system;
    system.input = "\r";
    Console console(system);
    done(console.completionPause(kCompletionMessage));
    // The CR, then the read-ahead meeting the end; the second prompt's read asks nothing.
    EXPECT_EQ(system.reads, 2U);
    EXPECT_EQ(done(console.readConsoleChar()), std::nullopt);
    EXPECT_EQ(system.reads, 2U);
    done(console.closeConsoleOutputOrFail());
    EXPECT_EQ(system.output, completedTranscript(2));
}

TEST(ConsoleLines, LineEndIsOwedUntilTheNextLineOrTheClosing) {
    FakeConsoleServices system;
    Console console(system);
    done(console.closeConsoleOutputOrFail());
    EXPECT_EQ(system.output, "");  // nothing owed at the start
    done(console.startConsoleLine());
    done(console.writeConsoleText("one"));
    console.endConsoleLine();
    EXPECT_EQ(system.output, "\r\none");
    done(console.startConsoleLine());
    done(console.writeConsoleText("two"));
    console.endConsoleLine();
    done(console.closeConsoleOutputOrFail());
    done(console.closeConsoleOutputOrFail());
    EXPECT_EQ(system.output, "\r\none\r\ntwo\r\n");
}

TEST(CompletionPause, FailuresOfTheConsoleNameTheUnitUser) {
    struct Case {
        const char* what;
        std::size_t failWrite;
        std::size_t failRead;
        SysResult refusal;
        testing::ReportedCause reported;
    };
    const Case cases[] = {
        {"short write of the message", 1, SIZE_MAX, SysResult::full(), cause::kDeviceFull},
        {"refused write of the first line end", 0, SIZE_MAX, SysResult::refused(SystemError::kInvalidHandle),
         cause::kInvalidHandle},
        {"refused write of the prompt", 3, SIZE_MAX, SysResult::refused(SystemError::kAccessDenied),
         cause::kAccessDenied},
        {"refused read", SIZE_MAX, 0, SysResult::refused(SystemError::kInvalidHandle), cause::kInvalidHandle},
        {"refused read after a CR", SIZE_MAX, 1, SysResult::refused(SystemError::kAccessDenied),
         cause::kAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConsoleServices system;
        system.input = "\rx\r\n";
        system.plan->rule = c.failWrite != SIZE_MAX ? failingNth(Call::kConsoleWrite, c.failWrite, c.refusal)
                                                    : failingNth(Call::kConsoleRead, c.failRead, c.refusal);
        Console console(system);
        const RunFailure failure = failureOf(console.completionPause(kCompletionMessage));
        EXPECT_EQ(testing::reportedCauseOf(failure), c.reported);
        EXPECT_EQ(failure.unitName(), "USER");
        EXPECT_EQ(failure.unitNumber(), 0);
        EXPECT_EQ(failure.site(),
                  c.failRead == SIZE_MAX ? testing::site::kConsoleWrite : testing::site::kConsoleRead);
    }
}

TEST(ConsoleLines, ARefusedOwedLineEndFailsOnlyTheClosingOfACompleteRun) {
    for (const bool completeRun : {true, false}) {
        SCOPED_TRACE(completeRun ? "complete run" : "after a failure report");
        FakeConsoleServices system;
        system.input = "\n";
        // CR LF, message, CR LF, prompt, then the owed CR LF
        system.plan->rule =
            failingNth(Call::kConsoleWrite, 4, SysResult::refused(SystemError::kInvalidHandle));
        Console console(system);
        done(console.completionPause(kCompletionMessage));
        if (completeRun) {
            const RunFailure failure = failureOf(console.closeConsoleOutputOrFail());
            EXPECT_EQ(testing::reportedCauseOf(failure), cause::kInvalidHandle);
            EXPECT_EQ(failure.unitName(), "USER");
        } else {
            console.closeConsoleOutput();
        }
        // Nothing is owed any more: the end of the run writes nothing more.
        console.closeConsoleOutput();
        done(console.closeConsoleOutputOrFail());
        EXPECT_EQ(system.writes, 5U);
    }
}

}  // namespace
}  // namespace secplot

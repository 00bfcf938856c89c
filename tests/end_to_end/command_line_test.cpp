// The command line of the built secplot binary.  No arguments, or a lone
// "--", is the run; every other argument list is answered before any file is
// opened or anything is read: the folder stays as it was and the program does
// not wait, even with standard input left open.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "end_to_end/expected_output.hpp"
#include "end_to_end/program_run.hpp"

namespace secplot::e2e {
namespace {

// The version and the year of the newest changelog entry; --version must show them.
constexpr std::string_view kProjectVersion = SECPLOT_PROJECT_VERSION;
constexpr std::string_view kReleaseYear = SECPLOT_RELEASE_YEAR;

// A run that has not ended by then is waiting for input (none is ever sent).
// Wine's start and end alone take seconds with standard input left open.
const std::chrono::milliseconds kAnswerTimeLimit{machineUnderTest() == Machine::kNative ? 5000 : 20000};

enum class Answer { Help, Version, Refusal };

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    Answer answer;
    std::string refused;  // the argument named in a refusal
    // Where the answer differs by design, the machine and that answer.
    std::optional<std::pair<Machine, Answer>> elsewhere{};
    Inapplicable notOnMachines{};
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// What the usage text must tell a new user; its wording is free.
void expectUsageText(const std::string& text) {
    // The usage line shows the run's lone "--", as the manual's synopsis does.
    EXPECT_TRUE(text.starts_with("Usage: secplot [--]\n")) << text;
    ASSERT_TRUE(text.ends_with("\n")) << text;
    EXPECT_FALSE(contains(text, "\r")) << "the usage text has ordinary line ends";
    // The program built for Windows speaks of Windows: NUL, /? and the manual beside it.
    const bool windows = machineUnderTest() == Machine::kWine;
    for (const std::string_view fact :
         {"GRAPH.TXT", "POINTS.TXT", "current folder", "Return", windows ? "NUL" : "/dev/null",
          windows ? "-h, --help, /?" : "-h, --help", "-V, --version", "0 after", "1 after", "2 for",
          windows ? "secplot.txt" : "man secplot"}) {
        EXPECT_TRUE(contains(text, fact)) << "the usage text does not mention \"" << fact << "\":\n" << text;
    }
}

void expectVersionText(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_TRUE(text.ends_with("\n")) << text;
    ASSERT_EQ(lines.size(), 5U) << text;
    EXPECT_EQ(lines[0], "secplot " + std::string(kProjectVersion));
    EXPECT_EQ(lines[1], "Copyright (C) " + std::string(kReleaseYear) + " The secplot developers.");
    EXPECT_TRUE(lines[2].starts_with("License MIT")) << lines[2];
    EXPECT_EQ(lines[3], "This is free software: you are free to change and redistribute it.");
    EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
}

std::string refusalText(std::string_view argument) {
    return "secplot: unrecognized argument '" + std::string(argument) + "'\nTry 'secplot --help'.\n";
}

RunResult answerIn(const ScratchFolder& folder, const std::vector<std::string>& arguments) {
    RunOptions options;
    options.arguments = arguments;
    options.standardInput = StandardStream::input("", true);
    options.timeLimit = kAnswerTimeLimit;
    return runProgram(folder, options);
}

// The older GRAPH.TXT alone, as the test left it: a run would have rewritten
// it and created POINTS.TXT beside it.
void expectFolderUntouched(const ScratchFolder& folder) {
    EXPECT_EQ(folder.names(), std::vector<std::string>{std::string(kGraphName)});
    EXPECT_EQ(folder.readFile(kGraphName), std::optional<std::string>(olderGraph()));
}

class CommandLine : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLine, IsAnsweredWithoutTouchingTheFolderOrWaiting) {
    const ArgumentCase& c = GetParam();
    if (const std::string reason = notOn(c.notOnMachines); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const Answer answer =
        c.elsewhere && c.elsewhere->first == machineUnderTest() ? c.elsewhere->second : c.answer;
    const ScratchFolder folder;
    folder.writeFile(kGraphName, olderGraph());

    const RunResult result = answerIn(folder, c.arguments);

    switch (answer) {
        case Answer::Help:
            expectEnded(result, 0);
            expectUsageText(result.standardOutput);
            break;
        case Answer::Version:
            expectEnded(result, 0);
            expectVersionText(result.standardOutput);
            break;
        case Answer::Refusal:
            expectEnded(result, 2, StandardError::kAny);
            EXPECT_EQ(result.standardOutput, "");
            EXPECT_EQ(result.standardError, refusalText(c.refused));
            break;
    }
    expectFolderUntouched(folder);
}

std::vector<ArgumentCase> argumentCases() {
    return {
        ArgumentCase{"LongHelp", {"--help"}, Answer::Help, ""},
        ArgumentCase{"ShortHelp", {"-h"}, Answer::Help, ""},
        ArgumentCase{"LongVersion", {"--version"}, Answer::Version, ""},
        ArgumentCase{"ShortVersion", {"-V"}, Answer::Version, ""},
        // The first argument decides; what follows it is not looked at.
        ArgumentCase{"HelpBeforeVersion", {"--help", "--version"}, Answer::Help, ""},
        ArgumentCase{"VersionBeforeAnUnknownOne", {"-V", "--bogus"}, Answer::Version, ""},
        ArgumentCase{"UnknownOneBeforeHelp", {"--bogus", "--help"}, Answer::Refusal, "--bogus"},
        ArgumentCase{"HelpAfterTheEndMark", {"--", "-h"}, Answer::Refusal, "-h"},
        ArgumentCase{"SecondEndMark", {"--", "--"}, Answer::Refusal, "--"},
        ArgumentCase{"FileName", {"GRAPH.TXT"}, Answer::Refusal, "GRAPH.TXT"},
        ArgumentCase{"EmptyArgument", {""}, Answer::Refusal, ""},
        ArgumentCase{"LoneDash", {"-"}, Answer::Refusal, "-"},
        ArgumentCase{"UnknownShortOption", {"-x"}, Answer::Refusal, "-x"},
        // Options are recognized only as written: no bundles, values, other
        // cases or abbreviations.
        ArgumentCase{"BundledShortOptions", {"-hV"}, Answer::Refusal, "-hV"},
        ArgumentCase{"HelpWithAValue", {"--help=all"}, Answer::Refusal, "--help=all"},
        ArgumentCase{"UpperCaseHelp", {"--HELP"}, Answer::Refusal, "--HELP"},
        ArgumentCase{"AbbreviatedVersion", {"--vers"}, Answer::Refusal, "--vers"},
        ArgumentCase{"LowerCaseShortVersion", {"-v"}, Answer::Refusal, "-v"},
        // Windows asks for help with /?; here it is a name like any other.
        ArgumentCase{"WindowsHelp", {"/?"}, Answer::Refusal, "/?", std::pair{Machine::kWine, Answer::Help}},
        ArgumentCase{
            "NonAsciiBytes",
            {"\xC3\xA9t\xC3\xA9"},
            Answer::Refusal,
            "\xC3\xA9t\xC3\xA9",
            {},
            {{Machine::kWine}, "Windows hands the program its arguments in the code page of the system"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, ::testing::ValuesIn(argumentCases()),
                         [](const ::testing::TestParamInfo<ArgumentCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CommandLineForms, ShortAndLongGiveTheSameText) {
    for (const auto& [shortForm, longForm] :
         std::vector<std::pair<std::string, std::string>>{{"-h", "--help"}, {"-V", "--version"}}) {
        const ScratchFolder folder;
        folder.writeFile(kGraphName, olderGraph());
        EXPECT_EQ(answerIn(folder, {shortForm}).standardOutput, answerIn(folder, {longForm}).standardOutput)
            << shortForm << " and " << longForm;
    }
}

// The text of an answer that cannot be written is a failure, not a success.
TEST(CommandLineForms, AnswerOnAFullDeviceEndsWithStatusOne) {
    for (const char* option : {"--help", "--version"}) {
        const ScratchFolder folder;
        folder.writeFile(kGraphName, olderGraph());
        RunOptions options;
        options.arguments = {option};
        options.standardOutput = StandardStream::file("/dev/full", O_WRONLY);
        options.standardInput = StandardStream::input("", true);
        options.timeLimit = kAnswerTimeLimit;

        const RunResult result = runProgram(folder, options);

        SCOPED_TRACE(option);
        expectEnded(result, 1);
        expectFolderUntouched(folder);
    }
}

// A lone "--" is the run itself, byte for byte.
TEST(CommandLineForms, LoneEndMarkIsTheRun) {
    const ScratchFolder folder;
    RunOptions options;
    options.arguments = {"--"};
    options.standardInput = StandardStream::input("\r\n");

    const RunResult result = runProgram(folder, options);

    expectEnded(result, 0);
    EXPECT_EQ(result.standardOutput, completedTranscript(1));
    EXPECT_EQ(bothFilesCompleteProblem(folder), "");
}

}  // namespace
}  // namespace secplot::e2e

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "plot/plot_run.hpp"
#include "secplot_version.hpp"
#include "system/services.hpp"

namespace {

using secplot::kStatusComplete;
using secplot::kStatusFailed;
constexpr int kStatusUsageError = 2;

constexpr std::size_t lengthOf(std::span<const std::string_view> parts) {
    std::size_t length = 0;
    for (const std::string_view part : parts) {
        length += part.size();
    }
    return length;
}

// Texts joined in a fixed buffer, so that each goes out in one write: no
// text of the program needs the heap.
template <std::size_t Capacity>
class TextBuffer {
public:
    // False, and nothing added, where the parts do not fit.
    constexpr bool add(std::span<const std::string_view> parts) {
        if (lengthOf(parts) > Capacity - length_) {
            return false;
        }
        for (const std::string_view part : parts) {
            for (const char c : part) {
                chars_[length_] = c;
                ++length_;
            }
        }
        return true;
    }
    [[nodiscard]] constexpr std::string_view text() const { return {chars_.data(), length_}; }

private:
    std::array<char, Capacity> chars_{};
    std::size_t length_ = 0;
};

// The parts joined when the program is built.
template <std::size_t Capacity>
constexpr TextBuffer<Capacity> joined(std::span<const std::string_view> parts) {
    TextBuffer<Capacity> text;
    (void)text.add(parts);
    return text;
}

// The usage text: what the program does, then how it is used, in the
// language of the system it is built for (Windows users ask for help with /?).
constexpr std::string_view kHelpHead =
    "Usage: secplot [--]\n"
    "  or:  secplot --help | --version\n"
    "Plots y = 1/cos(x - 1) as text, the same bytes on every machine.\n"
    "\n"
    "It writes two files into the current folder, rewriting them if they exist:\n"
    "  GRAPH.TXT   the plot, 25 lines of 80 characters\n"
    "  POINTS.TXT  the range and a table of the points\n"
    "then shows a closing message and waits for Return. With standard input\n";
#ifdef _WIN32
constexpr std::string_view kHelpUse =
    "from a file or NUL (secplot < NUL) it does not wait.\n"
    "\n"
    "  -h, --help, /?  show this text and end\n"
    "  -V, --version   show the version and the licence and end\n"
    "\n"
    "Exit status (%ERRORLEVEL%, or $LASTEXITCODE in PowerShell): 0 after a\n"
    "complete run, 1 after a failure report (in the console), 2 for an\n"
    "unrecognized argument.\n"
    "More in secplot.txt, the manual beside secplot.exe.\n";
constexpr bool kSlashQuestionIsHelp = true;
#else
constexpr std::string_view kHelpUse =
    "from a file or /dev/null it does not wait.\n"
    "\n"
    "  -h, --help     show this text and end\n"
    "  -V, --version  show the version and the licence and end\n"
    "\n"
    "Exit status: 0 after a complete run, 1 after a failure report (on\n"
    "standard output), 2 for an unrecognized argument.\n"
    "More in 'man secplot'.\n";
constexpr bool kSlashQuestionIsHelp = false;
#endif

constexpr std::array<std::string_view, 2> kHelpParts = {kHelpHead, kHelpUse};
constexpr auto kHelpText = joined<lengthOf(kHelpParts)>(kHelpParts);

// The usual form: version, copyright, licence, and the warranty the MIT licence disclaims.
constexpr std::array<std::string_view, 5> kVersionParts = {
    "secplot ", secplot::kVersion, "\nCopyright (C) ", secplot::kReleaseYear,
    " The secplot developers.\n"
    "License MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n"};
constexpr auto kVersionText = joined<lengthOf(kVersionParts)>(kVersionParts);

// Room for the refusal of the longest argument a system passes (Linux takes
// at most 128 KiB for one, Windows 32 KiB for the whole command line).
constexpr std::size_t kLongestArgument = std::size_t{128} * 1024;
constexpr std::string_view kRefusalHead = "secplot: unrecognized argument '";
constexpr std::string_view kRefusalTail = "'\nTry 'secplot --help'.\n";

enum class Request { kRun, kHelp, kVersion, kUnrecognized };

struct CommandLine {
    Request request = Request::kRun;
    std::string_view argument;  // the refused one
};

// The first argument other than a lone "--" decides.  After "--" nothing is
// an option, and the run takes no other arguments, so anything there is refused.
CommandLine readCommandLine(std::span<char* const> arguments) {
    bool optionsEnded = false;
    for (const char* text : arguments.subspan(arguments.empty() ? 0 : 1)) {
        const std::string_view argument = text;
        if (!optionsEnded) {
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
            if (argument == "--help" || argument == "-h" || (kSlashQuestionIsHelp && argument == "/?")) {
                return {Request::kHelp, {}};
            }
            if (argument == "--version" || argument == "-V") {
                return {Request::kVersion, {}};
            }
        }
        return {Request::kUnrecognized, argument};
    }
    return {};
}

// Answers everything but a run, before any file is touched.  The answers
// wait for a standard stream left non-blocking, as the run does.
int answer(const CommandLine& line, secplot::ConsoleServices& console) {
    switch (line.request) {
        case Request::kHelp:
            return console.writeOutput(kHelpText.text().data(), kHelpText.text().size()).ok()
                       ? kStatusComplete
                       : kStatusFailed;
        case Request::kVersion:
            return console.writeOutput(kVersionText.text().data(), kVersionText.text().size()).ok()
                       ? kStatusComplete
                       : kStatusFailed;
        case Request::kUnrecognized: {
            // One write, so that the line is not split by other output on the same stream.
            static constinit TextBuffer<kRefusalHead.size() + kLongestArgument + kRefusalTail.size()> refusal;
            const std::array<std::string_view, 3> parts = {kRefusalHead, line.argument, kRefusalTail};
            if (refusal.add(parts)) {
                (void)console.writeError(refusal.text().data(), refusal.text().size());
            } else {
                for (const std::string_view part : parts) {
                    (void)console.writeError(part.data(), part.size());
                }
            }
            return kStatusUsageError;
        }
        case Request::kRun:
            break;
    }
    return kStatusComplete;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace secplot;
    const CommandLine line = readCommandLine(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    if (line.request != Request::kRun) {
        return answer(line, systemConsoleServices());
    }
    if (!prepareStandardStreams()) {
        return kStatusFailed;
    }
    return runPlot(systemFileServices(), systemConsoleServices());
}

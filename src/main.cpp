#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "plot/plot_run.hpp"
#include "secplot_version.hpp"
#include "system/services.hpp"

namespace {

using secplot::kStatusComplete;
using secplot::kStatusFailed;
constexpr int kStatusUsageError = 2;

// The usage text: what the program does, then how it is used, in the
// language of the system it is built for (Windows users ask for help with /?).
constexpr std::string_view kHelpHead =
    "Usage: secplot [--help | --version]\n"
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

// The usual form: version, copyright, licence, and the warranty the MIT licence disclaims.
std::string versionText() {
    return "secplot " + std::string(secplot::kVersion) + "\n" + "Copyright (C) " +
           std::string(secplot::kReleaseYear) +
           " The secplot developers.\n"
           "License MIT <https://opensource.org/licenses/MIT>.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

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

bool writeAll(std::FILE* stream, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

// Answers everything but a run, before any file or standard stream is touched.
int answer(const CommandLine& line) {
    switch (line.request) {
        case Request::kHelp:
            return writeAll(stdout, std::string(kHelpHead) + std::string(kHelpUse)) ? kStatusComplete
                                                                                    : kStatusFailed;
        case Request::kVersion:
            return writeAll(stdout, versionText()) ? kStatusComplete : kStatusFailed;
        case Request::kUnrecognized:
            // One write, so that the line is not split by other output on the same stream.
            (void)writeAll(stderr, "secplot: unrecognized argument '" + std::string(line.argument) +
                                       "'\nTry 'secplot --help'.\n");
            return kStatusUsageError;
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
        return answer(line);
    }
    if (!prepareStandardStreams()) {
        return kStatusFailed;
    }
    return runPlot(systemFileServices(), systemConsoleServices());
}

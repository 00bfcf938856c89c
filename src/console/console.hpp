#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "failure/outcome.hpp"
#include "system/services.hpp"

namespace secplot {

inline constexpr std::string_view kConsoleUnitName = "USER";
inline constexpr std::string_view kCompletionMessage =
    "OK. NOW VIEW THE FILES \"GRAPH.TXT\" AND \"POINTS.TXT\"";
inline constexpr std::string_view kPausePrompt = "Please press <return> to continue.";

struct ConsoleOutput {
    bool atRecordStart = true;  // no console line is open
    bool lineEndOwed = false;   // a line was ended but its CR LF not yet written
};

struct ConsoleInput {
    bool endOfLine = false;
    bool endOfInput = false;  // never cleared once set
    // A byte read ahead after a CR that turned out not to start CR LF, or
    // the end of input met by that read-ahead.
    bool heldByte = false;
    bool heldEnd = false;
    unsigned char held = 0;
};

// The console: standard output and standard input, both under the unit name
// USER.  Every text is one unbuffered write; a line's CR LF is written late,
// when the next line starts or the console is closed.  A refused request is
// the console's failure, returned.
class Console {
public:
    explicit Console(ConsoleServices& services) : services_(services) {}

    Outcome<> startConsoleLine();
    Outcome<> writeConsoleText(std::string_view text);
    void endConsoleLine();
    // Writes an owed line end, and fails as any console write does, so that a
    // run that ends well has shown all its text.
    Outcome<> closeConsoleOutputOrFail();
    // The same at the end of a failed run, which reports nothing more:
    // failures are ignored.
    void closeConsoleOutput();

    // One character, or none at the end of a line or of the input.  CR LF,
    // a lone LF and 0x1A end the line; 0x1A and exhausted input also end
    // the input.
    Outcome<std::optional<char>> readConsoleChar();

    // Shows the message and prompts until Return (or the end of input).
    Outcome<> completionPause(std::string_view message);

private:
    Outcome<> write(std::string_view text);
    // Whether a byte came; false at the end of input.
    Outcome<bool> nextByte(unsigned char& byte);

    ConsoleServices& services_;
    ConsoleOutput output_;
    ConsoleInput input_;
};

}  // namespace secplot

/*
 * Sends console text straight to the services and reads input a byte at a time, with at most one
 * byte held back. A line is written by startConsoleLine, writeConsoleText and endConsoleLine in
 * that order; the last writes nothing and only records that a CR LF is owed. The next start or the
 * closing pays it. completionPause drives both directions and stops on the end-of-line flag that
 * readConsoleChar leaves behind.
 */
#include "console/console.hpp"

#include "failure/failure_kind.hpp"
#include "failure/run_failure.hpp"

namespace secplot {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfFileByte = 0x1A;
constexpr char kBlank = ' ';

}  // namespace

Outcome<> Console::write(std::string_view text) {
    const SysResult result = services_.writeOutput(text.data(), text.size());
    if (!result.ok()) {
        return RunFailure::onUnit(causeOfFailedRequest(result), kConsoleUnitName, 0, kSiteConsoleWrite);
    }
    return {};
}

Outcome<> Console::startConsoleLine() {
    // True for a new console as well, so the first line is preceded by a CR LF although none is
    // owed. The flags change only after the write succeeds.
    if (output_.atRecordStart) {
        if (const Outcome<> written = write(kLineEnd); written.failed()) {
            return written;
        }
        output_.atRecordStart = false;
        output_.lineEndOwed = false;
    }
    return {};
}

Outcome<> Console::writeConsoleText(std::string_view text) {
    if (const Outcome<> written = write(text); written.failed()) {
        return written;
    }
    output_.atRecordStart = false;
    return {};
}

void Console::endConsoleLine() {
    output_.lineEndOwed = true;
    output_.atRecordStart = true;
}

Outcome<> Console::closeConsoleOutputOrFail() {
    if (output_.lineEndOwed) {
        // Cleared before the write, so a second closing writes nothing, even if this write fails.
        output_.lineEndOwed = false;
        output_.atRecordStart = false;
        return write(kLineEnd);
    }
    return {};
}

void Console::closeConsoleOutput() { (void)closeConsoleOutputOrFail(); }

Outcome<bool> Console::nextByte(unsigned char& byte) {
    // The held byte was read before anything still waiting in the services, so it must be handed
    // out first.
    if (input_.heldByte) {
        input_.heldByte = false;
        byte = input_.held;
        return true;
    }
    if (input_.heldEnd) {
        return false;
    }
    bool got = false;
    const SysResult result = services_.readInput(byte, got);
    if (!result.ok()) {
        return RunFailure::onUnit(causeOfFailedRequest(result), kConsoleUnitName, 0, kSiteConsoleRead);
    }
    return got;
}

Outcome<std::optional<char>> Console::readConsoleChar() {
    // Returns with endOfLine still set from the call that met the end, which is what lets a later
    // completionPause stop after one prompt.
    if (input_.endOfInput) {
        return std::optional<char>{};
    }
    input_.endOfLine = false;
    unsigned char byte = 0;
    const Outcome<bool> got = nextByte(byte);
    if (got.failed()) {
        return got.failure();
    }
    if (!got.value()) {
        input_.endOfLine = true;
        input_.endOfInput = true;
        return std::optional<char>{};
    }
    // Only the next byte tells whether this CR ends the line. For CR CR LF the first call returns
    // a CR and holds the second; the next call takes the held CR, reads the LF and ends the line.
    if (byte == kCarriageReturn) {
        unsigned char following = 0;
        const Outcome<bool> gotFollowing = nextByte(following);
        if (gotFollowing.failed()) {
            return gotFollowing.failure();
        }
        if (gotFollowing.value()) {
            if (following == kLineFeed) {
                input_.endOfLine = true;
                return std::optional<char>{};
            }
            input_.heldByte = true;
            input_.held = following;
        } else {
            // Asking a terminal again would wait for a second end of input.
            input_.heldEnd = true;
        }
        return std::optional<char>{static_cast<char>(byte)};
    }
    // A POSIX terminal ends a line with a lone LF, a console elsewhere with
    // CR LF: both end the line.
    if (byte == kLineFeed) {
        input_.endOfLine = true;
        return std::optional<char>{};
    }
    if (byte == kEndOfFileByte) {
        input_.endOfLine = true;
        input_.endOfInput = true;
        return std::optional<char>{};
    }
    return std::optional<char>{static_cast<char>(byte)};
}

Outcome<> Console::completionPause(std::string_view message) {
    if (const Outcome<> shown =
            firstFailure([&] { return startConsoleLine(); }, [&] { return writeConsoleText(message); });
        shown.failed()) {
        return shown;
    }
    endConsoleLine();
    for (;;) {
        if (const Outcome<> prompted = firstFailure([&] { return startConsoleLine(); },
                                                    [&] { return writeConsoleText(kPausePrompt); });
            prompted.failed()) {
            return prompted;
        }
        const Outcome<std::optional<char>> typed = readConsoleChar();
        if (typed.failed()) {
            return typed.failure();
        }
        // Comes before the test below so that the last prompt's line end is owed on return too.
        endConsoleLine();
        // An empty result never equals the blank, so endOfLine decides then. Input "ab" and LF
        // shows three prompts: one before each character and one before the line end.
        if (typed.value() == kBlank || input_.endOfLine) {
            return {};
        }
    }
}

}  // namespace secplot

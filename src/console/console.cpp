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

void Console::write(std::string_view text) {
    const SysResult result = services_.writeOutput(text.data(), text.size());
    if (!result.ok) {
        throw RunFailure::onUnit(causeOfFailedRequest(result), kConsoleUnitName, 0, kSiteConsoleWrite);
    }
}

void Console::startConsoleLine() {
    if (output_.atRecordStart) {
        write(kLineEnd);
        output_.atRecordStart = false;
        output_.lineEndOwed = false;
    }
}

void Console::writeConsoleText(std::string_view text) {
    write(text);
    output_.atRecordStart = false;
}

void Console::endConsoleLine() {
    output_.lineEndOwed = true;
    output_.atRecordStart = true;
}

void Console::closeConsoleOutputOrFail() {
    if (output_.lineEndOwed) {
        output_.lineEndOwed = false;
        output_.atRecordStart = false;
        write(kLineEnd);
    }
}

void Console::closeConsoleOutput() noexcept {
    if (output_.lineEndOwed) {
        output_.lineEndOwed = false;
        output_.atRecordStart = false;
        (void)services_.writeOutput(kLineEnd.data(), kLineEnd.size());
    }
}

bool Console::nextByte(unsigned char& byte) {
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
    if (!result.ok) {
        throw RunFailure::onUnit(causeOfFailedRequest(result), kConsoleUnitName, 0, kSiteConsoleRead);
    }
    return got;
}

std::optional<char> Console::readConsoleChar() {
    if (input_.endOfInput) {
        return std::nullopt;
    }
    input_.endOfLine = false;
    unsigned char byte = 0;
    if (!nextByte(byte)) {
        input_.endOfLine = true;
        input_.endOfInput = true;
        return std::nullopt;
    }
    if (byte == kCarriageReturn) {
        unsigned char following = 0;
        if (nextByte(following)) {
            if (following == kLineFeed) {
                input_.endOfLine = true;
                return std::nullopt;
            }
            input_.heldByte = true;
            input_.held = following;
        } else {
            // Asking a terminal again would wait for a second end of input.
            input_.heldEnd = true;
        }
        return static_cast<char>(byte);
    }
    // A POSIX terminal ends a line with a lone LF, a console elsewhere with
    // CR LF: both end the line.
    if (byte == kLineFeed) {
        input_.endOfLine = true;
        return std::nullopt;
    }
    if (byte == kEndOfFileByte) {
        input_.endOfLine = true;
        input_.endOfInput = true;
        return std::nullopt;
    }
    return static_cast<char>(byte);
}

void Console::completionPause(std::string_view message) {
    startConsoleLine();
    writeConsoleText(message);
    endConsoleLine();
    for (;;) {
        startConsoleLine();
        writeConsoleText(kPausePrompt);
        const std::optional<char> typed = readConsoleChar();
        endConsoleLine();
        if (typed == kBlank || input_.endOfLine) {
            return;
        }
    }
}

}  // namespace secplot

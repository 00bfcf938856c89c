// libFuzzer target: the completion pause with arbitrary bytes on standard
// input.  The pause must end, write nothing but the message, the prompts and
// their line ends, and show one more prompt for each character delivered
// before the end of the line, the blank that ends it, or the end of the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "support/expected_run.hpp"
#include "support/fake_services.hpp"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "console_fuzz: %s\n", what);
        std::abort();
    }
}

// What the pause should do with these input bytes, worked out from the bytes
// alone: a line ends at CR LF, a lone LF or 0x1A; a lone CR is a character.
struct ExpectedPause {
    std::size_t delivered = 0;  // characters delivered before the end, the ending blank not counted
    std::size_t consumed = 0;   // bytes taken from the input
    bool inputEnded = false;    // exhausted, or ended by 0x1A
};

ExpectedPause expectedPause(std::string_view input) {
    ExpectedPause expected;
    for (std::size_t at = 0; at < input.size(); ++at) {
        const char byte = input[at];
        const bool crLf = byte == '\r' && at + 1 < input.size() && input[at + 1] == '\n';
        if (crLf || byte == '\n' || byte == '\x1A' || byte == ' ') {
            expected.consumed = at + (crLf ? 2 : 1);
            expected.inputEnded = byte == '\x1A';
            return expected;
        }
        ++expected.delivered;
    }
    expected.consumed = input.size();
    expected.inputEnded = true;
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace secplot;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const ExpectedPause expected = expectedPause(input);

    testing::FakeConsoleServices system;
    system.input = input;
    Console console(system);
    require(!console.completionPause(kCompletionMessage).failed(), "the pause failed");

    const int prompts = 1 + static_cast<int>(expected.delivered);
    require(system.output == testing::pauseTranscript(prompts),
            "the output is not the message and 1 + delivered prompts");
    // Each read call takes one byte while there is one.
    require(std::min(system.reads, input.size()) == expected.consumed,
            "bytes read past the end of the pause");
    // Once the input has ended a further read asks the system nothing.
    const std::size_t readsBefore = system.reads;
    const Outcome<std::optional<char>> after = console.readConsoleChar();
    require(!after.failed(), "a read after the pause failed");
    require(!after.value().has_value() || !expected.inputEnded, "a character after the end of input");
    require((system.reads == readsBefore) == expected.inputEnded, "end of input set wrongly");

    require(!console.closeConsoleOutputOrFail().failed(), "the closing failed");
    require(system.output == testing::completedTranscript(prompts),
            "closing did not write exactly the owed line end");
    return 0;
}

#include "support/expected_run.hpp"

namespace secplot::testing {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

std::string rule() { return " " + std::string(19, '-'); }

}  // namespace

std::string pauseTranscript(int prompts) {
    std::string text(kLineEnd);
    text += kMessageText;
    for (int i = 0; i < prompts; ++i) {
        text += kLineEnd;
        text += kPromptText;
    }
    return text;
}

std::string completedTranscript(int prompts) { return pauseTranscript(prompts) + std::string(kLineEnd); }

const std::vector<MarkerRow>& markerRows() {
    static const std::vector<MarkerRow> rows = {
        {1, {{40, 40}}},
        {2, {{41, 41}, {65, 65}}},
        {3, {{42, 42}, {63, 64}}},
        {4, {{43, 44}, {62, 62}}},
        {5, {{45, 46}, {59, 61}}},
        {6, {{47, 51}, {54, 58}}},
        {19, {{7, 18}}},
        {20, {{5, 6}, {19, 21}}},
        {21, {{3, 4}, {22, 22}}},
        {22, {{2, 2}, {23, 24}}},
        {23, {{1, 1}, {25, 25}}},
        {24, {{80, 80}}},
        {25, {{26, 26}, {79, 79}}},
    };
    return rows;
}

std::string expectedGraph() {
    std::vector<std::string> rows(kRows, std::string(kColumns, ' '));
    for (const MarkerRow& entry : markerRows()) {
        for (const MarkerRun& run : entry.runs) {
            for (int column = run.first; column <= run.last; ++column) {
                rows.at(entry.row - 1).at(column - 1) = '*';
            }
        }
    }
    return fileOf(rows);
}

std::vector<std::string> pointsHead() {
    return {"  ",
            " Xmin=   -3.14",
            " Xmax=    3.14",
            " Ymin=   -2.00",
            " Ymax=    2.00",
            "  ",
            rule(),
            " |    X   |    Y   |",
            rule()};
}

std::string pointsFoot() { return rule(); }

const std::vector<int>& listedColumns() {
    static const std::vector<int> columns = [] {
        std::vector<int> listed;
        for (const MarkerRun run :
             {MarkerRun{1, 26}, MarkerRun{40, 51}, MarkerRun{54, 66}, MarkerRun{79, 80}}) {
            for (int column = run.first; column <= run.last; ++column) {
                listed.push_back(column);
            }
        }
        return listed;
    }();
    return columns;
}

const std::vector<ExampleRow>& exampleRows() {
    static const std::vector<ExampleRow> rows = {
        {1, " |  -3.06 |  -1.65 |"},  {10, " |  -2.36 |  -1.02 |"}, {26, " |  -1.10 |  -1.98 |"},
        {40, " |    .00 |   1.85 |"}, {41, " |    .08 |   1.65 |"}, {51, " |    .86 |   1.01 |"},
        {54, " |   1.10 |   1.00 |"}, {66, " |   2.04 |   1.98 |"}, {79, " |   3.06 |  -2.12 |"},
        {80, " |   3.14 |  -1.86 |"},
    };
    return rows;
}

std::string fileOf(const std::vector<std::string>& records) {
    std::string file;
    for (const std::string& record : records) {
        file += record;
        file += kLineEnd;
    }
    return file;
}

}  // namespace secplot::testing

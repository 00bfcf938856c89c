#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "plot/single.hpp"

namespace secplot {

class OutputFiles;

struct RecordElement {
    enum class Type : std::uint8_t { kBlank, kText, kField };

    Type type = Type::kBlank;
    std::string_view text;  // kText
    Single value;           // kField
    int width = 0;
    int decimals = 0;
};

// A line built of blanks, literal texts and fixed-point fields, in order.
// Holds at most kMaxElements; the texts must outlive the record.
class FormattedRecord {
public:
    static constexpr std::size_t kMaxElements = 12;

    FormattedRecord& blank();
    FormattedRecord& text(std::string_view text);
    FormattedRecord& field(Single value, int width, int decimals);

    [[nodiscard]] std::span<const RecordElement> elements() const { return {elements_.data(), count_}; }

private:
    FormattedRecord& add(const RecordElement& element);

    std::array<RecordElement, kMaxElements> elements_{};
    std::size_t count_ = 0;
};

// One formatted record as one line of the unit's file.
void writeFormatted(OutputFiles& files, std::int16_t unit, const FormattedRecord& record);

// A text-item statement: each record begins with one blank and takes at most
// 79 characters of text; a longer item goes on in a new record.
class TextItemStatement {
public:
    static constexpr std::uint16_t kColumns = 79;

    explicit TextItemStatement(OutputFiles& files) : files_(files) {}

    void beginTextItems(std::int16_t unit);
    void putTextItem(std::string_view item);
    void endTextItems();

private:
    OutputFiles& files_;
    std::uint16_t columnsLeft_ = kColumns;
};

}  // namespace secplot

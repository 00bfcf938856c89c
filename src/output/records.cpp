/*
 * Turns record descriptions into calls on OutputFiles, where beginOutput opens a statement and
 * endRecord closes each line. A FormattedRecord only collects elements, and writeFormatted later
 * replays them in order as one line. A TextItemStatement writes at once and carries its remaining
 * columns from one item to the next, so begin, put and end must be called in that order.
 */
#include "output/records.hpp"

#include <algorithm>
#include <cassert>

#include "output/fixed_field.hpp"
#include "output/output_files.hpp"

namespace secplot {

FormattedRecord& FormattedRecord::add(const RecordElement& element) {
    assert(count_ < kMaxElements);
    // Where NDEBUG removes the assert, this test still keeps a thirteenth element from being
    // written past the array; it is dropped.
    if (count_ < kMaxElements) {
        elements_[count_++] = element;
    }
    return *this;
}

FormattedRecord& FormattedRecord::blank() { return add({RecordElement::Type::kBlank, {}, {}, 0, 0}); }

FormattedRecord& FormattedRecord::text(std::string_view text) {
    return add({RecordElement::Type::kText, text, {}, 0, 0});
}

FormattedRecord& FormattedRecord::field(Single value, int width, int decimals) {
    return add({RecordElement::Type::kField, {}, value, width, decimals});
}

void writeFormatted(OutputFiles& files, std::int16_t unit, const FormattedRecord& record) {
    files.beginOutput(unit);
    for (const RecordElement& element : record.elements()) {
        switch (element.type) {
            case RecordElement::Type::kBlank:
                files.appendBlanks(1);
                break;
            case RecordElement::Type::kText:
                files.appendText(element.text);
                break;
            case RecordElement::Type::kField:
                files.appendText(formatFixed(element.value, element.width, element.decimals).text());
                break;
        }
    }
    files.endRecord();
}

void TextItemStatement::beginTextItems(std::int16_t unit) {
    files_.beginOutput(unit);
    files_.appendBlanks(1);
    columnsLeft_ = kColumns;
}

void TextItemStatement::putTextItem(std::string_view item) {
    while (!item.empty()) {
        // The break waits until more text arrives, so an item of exactly 79 characters leaves no
        // blank record behind it. An item of 100 is split into 79 and 21, leaving 58 columns.
        if (columnsLeft_ == 0) {
            files_.endRecord();
            files_.appendBlanks(1);
            columnsLeft_ = kColumns;
        }
        const std::size_t take = std::min<std::size_t>(item.size(), columnsLeft_);
        files_.appendText(item.substr(0, take));
        item.remove_prefix(take);
        columnsLeft_ = static_cast<std::uint16_t>(columnsLeft_ - take);
    }
}

void TextItemStatement::endTextItems() { files_.endRecord(); }

}  // namespace secplot

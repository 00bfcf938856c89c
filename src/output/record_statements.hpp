#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "numeric/fixed_field.hpp"
#include "numeric/single.hpp"

namespace secplot {

// The output statements that make records: formatted records (blanks, texts
// and fixed-point fields) and text-item records.  They write to any sink.

// Where records go: the file layer (OutputFiles) or a RecordStore.
template <class Sink>
concept RecordSink = requires(Sink& sink, std::int16_t number, std::string_view text, std::size_t count) {
    sink.beginOutput(number);
    sink.appendText(text);
    sink.appendBlanks(count);
    sink.endRecord();
};

struct RecordElement {
    enum class Type : std::uint8_t { kBlank, kText, kField };

    Type type = Type::kBlank;
    std::string_view text;  // kText
    Single value;           // kField
    int width = 0;
    int decimals = 0;
};

// A line built of blanks, literal texts and fixed-point fields, in order.
// Holds at most kMaxElements (one more throws std::out_of_range, which makes
// the plan a build error); the texts must outlive the record.
class FormattedRecord {
public:
    static constexpr std::size_t kMaxElements = 12;

    constexpr FormattedRecord& blank() { return add({RecordElement::Type::kBlank, {}, {}, 0, 0}); }
    constexpr FormattedRecord& text(std::string_view text) {
        return add({RecordElement::Type::kText, text, {}, 0, 0});
    }
    constexpr FormattedRecord& field(Single value, int width, int decimals) {
        return add({RecordElement::Type::kField, {}, value, width, decimals});
    }

    [[nodiscard]] constexpr std::span<const RecordElement> elements() const {
        return {elements_.data(), count_};
    }

private:
    constexpr FormattedRecord& add(const RecordElement& element) {
        elements_.at(count_) = element;
        ++count_;
        return *this;
    }

    std::array<RecordElement, kMaxElements> elements_{};
    std::size_t count_ = 0;
};

// One formatted record as one line of the unit's file.
template <RecordSink Sink>
constexpr void writeFormatted(Sink& sink, std::int16_t number, const FormattedRecord& record) {
    sink.beginOutput(number);
    for (const RecordElement& element : record.elements()) {
        switch (element.type) {
            case RecordElement::Type::kBlank:
                sink.appendBlanks(1);
                break;
            case RecordElement::Type::kText:
                sink.appendText(element.text);
                break;
            case RecordElement::Type::kField:
                sink.appendText(formatFixed(element.value, element.width, element.decimals).text());
                break;
        }
    }
    sink.endRecord();
}

// A text-item statement: each record begins with one blank and takes at most
// 79 characters of text; a longer item goes on in a new record.
template <RecordSink Sink>
class TextItemStatement {
public:
    static constexpr std::uint16_t kColumns = 79;

    constexpr explicit TextItemStatement(Sink& sink) : sink_(sink) {}

    constexpr void beginTextItems(std::int16_t number) {
        sink_.beginOutput(number);
        sink_.appendBlanks(1);
        columnsLeft_ = kColumns;
    }

    constexpr void putTextItem(std::string_view item) {
        while (!item.empty()) {
            if (columnsLeft_ == 0) {
                sink_.endRecord();
                sink_.appendBlanks(1);
                columnsLeft_ = kColumns;
            }
            const std::size_t take = std::min<std::size_t>(item.size(), columnsLeft_);
            sink_.appendText(item.substr(0, take));
            item.remove_prefix(take);
            columnsLeft_ = static_cast<std::uint16_t>(columnsLeft_ - take);
        }
    }

    constexpr void endTextItems() { sink_.endRecord(); }

private:
    Sink& sink_;
    std::uint16_t columnsLeft_ = kColumns;
};

}  // namespace secplot

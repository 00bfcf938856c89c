#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "failure/outcome.hpp"
#include "failure/run_failure.hpp"
#include "numeric/fixed_field.hpp"
#include "numeric/single.hpp"

namespace secplot {

// The output statements that make records: formatted records (blanks, texts
// and fixed-point fields) and text-item records.  They write to any sink and
// hand up the first failure of its operations.

// Where records go: the file layer (OutputFiles) or a RecordStore.
template <class Sink>
concept RecordSink = requires(Sink& sink, std::int16_t number, std::string_view text, std::size_t count) {
    { sink.beginOutput(number) } -> std::same_as<Outcome<>>;
    { sink.appendText(text) } -> std::same_as<Outcome<>>;
    { sink.appendBlanks(count) } -> std::same_as<Outcome<>>;
    { sink.endRecord() } -> std::same_as<Outcome<>>;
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
// Holds at most kMaxElements: one more is dropped and makes writeFormatted
// fail (a build error in the plan); the texts must outlive the record.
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
    // An element was refused for want of room.
    [[nodiscard]] constexpr bool overflowed() const { return overflowed_; }

private:
    constexpr FormattedRecord& add(const RecordElement& element) {
        if (count_ == kMaxElements) {
            overflowed_ = true;
            return *this;
        }
        elements_[count_] = element;
        ++count_;
        return *this;
    }

    std::array<RecordElement, kMaxElements> elements_{};
    std::size_t count_ = 0;
    bool overflowed_ = false;
};

// One formatted record as one line of the unit's file.
template <RecordSink Sink>
constexpr Outcome<> writeFormatted(Sink& sink, std::int16_t number, const FormattedRecord& record) {
    if (record.overflowed()) {
        return RunFailure::withoutUnit(kNoRoom, kSiteRecordRoom);
    }
    if (const Outcome<> begun = sink.beginOutput(number); begun.failed()) {
        return begun;
    }
    for (const RecordElement& element : record.elements()) {
        Outcome<> appended;
        switch (element.type) {
            case RecordElement::Type::kBlank:
                appended = sink.appendBlanks(1);
                break;
            case RecordElement::Type::kText:
                appended = sink.appendText(element.text);
                break;
            case RecordElement::Type::kField:
                appended =
                    sink.appendText(formatFixed(element.value, element.width, element.decimals).text());
                break;
        }
        if (appended.failed()) {
            return appended;
        }
    }
    return sink.endRecord();
}

// A text-item statement: each record begins with one blank and takes at most
// 79 characters of text; a longer item goes on in a new record.
template <RecordSink Sink>
class TextItemStatement {
public:
    static constexpr std::uint16_t kColumns = 79;

    constexpr explicit TextItemStatement(Sink& sink) : sink_(sink) {}

    constexpr Outcome<> beginTextItems(std::int16_t number) {
        columnsLeft_ = kColumns;
        return firstFailure([&] { return sink_.beginOutput(number); }, [&] { return sink_.appendBlanks(1); });
    }

    constexpr Outcome<> putTextItem(std::string_view item) {
        while (!item.empty()) {
            if (columnsLeft_ == 0) {
                columnsLeft_ = kColumns;
                if (const Outcome<> next = firstFailure([&] { return sink_.endRecord(); },
                                                        [&] { return sink_.appendBlanks(1); });
                    next.failed()) {
                    return next;
                }
            }
            const std::size_t take = std::min<std::size_t>(item.size(), columnsLeft_);
            if (const Outcome<> appended = sink_.appendText({item.data(), take}); appended.failed()) {
                return appended;
            }
            item.remove_prefix(take);
            columnsLeft_ = static_cast<std::uint16_t>(columnsLeft_ - take);
        }
        return {};
    }

    constexpr Outcome<> endTextItems() { return sink_.endRecord(); }

private:
    Sink& sink_;
    std::uint16_t columnsLeft_ = kColumns;
};

}  // namespace secplot

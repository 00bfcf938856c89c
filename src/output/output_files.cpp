#include "output/output_files.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <optional>

#include "failure/failure_kind.hpp"
#include "failure/run_failure.hpp"

namespace secplot {
namespace {

constexpr std::array<char, 2> kLineEnd = {'\r', '\n'};

std::string_view trimTrailingBlanks(std::string_view name) {
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    return name;
}

}  // namespace

FileUnit* UnitTable::find(std::int16_t number) const {
    for (FileUnit* unit = first_; unit != nullptr; unit = unit->next) {
        if (unit->number == number) {
            return unit;
        }
    }
    return nullptr;
}

void UnitTable::insert(FileUnit* unit) {
    // At the end, so that the end-of-run closing goes in the order of opening.
    FileUnit** link = &first_;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    unit->next = nullptr;
    *link = unit;
}

void UnitTable::remove(FileUnit* unit) {
    for (FileUnit** link = &first_; *link != nullptr; link = &(*link)->next) {
        if (*link == unit) {
            *link = unit->next;
            unit->next = nullptr;
            return;
        }
    }
}

OutputFiles::~OutputFiles() {
    while (FileUnit* unit = units_.first()) {
        units_.remove(unit);
        // The derived part is already destroyed here: units are released the base way.
        OutputFiles::releaseUnit(unit);
    }
}

FileUnit* OutputFiles::allocateUnit() {
    for (std::size_t i = 0; i < kUnitSlots; ++i) {
        if (!slotTaken_[i]) {
            slotTaken_[i] = true;
            slots_[i] = FileUnit{};
            return &slots_[i];
        }
    }
    return new (std::nothrow) FileUnit{};
}

void OutputFiles::releaseUnit(FileUnit* unit) {
    for (std::size_t i = 0; i < kUnitSlots; ++i) {
        if (unit == &slots_[i]) {
            slotTaken_[i] = false;
            return;
        }
    }
    delete unit;
}

void OutputFiles::fail(FileUnit& unit, SysResult result, std::uint16_t site) {
    const FailureCause cause = causeOf(result);
    unit.failureKind = cause.kind;
    unit.failureCode = cause.code;
    throw RunFailure::onUnit(cause.kind, cause.code, unit.nameText(), unit.number, site);
}

bool OutputFiles::fileExists(std::string_view name) {
    name = name.substr(0, std::min(name.find(' '), kProbeNameLength));
    for (const FileUnit* unit = units_.first(); unit != nullptr; unit = unit->next) {
        if (unit->nameText() == name) {
            return true;
        }
    }
    std::array<char, kProbeNameLength + 1> probe{};
    std::copy(name.begin(), name.end(), probe.begin());
    for (const FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
        FileHandle handle = -1;
        if (services_.open(probe.data(), access, handle).ok) {
            const SysResult closed = services_.close(handle);
            if (!closed.ok) {
                const FailureCause cause = causeOf(closed);
                throw RunFailure::onUnit(cause.kind, cause.code, name, 0, kSiteProbe);
            }
            return true;
        }
    }
    return false;
}

void OutputFiles::openWithFallbacks(FileUnit& unit) {
    SysResult result;
    for (const FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
        result = services_.open(unit.name.data(), access, unit.handle);
        if (result.ok) {
            unit.handleOpen = true;
            unit.readOnly = access == FileAccess::kReadOnly;
            return;
        }
    }
    fail(unit, result, kSiteOpen);
}

void OutputFiles::openUnit(std::int16_t unit, std::string_view name, bool existing) {
    closeUnit(unit);
    name = trimTrailingBlanks(name);
    assert(name.size() <= kMaxNameLength);
    name = name.substr(0, kMaxNameLength);

    FileUnit* fresh = allocateUnit();
    if (fresh == nullptr) {
        throw RunFailure::withoutUnit(2001, "no room in heap ", kSiteStorage);
    }
    fresh->number = unit;
    std::copy(name.begin(), name.end(), fresh->name.begin());
    fresh->nameLength = name.size();
    try {
        if (existing) {
            openWithFallbacks(*fresh);
            fresh->direction = Direction::kReading;
        } else {
            // The creation's handle is kept: reopening would be refused for
            // writing when the new file's permissions allow reading only.
            const SysResult made = services_.create(fresh->name.data(), fresh->handle);
            if (!made.ok) {
                fail(*fresh, made, kSiteCreate);
            }
            fresh->handleOpen = true;
            fresh->direction = Direction::kWriting;
        }
    } catch (...) {
        releaseUnit(fresh);
        throw;
    }
    units_.insert(fresh);
}

void OutputFiles::beginOutput(std::int16_t unit) {
    FileUnit* target = units_.find(unit);
    assert(target != nullptr);
    if (target == nullptr) {
        throw RunFailure::onUnit(FailureKind::kFileNotOpen,
                                 causeOf(SysResult::refused(SystemError::kInvalidHandle)).code, "", unit,
                                 kSiteNotConnected);
    }
    selected_ = target;
    target->failureKind = FailureKind::kNone;
    target->failureCode = 0;
    record_.fill = 0;
    if (target->direction == Direction::kReading) {
        // The first output on a file opened as existing empties it.
        target->direction = Direction::kWriting;
        cutAtPosition(*target, false);
    }
}

void OutputFiles::appendText(std::string_view text) {
    assert(selected_ != nullptr);
    while (!text.empty()) {
        if (record_.fill == kRecordCapacity) {
            // A record longer than the buffer goes on in further pieces.
            handPiece(*selected_, record_.chars.data(), kRecordCapacity);
            record_.fill = 0;
        }
        const std::size_t room = kRecordCapacity - record_.fill;
        const std::size_t take = std::min(room, text.size());
        std::memcpy(record_.chars.data() + record_.fill, text.data(), take);
        record_.fill = static_cast<std::uint16_t>(record_.fill + take);
        text.remove_prefix(take);
    }
}

void OutputFiles::appendBlanks(std::size_t count) {
    static constexpr std::string_view kBlanks = "                ";
    while (count > 0) {
        const std::size_t take = std::min(count, kBlanks.size());
        appendText(kBlanks.substr(0, take));
        count -= take;
    }
}

void OutputFiles::endRecord() {
    assert(selected_ != nullptr);
    FileUnit& unit = *selected_;
    if (unit.atRecordStart && record_.fill == 0) {
        // An empty record is written as one blank.
        record_.chars[0] = ' ';
        record_.fill = 1;
    }
    endRecordOn(unit);
}

void OutputFiles::writeRecords(std::int16_t unit, const RecordSequence& records) {
    if (records.size() == 0) {
        return;
    }
    // Once is enough: a second beginOutput on the same unit after a complete
    // record changes nothing.
    beginOutput(unit);
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string_view text = records[i];
        if (text.size() > kRecordCapacity) {
            appendText(text);
            endRecord();
            continue;
        }
        // A record that fits the record buffer reaches the unit as the one
        // piece it would have been handed as from there.
        FileUnit& target = *selected_;
        if (text.empty() && target.atRecordStart) {
            text = " ";
        }
        if (!text.empty()) {
            handPiece(target, text.data(), text.size());
        }
        // endRecordOn's line end, written out: calling it costs the run about
        // 500 instructions, a tenth of what it spends here.
        handPiece(target, kLineEnd.data(), kLineEnd.size());
        target.atRecordStart = true;
    }
}

void OutputFiles::endRecordOn(FileUnit& unit) {
    if (selected_ == &unit && record_.fill > 0) {
        const std::uint16_t count = record_.fill;
        record_.fill = 0;
        handPiece(unit, record_.chars.data(), count);
    }
    handPiece(unit, kLineEnd.data(), kLineEnd.size());
    unit.atRecordStart = true;
}

void OutputFiles::handPiece(FileUnit& unit, const char* data, std::size_t count) {
    if (unit.fill + count > kUnitBufferSize) {
        passBuffer(unit);
    }
    std::memcpy(unit.buffer.data() + unit.fill, data, count);
    unit.fill = static_cast<std::uint16_t>(unit.fill + count);
    unit.atRecordStart = false;
}

SysResult OutputFiles::writeBuffer(FileUnit& unit) {
    if (unit.fill == 0) {
        return SysResult::success();
    }
    SysResult result = services_.write(unit.handle, unit.buffer.data(), unit.fill);
    if (result.ok) {
        unit.bytesPassed += unit.fill;
    }
    // Passed or refused, the bytes leave the buffer: they are never retried.
    unit.fill = 0;
    if (!result.ok && !result.deviceFull && unit.readOnly && result.error == SystemError::kInvalidHandle) {
        // Writing where only reading was granted is a refusal of access.
        result.error = SystemError::kAccessDenied;
    }
    return result;
}

void OutputFiles::passBuffer(FileUnit& unit) {
    const SysResult result = writeBuffer(unit);
    if (!result.ok) {
        fail(unit, result, kSiteWrite);
    }
}

void OutputFiles::cutAtPosition(FileUnit& unit, bool reportCut) {
    std::optional<std::uint64_t> offset;
    const SysResult where = services_.position(unit.handle, offset);
    if (!where.ok) {
        fail(unit, where, kSitePosition);
    }
    // Where the system cannot tell the position, this run's bytes end after
    // those the unit passed: a file is never cut where nobody said it ends.
    const SysResult cut = services_.cut(unit.handle, offset.value_or(unit.bytesPassed));
    if (!cut.ok && reportCut) {
        fail(unit, cut, kSiteCut);
    }
}

void OutputFiles::closeUnit(std::int16_t unit) {
    FileUnit* target = units_.find(unit);
    if (target == nullptr) {
        return;
    }
    const bool writing = target->direction == Direction::kWriting;
    if (writing && !target->atRecordStart) {
        endRecordOn(*target);
    }
    passBuffer(*target);
    if (writing) {
        // Nothing of an older, longer file may remain after this run's bytes.
        cutAtPosition(*target, true);
    }
    target->handleOpen = false;
    const SysResult closed = services_.close(target->handle);
    if (!closed.ok) {
        fail(*target, closed, kSiteClose);
    }
    disconnect(target);
}

void OutputFiles::disconnect(FileUnit* unit) {
    units_.remove(unit);
    if (selected_ == unit) {
        selected_ = nullptr;
    }
    releaseUnit(unit);
}

void OutputFiles::closeAllUnits() noexcept {
    while (FileUnit* unit = units_.first()) {
        const bool writing = unit->direction == Direction::kWriting;
        if (unit->handleOpen) {
            if (unit->failureKind == FailureKind::kNone && writing && !unit->atRecordStart) {
                // Only the line end: the characters still in the record buffer are lost.
                if (unit->fill + kLineEnd.size() > kUnitBufferSize) {
                    (void)writeBuffer(*unit);
                }
                std::memcpy(unit->buffer.data() + unit->fill, kLineEnd.data(), kLineEnd.size());
                unit->fill = static_cast<std::uint16_t>(unit->fill + kLineEnd.size());
            }
            (void)writeBuffer(*unit);
            if (writing) {
                std::optional<std::uint64_t> offset;
                if (services_.position(unit->handle, offset).ok) {
                    (void)services_.cut(unit->handle, offset.value_or(unit->bytesPassed));
                }
            }
            (void)services_.close(unit->handle);
        }
        disconnect(unit);
    }
    record_.fill = 0;
}

}  // namespace secplot

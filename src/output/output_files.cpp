#include "output/output_files.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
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

FileUnit* OutputFiles::takeSlot() {
    for (std::size_t i = 0; i < slotCount_; ++i) {
        if (!slotTaken_[i]) {
            slotTaken_[i] = true;
            slots_[i] = FileUnit{};
            return &slots_[i];
        }
    }
    return nullptr;
}

void OutputFiles::freeSlot(const FileUnit* unit) {
    for (std::size_t i = 0; i < slotCount_; ++i) {
        if (unit == &slots_[i]) {
            slotTaken_[i] = false;
            return;
        }
    }
}

void OutputFiles::fail(FileUnit& unit, SysResult result, std::uint16_t site) {
    const FailureCause cause = causeOfFailedRequest(result);
    unit.failureKind = cause.kind;
    throw RunFailure::onUnit(cause, unit.nameText(), unit.number, site);
}

void OutputFiles::failIfRefused(FileUnit& unit, SysResult result, std::uint16_t site) {
    if (!result.ok) {
        fail(unit, result, site);
    }
}

bool OutputFiles::fileExists(std::string_view name, std::int16_t preparing) {
    name = name.substr(0, std::min(name.find(' '), kProbeNameLength));
    for (const FileUnit* unit = units_.first(); unit != nullptr; unit = unit->next) {
        if (unit->nameText() == name) {
            return true;
        }
    }
    std::array<char, kProbeNameLength + 1> probe{};
    std::copy(name.begin(), name.end(), probe.begin());
    for (const FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
        bool found = false;
        const SysResult closed = services_.probe(probe.data(), access, found);
        if (!closed.ok) {
            throw RunFailure::onUnit(causeOfFailedRequest(closed), name, preparing, kSiteProbe);
        }
        if (found) {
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
            return;
        }
    }
    fail(unit, result, kSiteOpen);
}

void OutputFiles::refuseFileInUse(FileUnit& unit, std::uint16_t site) {
    FileIdentity output;
    SysResult result = services_.identify(unit.handle, unit.identity);
    if (result.ok) {
        result = services_.identifyStandardOutput(output);
    }
    bool inUse = result.ok && unit.identity.sameRegularFile(output);
    for (const FileUnit* other = units_.first(); result.ok && !inUse && other != nullptr;
         other = other->next) {
        inUse = unit.identity.sameRegularFile(other->identity);
    }
    if (inUse) {
        // Writing the file through two handles would mix the two contents.
        result = SysResult::refused(SystemError::kAccessDenied);
    }
    if (!result.ok) {
        // Nothing has reached the file: it is as the opening found it.
        unit.handleOpen = false;
        (void)services_.close(unit.handle);
        fail(unit, result, site);
    }
}

void OutputFiles::openUnit(std::int16_t number, std::string_view name, bool existing) {
    closeUnit(number);
    name = trimTrailingBlanks(name);
    if (name.size() > kMaxUnitName) {
        throw RunFailure::onUnit(causeOfFailedRequest(SysResult::refused(SystemError::kPathNotFound)),
                                 name.substr(0, kMaxUnitName), number, kSiteOpen);
    }

    FileUnit* fresh = takeSlot();
    if (fresh == nullptr) {
        raiseFailureWithoutUnit(kNoRoomForUnit, kSiteStorage);
    }
    fresh->number = number;
    std::copy(name.begin(), name.end(), fresh->name.begin());
    fresh->nameLength = name.size();
    try {
        std::uint16_t site = kSiteOpen;
        if (!existing) {
            // The creation's handle is kept: reopening would be refused for
            // writing when the new file's permissions allow reading only.
            const SysResult created = services_.create(fresh->name.data(), fresh->handle);
            if (created.ok) {
                fresh->handleOpen = true;
                fresh->state = UnitState::kWriting;
                site = kSiteCreate;
            } else if (!created.alreadyExists) {
                fail(*fresh, created, kSiteCreate);
            }
        }
        if (!fresh->handleOpen) {
            // Found, or there after all (the test was refused, or the file
            // came since): it keeps its content until the first output.
            openWithFallbacks(*fresh);
            fresh->state = UnitState::kUntouched;
        }
        refuseFileInUse(*fresh, site);
    } catch (...) {
        freeSlot(fresh);
        throw;
    }
    units_.insert(fresh);
}

void OutputFiles::beginOutput(std::int16_t number) {
    FileUnit* target = units_.find(number);
    if (target == nullptr) {
        throw RunFailure::onUnit(kUnitNotConnected, "", number, kSiteNotConnected);
    }
    selected_ = target;
    target->failureKind = FailureKind::kNone;
    record_.fill = 0;
    if (target->state == UnitState::kUntouched) {
        // The first output on a file opened as existing empties it; a
        // refused cut leaves its length and is no failure.  Until its
        // position is known the file stays untouched, and no closing cuts it.
        SysResult cut;
        failIfRefused(*target, cutAfterThisRunsBytes(*target, cut), kSitePosition);
        target->state = UnitState::kWriting;
    }
}

void OutputFiles::appendText(std::string_view text) {
    assert(selected_ != nullptr);
    while (!text.empty()) {
        if (record_.fill == kRecordCapacity) {
            // A record longer than the buffer goes on in further pieces.
            record_.fill = 0;
            failIfRefused(*selected_, addToUnitBuffer(*selected_, {record_.chars.data(), kRecordCapacity}),
                          kSiteWrite);
        }
        const std::size_t take = std::min(kRecordCapacity - record_.fill, text.size());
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
    failIfRefused(unit, finishRecord(unit, takeRecord(unit)), kSiteWrite);
}

void OutputFiles::writeRecords(std::int16_t number, const FinishedRecords& records) {
    if (records.size() == 0) {
        return;
    }
    // Once is enough: a second beginOutput on the same unit after a complete
    // record changes nothing.
    beginOutput(number);
    FileUnit& target = *selected_;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view text = records[i];
        if (text.size() > kRecordCapacity) {
            appendText(text);
            endRecord();
        } else {
            // A record that fits the record buffer reaches the unit as the
            // one piece it would be handed on as from there.
            failIfRefused(target, finishRecord(target, text), kSiteWrite);
        }
    }
}

std::string_view OutputFiles::takeRecord(const FileUnit& unit) {
    if (selected_ != &unit) {
        return {};
    }
    const std::uint16_t count = record_.fill;
    record_.fill = 0;
    return {record_.chars.data(), count};
}

inline SysResult OutputFiles::finishRecord(FileUnit& unit, std::string_view rest) {
    if (rest.empty() && unit.atRecordStart) {
        rest = " ";
    }
    if (unit.fill + rest.size() + kLineEnd.size() <= kUnitBufferSize) {
        // Both pieces fit: the buffer is not passed between them.  (An empty
        // rest may have no data pointer at all, which memcpy must not see.)
        const auto at = unit.buffer.begin() + unit.fill;
        std::copy(kLineEnd.begin(), kLineEnd.end(), std::copy(rest.begin(), rest.end(), at));
        unit.fill = static_cast<std::uint16_t>(unit.fill + rest.size() + kLineEnd.size());
        unit.atRecordStart = true;
        return SysResult::success();
    }
    if (!rest.empty()) {
        if (const SysResult added = addToUnitBuffer(unit, rest); !added.ok) {
            return added;
        }
    }
    const SysResult ended = addToUnitBuffer(unit, {kLineEnd.data(), kLineEnd.size()});
    if (ended.ok) {
        unit.atRecordStart = true;
    }
    return ended;
}

inline SysResult OutputFiles::addToUnitBuffer(FileUnit& unit, std::string_view piece) {
    assert(piece.size() <= kUnitBufferSize);
    if (unit.fill + piece.size() > kUnitBufferSize) {
        if (const SysResult passed = passBufferToSystem(unit); !passed.ok) {
            return passed;
        }
    }
    std::memcpy(unit.buffer.data() + unit.fill, piece.data(), piece.size());
    unit.fill = static_cast<std::uint16_t>(unit.fill + piece.size());
    unit.atRecordStart = false;
    return SysResult::success();
}

SysResult OutputFiles::passBufferToSystem(FileUnit& unit) {
    if (unit.fill == 0) {
        return SysResult::success();
    }
    std::size_t taken = 0;
    const SysResult result = services_.write(unit.handle, unit.buffer.data(), unit.fill, taken);
    // Also of a write that ended short: the cut after an unknown position keeps them.
    unit.bytesPassed += taken;
    // Passed or refused, the bytes leave the buffer: they are never retried.
    unit.fill = 0;
    return result;
}

inline SysResult OutputFiles::cutAfterThisRunsBytes(FileUnit& unit, SysResult& cut) {
    std::optional<std::uint64_t> offset;
    if (const SysResult where = services_.position(unit.handle, offset); !where.ok) {
        return where;
    }
    // Where the system cannot tell the position, this run's bytes end after
    // those the unit passed: a file is never cut where nobody said it ends.
    cut = services_.cut(unit.handle, offset.value_or(unit.bytesPassed));
    return SysResult::success();
}

void OutputFiles::closeUnit(std::int16_t number) {
    FileUnit* target = units_.find(number);
    if (target == nullptr) {
        return;
    }
    if (target->state == UnitState::kWriting) {
        if (!target->atRecordStart) {
            failIfRefused(*target, finishRecord(*target, takeRecord(*target)), kSiteWrite);
        }
        failIfRefused(*target, passBufferToSystem(*target), kSiteWrite);
        // Nothing of an older, longer file may remain after this run's bytes.
        SysResult cut;
        failIfRefused(*target, cutAfterThisRunsBytes(*target, cut), kSitePosition);
        failIfRefused(*target, cut, kSiteCut);
    }
    // The handle is released by the close whatever it answers, so the
    // end-of-run closing must not close it again after a refusal here.
    target->handleOpen = false;
    failIfRefused(*target, services_.close(target->handle), kSiteClose);
    disconnect(target);
}

void OutputFiles::disconnect(FileUnit* unit) {
    units_.remove(unit);
    if (selected_ == unit) {
        selected_ = nullptr;
    }
    freeSlot(unit);
}

void OutputFiles::closeAllUnits() noexcept {
    while (FileUnit* unit = units_.first()) {
        if (unit->handleOpen) {
            if (unit->state == UnitState::kWriting) {
                if (unit->failureKind == FailureKind::kNone && !unit->atRecordStart) {
                    // Only the line end: the characters still in the record buffer are lost.
                    (void)finishRecord(*unit, {});
                }
                (void)passBufferToSystem(*unit);
                SysResult cut;
                (void)cutAfterThisRunsBytes(*unit, cut);
            }
            (void)services_.close(unit->handle);
        }
        disconnect(unit);
    }
    record_.fill = 0;
}

}  // namespace secplot

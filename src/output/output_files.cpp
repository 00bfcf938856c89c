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
constexpr std::array<FileAccess, 3> kFallbacks = {FileAccess::kReadWrite, FileAccess::kWriteOnly,
                                                  FileAccess::kReadOnly};

std::string_view trimTrailingBlanks(std::string_view name) {
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    return name;
}

// At most the first `count` characters.
std::string_view leading(std::string_view text, std::size_t count) {
    return {text.data(), std::min(count, text.size())};
}

}  // namespace

std::size_t UnitTable::find(std::int16_t number) const {
    std::size_t index = 0;
    while (index < count_ && units_[index].number != number) {
        ++index;
    }
    return index;
}

FileUnit* UnitTable::next() {
    if (count_ == capacity_) {
        return nullptr;
    }
    units_[count_] = FileUnit{};
    return &units_[count_];
}

void UnitTable::disconnect(std::size_t index) {
    // At most one unit moves: the end-of-run closing goes in the order of opening.
    std::move(units_.begin() + static_cast<std::ptrdiff_t>(index + 1),
              units_.begin() + static_cast<std::ptrdiff_t>(count_),
              units_.begin() + static_cast<std::ptrdiff_t>(index));
    --count_;
}

RunFailure OutputFiles::failed(FileUnit& unit, SysResult result, FailureSite site) {
    const FailureCause cause = causeOfFailedRequest(result);
    unit.failureKind = cause.kind;
    return RunFailure::onUnit(cause, unit.nameText(), unit.number, site);
}

Outcome<> OutputFiles::checked(FileUnit& unit, SysResult result, FailureSite site) {
    if (!result.ok()) {
        return failed(unit, result, site);
    }
    return {};
}

Outcome<bool> OutputFiles::fileExists(std::string_view name, std::int16_t preparing) {
    name = leading(name, std::min(name.find(' '), kProbeNameLength));
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (units_[i].nameText() == name) {
            return true;
        }
    }
    std::array<char, kProbeNameLength + 1> probe{};
    std::copy(name.begin(), name.end(), probe.begin());
    for (const FileAccess access : kFallbacks) {
        bool found = false;
        const SysResult closed = services_.probe(probe.data(), access, found);
        if (!closed.ok()) {
            return RunFailure::onUnit(causeOfFailedRequest(closed), name, preparing, kSiteProbe);
        }
        if (found) {
            return true;
        }
    }
    return false;
}

SysResult OutputFiles::openWithFallbacks(FileUnit& unit) {
    SysResult result;
    for (const FileAccess access : kFallbacks) {
        result = services_.open(unit.name.data(), access, unit.handle);
        if (result.ok()) {
            break;
        }
    }
    return result;
}

SysResult OutputFiles::refuseFileInUse(FileUnit& unit) {
    FileIdentity output;
    SysResult result = services_.identify(unit.handle, unit.identity);
    if (result.ok()) {
        result = services_.identifyStandardOutput(output);
    }
    bool inUse = result.ok() && unit.identity.sameRegularFile(output);
    for (std::size_t i = 0; result.ok() && !inUse && i < units_.size(); ++i) {
        inUse = unit.identity.sameRegularFile(units_[i].identity);
    }
    // Writing the file through two handles would mix the two contents.
    return inUse ? SysResult::refused(SystemError::kAccessDenied) : result;
}

Outcome<> OutputFiles::openUnit(std::int16_t number, std::string_view name, bool existing) {
    if (const Outcome<> closed = closeUnit(number); closed.failed()) {
        return closed;
    }
    name = trimTrailingBlanks(name);
    if (name.size() > kMaxUnitName) {
        return RunFailure::onUnit(causeOfFailedRequest(SysResult::refused(SystemError::kPathNotFound)),
                                  leading(name, kMaxUnitName), number, kSiteOpen);
    }

    FileUnit* const fresh = units_.next();
    if (fresh == nullptr) {
        return RunFailure::withoutUnit(kNoRoom, kSiteStorage);
    }
    fresh->number = number;
    std::copy(name.begin(), name.end(), fresh->name.begin());
    fresh->nameLength = name.size();
    FailureSite site = kSiteOpen;
    SysResult opened = SysResult::existing();
    if (!existing) {
        // The creation's handle is kept: reopening would be refused for
        // writing when the new file's permissions allow reading only.
        opened = services_.create(fresh->name.data(), fresh->handle);
        if (opened.ok()) {
            fresh->state = UnitState::kWriting;
            site = kSiteCreate;
        } else if (opened.state() != SysResult::State::kExists) {
            return failed(*fresh, opened, kSiteCreate);
        }
    }
    if (!opened.ok()) {
        // Found, or there after all (the test was refused, or the file came
        // since): it keeps its content until the first output.
        if (opened = openWithFallbacks(*fresh); !opened.ok()) {
            return failed(*fresh, opened, kSiteOpen);
        }
    }
    if (const SysResult free = refuseFileInUse(*fresh); !free.ok()) {
        // Nothing has reached the file: it is as the opening found it.
        (void)services_.close(fresh->handle);
        return failed(*fresh, free, site);
    }
    units_.connectNext();
    return {};
}

Outcome<> OutputFiles::beginOutput(std::int16_t number) {
    const std::size_t index = units_.find(number);
    if (index == units_.size()) {
        return RunFailure::onUnit(kUnitNotConnected, "", number, kSiteNotConnected);
    }
    FileUnit& target = units_[index];
    selected_ = index;
    target.failureKind = FailureKind::kNone;
    record_.fill = 0;
    if (target.state == UnitState::kUntouched) {
        // The first output on a file opened as existing empties it; a
        // refused cut leaves its length and is no failure.  Until its
        // position is known the file stays untouched, and no closing cuts it.
        SysResult cut;
        if (const SysResult where = cutAfterThisRunsBytes(target, cut); !where.ok()) {
            return failed(target, where, kSitePosition);
        }
        target.state = UnitState::kWriting;
    }
    return {};
}

Outcome<> OutputFiles::appendText(std::string_view text) {
    assert(selected_.has_value() && *selected_ < units_.size());
    FileUnit& unit = units_[*selected_];
    while (!text.empty()) {
        if (record_.fill == kRecordCapacity) {
            // A record longer than the buffer goes on in further pieces.
            record_.fill = 0;
            if (const SysResult added = addToUnitBuffer(unit, {record_.chars.data(), kRecordCapacity});
                !added.ok()) {
                return failed(unit, added, kSiteWrite);
            }
        }
        const std::size_t take = std::min(kRecordCapacity - record_.fill, text.size());
        std::memcpy(record_.chars.data() + record_.fill, text.data(), take);
        record_.fill = static_cast<std::uint16_t>(record_.fill + take);
        text.remove_prefix(take);
    }
    return {};
}

Outcome<> OutputFiles::appendBlanks(std::size_t count) {
    static constexpr std::string_view kBlanks = "                ";
    while (count > 0) {
        const std::size_t take = std::min(count, kBlanks.size());
        if (const Outcome<> appended = appendText(leading(kBlanks, take)); appended.failed()) {
            return appended;
        }
        count -= take;
    }
    return {};
}

Outcome<> OutputFiles::endRecord() {
    assert(selected_.has_value() && *selected_ < units_.size());
    FileUnit& unit = units_[*selected_];
    return checked(unit, finishRecord(unit, takeRecord(*selected_)), kSiteWrite);
}

Outcome<> OutputFiles::writeRecords(std::int16_t number, const FinishedRecords& records) {
    if (records.size() == 0) {
        return {};
    }
    // Once is enough: a second beginOutput on the same unit after a complete
    // record changes nothing.
    if (const Outcome<> begun = beginOutput(number); begun.failed()) {
        return begun;
    }
    FileUnit& target = units_[*selected_];
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view text = records[i];
        if (text.size() > kRecordCapacity) {
            if (const Outcome<> appended = appendText(text); appended.failed()) {
                return appended;
            }
            if (const Outcome<> ended = endRecord(); ended.failed()) {
                return ended;
            }
        } else if (const SysResult finished = finishRecord(target, text); !finished.ok()) {
            // A record that fits the record buffer reaches the unit as the
            // one piece it would be handed on as from there.
            return failed(target, finished, kSiteWrite);
        }
    }
    return {};
}

std::string_view OutputFiles::takeRecord(std::size_t index) {
    if (selected_ != index) {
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
        if (const SysResult added = addToUnitBuffer(unit, rest); !added.ok()) {
            return added;
        }
    }
    const SysResult ended = addToUnitBuffer(unit, {kLineEnd.data(), kLineEnd.size()});
    if (ended.ok()) {
        unit.atRecordStart = true;
    }
    return ended;
}

inline SysResult OutputFiles::addToUnitBuffer(FileUnit& unit, std::string_view piece) {
    assert(piece.size() <= kUnitBufferSize);
    if (unit.fill + piece.size() > kUnitBufferSize) {
        if (const SysResult passed = passBufferToSystem(unit); !passed.ok()) {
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
    if (const SysResult where = services_.position(unit.handle, offset); !where.ok()) {
        return where;
    }
    // Where the system cannot tell the position, this run's bytes end after
    // those the unit passed: a file is never cut where nobody said it ends.
    cut = services_.cut(unit.handle, offset.value_or(unit.bytesPassed));
    return SysResult::success();
}

Outcome<> OutputFiles::closeUnit(std::int16_t number) {
    const std::size_t index = units_.find(number);
    if (index == units_.size()) {
        return {};
    }
    FileUnit& target = units_[index];
    if (target.state == UnitState::kWriting) {
        if (!target.atRecordStart) {
            if (const SysResult ended = finishRecord(target, takeRecord(index)); !ended.ok()) {
                return failed(target, ended, kSiteWrite);
            }
        }
        if (const SysResult passed = passBufferToSystem(target); !passed.ok()) {
            return failed(target, passed, kSiteWrite);
        }
        // Nothing of an older, longer file may remain after this run's bytes.
        SysResult cut;
        if (const SysResult where = cutAfterThisRunsBytes(target, cut); !where.ok()) {
            return failed(target, where, kSitePosition);
        }
        if (!cut.ok()) {
            return failed(target, cut, kSiteCut);
        }
    }
    // The close releases the handle whatever it answers: nothing is left for
    // the end-of-run closing to do with the unit.
    const SysResult closed = services_.close(target.handle);
    const Outcome<> outcome = checked(target, closed, kSiteClose);
    disconnect(index);
    return outcome;
}

void OutputFiles::disconnect(std::size_t index) {
    units_.disconnect(index);
    if (selected_ == index) {
        selected_.reset();
    } else if (selected_ > index) {
        --*selected_;
    }
}

void OutputFiles::closeAllUnits() {
    while (units_.size() > 0) {
        FileUnit& unit = units_[0];
        if (unit.state == UnitState::kWriting) {
            if (unit.failureKind == FailureKind::kNone && !unit.atRecordStart) {
                // Only the line end: the characters still in the record buffer are lost.
                (void)finishRecord(unit, {});
            }
            (void)passBufferToSystem(unit);
            SysResult cut;
            (void)cutAfterThisRunsBytes(unit, cut);
        }
        (void)services_.close(unit.handle);
        disconnect(0);
    }
    record_.fill = 0;
}

}  // namespace secplot

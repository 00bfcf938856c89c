#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "failure/failure_kind.hpp"
#include "failure/outcome.hpp"
#include "failure/run_failure.hpp"
#include "output/finished_records.hpp"
#include "system/services.hpp"

namespace secplot {

inline constexpr std::size_t kRecordCapacity = 128;
inline constexpr std::size_t kUnitBufferSize = 512;
// The existence test looks at the name up to its first blank and at most this long.
inline constexpr std::size_t kProbeNameLength = 31;
// The run connects GRAPH.TXT and POINTS.TXT, and never more units at once.
inline constexpr std::size_t kUnitSlots = 2;

// kUntouched: opened as existing, and no output statement has reached it
// yet, so the file is as it was; kWriting: created, or written by this run.
enum class UnitState : std::uint8_t { kUntouched, kWriting };

// One connected file, from openUnit to its closing.
struct FileUnit {
    std::int16_t number = 0;
    std::array<char, kMaxUnitName + 1> name{};  // NUL-terminated for the system
    std::size_t nameLength = 0;
    FileHandle handle = 0;
    // Which file the handle is, to tell one file under two names.
    FileIdentity identity;
    UnitState state = UnitState::kUntouched;
    bool atRecordStart = true;
    std::array<char, kUnitBufferSize> buffer{};
    std::uint16_t fill = 0;
    // Bytes the system took since the file was created or emptied.
    std::uint64_t bytesPassed = 0;
    // Set when a request on this file failed: its partial record gets no line end.
    FailureKind failureKind = FailureKind::kNone;

    [[nodiscard]] std::string_view nameText() const { return {name.data(), nameLength}; }
};

// The connected units in the order they were opened, found by number; a
// number names at most one file.  Every unit here has its handle open.
class UnitTable {
public:
    explicit UnitTable(std::size_t capacity) : capacity_(std::min(capacity, kUnitSlots)) {}

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] FileUnit& operator[](std::size_t index) { return units_[index]; }
    // The index of the unit of that number, or size() when none has it.
    [[nodiscard]] std::size_t find(std::int16_t number) const;
    // The place after the last unit, emptied, for a unit being opened; null
    // when the table is full.  It counts as connected only once connected.
    [[nodiscard]] FileUnit* next();
    void connectNext() { ++count_; }
    // Removes the unit at `index`; the later ones move up, keeping their order.
    void disconnect(std::size_t index);

private:
    std::array<FileUnit, kUnitSlots> units_{};
    std::size_t count_ = 0;
    std::size_t capacity_;
};

// The one record under construction, shared by every output statement.
struct RecordBuffer {
    std::array<char, kRecordCapacity> chars{};
    std::uint16_t fill = 0;
};

// The file layer: units, their 512-byte buffers and the record operations.
// An operation that fails records the failure on its unit and returns it.
// Bytes reach the system only when a piece does not fit a unit's buffer, at
// closeUnit and at closeAllUnits.
class OutputFiles {
public:
    // unitSlots: how many units may be connected at once, at most kUnitSlots
    // (a larger number gives kUnitSlots); a test may take fewer.
    explicit OutputFiles(FileServices& services, std::size_t unitSlots = kUnitSlots)
        : services_(services), units_(unitSlots) {}
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    ~OutputFiles() = default;

    // `preparing`: the unit whose file is tested, named by a failure.
    Outcome<bool> fileExists(std::string_view name, std::int16_t preparing);
    // existing (the existence test's answer): open the file that is there;
    // otherwise create it, or open it after all if it turns out to be there.
    // A regular file that is standard output or a connected unit's file is
    // refused as access denied, before anything reaches it.  It fails without
    // a unit when every slot is taken, and before any request when the name is
    // longer than kMaxUnitName, as the system fails a name it cannot take.
    Outcome<> openUnit(std::int16_t number, std::string_view name, bool existing);
    // Fails on the unit when it is not connected.
    Outcome<> beginOutput(std::int16_t number);
    Outcome<> appendText(std::string_view text);
    Outcome<> appendBlanks(std::size_t count);
    Outcome<> endRecord();
    // Whole records in order: the same as beginOutput, appendText(record),
    // endRecord for each.
    Outcome<> writeRecords(std::int16_t number, const FinishedRecords& records);
    Outcome<> closeUnit(std::int16_t number);
    // The end-of-run closing: completes every unit still connected and
    // ignores whatever fails.
    void closeAllUnits();

private:
    static RunFailure failed(FileUnit& unit, SysResult result, FailureSite site);
    static Outcome<> checked(FileUnit& unit, SysResult result, FailureSite site);
    [[nodiscard]] SysResult openWithFallbacks(FileUnit& unit);
    // Refused as access denied when the unit's file is standard output or the
    // file of a connected unit.
    [[nodiscard]] SysResult refuseFileInUse(FileUnit& unit);
    // The two record rules; each returns the first refusal.  addToUnitBuffer:
    // a piece of at most 512 bytes goes into the unit's buffer, which is
    // passed to the system first when the piece does not fit.  finishRecord:
    // the record's remaining characters, one blank for an empty record, then
    // the line end.
    [[nodiscard]] SysResult addToUnitBuffer(FileUnit& unit, std::string_view piece);
    [[nodiscard]] SysResult finishRecord(FileUnit& unit, std::string_view rest);
    // The characters of the record under construction, if it is this unit's.
    std::string_view takeRecord(std::size_t index);
    [[nodiscard]] SysResult passBufferToSystem(FileUnit& unit);
    // Cuts the file after this run's bytes; the cut's own refusal is `cut`.
    [[nodiscard]] SysResult cutAfterThisRunsBytes(FileUnit& unit, SysResult& cut);
    void disconnect(std::size_t index);

    FileServices& services_;
    UnitTable units_;
    RecordBuffer record_;
    // The index of the unit the output statement in progress writes to;
    // none before the first and after that unit's closing.
    std::optional<std::size_t> selected_;
};

}  // namespace secplot

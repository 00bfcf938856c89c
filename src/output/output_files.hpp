#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure/failure_kind.hpp"
#include "output/finished_records.hpp"
#include "system/services.hpp"

namespace secplot {

inline constexpr std::size_t kRecordCapacity = 128;
inline constexpr std::size_t kUnitBufferSize = 512;
inline constexpr std::size_t kMaxNameLength = 127;
// The existence test looks at the name up to its first blank and at most this long.
inline constexpr std::size_t kProbeNameLength = 31;

enum class Direction : std::uint8_t { kReading, kWriting };

// One connected file.  Allocated by openUnit, released by closing.
struct FileUnit {
    std::int16_t number = 0;
    std::array<char, kMaxNameLength + 1> name{};  // NUL-terminated for the system
    std::size_t nameLength = 0;
    FileHandle handle = -1;
    bool handleOpen = false;
    bool readOnly = false;  // only the read-only opening was granted
    Direction direction = Direction::kReading;
    bool atRecordStart = true;
    std::array<char, kUnitBufferSize> buffer{};
    std::uint16_t fill = 0;
    FailureKind failureKind = FailureKind::kNone;
    std::uint16_t failureCode = 0;
    FileUnit* next = nullptr;

    [[nodiscard]] std::string_view nameText() const { return {name.data(), nameLength}; }
};

// The connected units, found by number; a number names at most one file.
class UnitTable {
public:
    [[nodiscard]] FileUnit* find(std::int16_t number) const;
    [[nodiscard]] FileUnit* first() const { return first_; }
    void insert(FileUnit* unit);
    void remove(FileUnit* unit);

private:
    FileUnit* first_ = nullptr;
};

// The one record under construction, shared by every output statement.
struct RecordBuffer {
    std::array<char, kRecordCapacity> chars{};
    std::uint16_t fill = 0;
};

// The file layer: units, their 512-byte buffers and the record operations.
// No operation returns an error: a failure is recorded on the unit and thrown
// as RunFailure.  Bytes reach the system only when a piece does not fit a
// unit's buffer, at closeUnit and at closeAllUnits.
class OutputFiles {
public:
    explicit OutputFiles(FileServices& services) : services_(services) {}
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    virtual ~OutputFiles();

    bool fileExists(std::string_view name);
    // existing: open the file that is there; otherwise create it.
    void openUnit(std::int16_t unit, std::string_view name, bool existing);
    void beginOutput(std::int16_t unit);
    void appendText(std::string_view text);
    void appendBlanks(std::size_t count);
    void endRecord();
    // Whole records in order: the same as beginOutput, appendText(record),
    // endRecord for each.
    void writeRecords(std::int16_t unit, const RecordSequence& records);
    void closeUnit(std::int16_t unit);
    // The end-of-run closing: completes every unit still connected and
    // ignores whatever fails.
    void closeAllUnits() noexcept;

    [[nodiscard]] const FileUnit* findUnit(std::int16_t unit) const { return units_.find(unit); }

protected:
    // Seams for the exhaustion of storage.
    virtual FileUnit* allocateUnit();
    virtual void releaseUnit(FileUnit* unit);

private:
    [[noreturn]] static void fail(FileUnit& unit, SysResult result, std::uint16_t site);
    void openWithFallbacks(FileUnit& unit);
    void handPiece(FileUnit& unit, const char* data, std::size_t count);
    void passBuffer(FileUnit& unit);
    SysResult writeBuffer(FileUnit& unit);
    void cutAtPosition(FileUnit& unit, bool reportCut);
    void endRecordOn(FileUnit& unit);
    void disconnect(FileUnit* unit);

    // Storage for the first units, so that the run's two take no allocation
    // and release from the heap.  Further units take the heap.
    static constexpr std::size_t kUnitSlots = 2;

    FileServices& services_;
    std::array<FileUnit, kUnitSlots> slots_{};
    std::array<bool, kUnitSlots> slotTaken_{};
    UnitTable units_;
    RecordBuffer record_;
    FileUnit* selected_ = nullptr;
};

}  // namespace secplot

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The thin layer over the operating system's file and standard-stream
// services.  One implementation per system (posix_services.cpp,
// windows_services.cpp); tests substitute their own.

namespace secplot {

// The numbering that the failure codes of refused requests are built from.
// Each system layer maps its own errors onto it; an error with no fitting
// number is kNone.
enum class SystemError : std::uint16_t {
    kNone = 0,
    kInvalidFunction = 1,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kMemoryBlocksDestroyed = 7,
    kNotEnoughMemory = 8,
    kInvalidMemoryBlock = 9,
    kInvalidEnvironment = 10,
    kInvalidFormat = 11,
    kInvalidAccess = 12,
    kInvalidData = 13,
    kReserved = 14,
    kInvalidDrive = 15,
    kCurrentDirectory = 16,
    kNotSameDevice = 17,
    kNoMoreFiles = 18,
};

// The outcome of one request: done, refused with the system's error, not
// completed for lack of room (a write, or a creation or cut), or a creation
// refused because a file of that name is there.  One state and its error
// number; whole results compare equal.
class [[nodiscard]] SysResult {
public:
    enum class State : std::uint8_t { kDone, kRefused, kFull, kExists };

    constexpr SysResult() = default;

    static constexpr SysResult success() { return {}; }
    static constexpr SysResult refused(SystemError error) { return {State::kRefused, error}; }
    static constexpr SysResult full() { return {State::kFull, SystemError::kNone}; }
    // Where it is reported at all, a file in the way is a refusal of access.
    static constexpr SysResult existing() { return {State::kExists, SystemError::kAccessDenied}; }

    [[nodiscard]] constexpr bool ok() const { return state_ == State::kDone; }
    [[nodiscard]] constexpr State state() const { return state_; }
    // The error number the failure codes are built from; kNone when done or full.
    [[nodiscard]] constexpr SystemError error() const { return error_; }

    friend constexpr bool operator==(SysResult, SysResult) = default;

private:
    constexpr SysResult(State state, SystemError error) : state_(state), error_(error) {}

    State state_ = State::kDone;
    SystemError error_ = SystemError::kNone;
};

using FileHandle = std::intptr_t;

enum class FileAccess : std::uint8_t { kReadWrite, kWriteOnly, kReadOnly };

// Which file an open handle is: two handles of one regular file (two names
// by a link, or standard output redirected to it) have the same identity.
// Device and file number on POSIX, volume serial and file id on Windows.
// Where one side's volume is not known (a serial of 0: a handle that will not
// tell its volume, or a volume that has no serial), equal file numbers are
// no proof on their own: the file's times, read with each identity, must
// agree as well (the file layer looks at both before it writes anything).
struct FileIdentity {
    bool regular = false;  // only regular files are compared
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t fileHigh = 0;  // the upper half of a 128-bit file id
    bool volumeKnown = true;
    // Creation, last write and change, where the system gives them.
    std::optional<std::array<std::uint64_t, 3>> times{};

    [[nodiscard]] constexpr bool sameRegularFile(const FileIdentity& other) const {
        if (!regular || !other.regular || file != other.file || fileHigh != other.fileHigh) {
            return false;
        }
        if (volumeKnown && other.volumeKnown) {
            return volume == other.volume;
        }
        return times.has_value() && other.times.has_value() && *times == *other.times;
    }
};

// The interfaces are never deleted through: no virtual destructor, so the
// program needs no C++ runtime for them.
class FileServices {
public:
    // Opens an existing file; a directory is refused as access denied.  No
    // opening waits, but for the system breaking a lease on a regular file.
    // A FIFO is opened for writing only, whatever the access, and without
    // waiting: one without a reader is refused at once.  On Windows a pipe
    // by the name is refused so, reader or not.
    virtual SysResult open(const char* name, FileAccess access, FileHandle& handle) = 0;
    // Whether `open` would grant this access, without keeping the file open.
    // A FIFO is not connected, only found: no reader of it is woken or given
    // an end of file.  The result is the refusal of closing what it opened.
    virtual SysResult probe(const char* name, FileAccess access, bool& found) {
        FileHandle handle = -1;
        found = open(name, access, handle).ok();
        return found ? close(handle) : SysResult::success();
    }
    // Creates a new, empty file and keeps it open for reading and writing,
    // whatever permissions it is given.  Never touches a file that is there
    // (nor follows a link by the name): that is SysResult::existing().
    virtual SysResult create(const char* name, FileHandle& handle) = 0;
    // Writes all bytes, retrying interruptions and partial writes, and
    // waiting where a non-blocking file is not ready.  `taken` is how many
    // the system took, also when the write ends short or refused.  A write on
    // a handle opened for reading only is refused as access denied.
    virtual SysResult write(FileHandle handle, const char* data, std::size_t count, std::size_t& taken) = 0;
    // The current offset, or none where the system cannot tell one (a pipe,
    // a terminal, a file system whose files cannot seek).
    virtual SysResult position(FileHandle handle, std::optional<std::uint64_t>& offset) = 0;
    // Cuts the file at the offset; a no-op for anything but a regular file.
    virtual SysResult cut(FileHandle handle, std::uint64_t offset) = 0;
    virtual SysResult close(FileHandle handle) = 0;
    // Which file the handle is, or standard output is.  Standard output
    // that is closed, no file at all, or a handle that will not tell which
    // file it is, is not a regular file.
    virtual SysResult identify(FileHandle handle, FileIdentity& identity) = 0;
    virtual SysResult identifyStandardOutput(FileIdentity& identity) = 0;

protected:
    FileServices() = default;
    ~FileServices() = default;
};

class ConsoleServices {
public:
    // One unbuffered write of all bytes to standard output, waiting where a
    // non-blocking output is not ready.
    virtual SysResult writeOutput(const char* data, std::size_t count) = 0;
    // The same to standard error, for the refusal of an argument.
    virtual SysResult writeError(const char* data, std::size_t count) = 0;
    // One byte of standard input; `got` false at the end of input.  Waits
    // where a non-blocking input has nothing yet.
    virtual SysResult readInput(unsigned char& byte, bool& got) = 0;

protected:
    ConsoleServices() = default;
    ~ConsoleServices() = default;
};

FileServices& systemFileServices();
ConsoleServices& systemConsoleServices();

// Called once before anything else: makes sure no file the program opens can
// take the place of a closed standard stream, where the console's text would
// land in it, and that a write to a pipe nobody reads, or past the file-size
// limit, fails like any other refused write instead of ending the process by
// a signal.  False when a closed standard stream cannot be held: the run must
// then end before it touches a file.
[[nodiscard]] bool prepareStandardStreams();

}  // namespace secplot

#pragma once

#include <cstddef>
#include <cstdint>

// The thin layer over the operating system's file and standard-stream
// services.  One implementation per system (posix_services.cpp,
// windows_services.cpp); tests substitute their own.

namespace secplot {

// The outcome of one request.  A refused request carries the system's error
// mapped onto the numbering that failure codes are built from (2 file not found,
// 3 path not found, 4 no free handle, 5 access denied, 6 invalid handle, ...,
// 0 when no number fits); `deviceFull` marks a write that could not be
// completed for lack of room.
struct SysResult {
    bool ok = true;
    bool deviceFull = false;
    std::uint16_t error = 0;

    static constexpr SysResult success() { return {}; }
    static constexpr SysResult refused(std::uint16_t error) { return {false, false, error}; }
    static constexpr SysResult full() { return {false, true, 0}; }
};

using FileHandle = std::intptr_t;

enum class FileAccess : std::uint8_t { kReadWrite, kWriteOnly, kReadOnly };

class FileServices {
public:
    virtual ~FileServices() = default;

    // Opens an existing file; a directory is refused as access denied.
    virtual SysResult open(const char* name, FileAccess access, FileHandle& handle) = 0;
    // Creates the file empty (emptying one that exists), open for writing.
    virtual SysResult create(const char* name, FileHandle& handle) = 0;
    // Writes all bytes, retrying interruptions and partial writes.
    virtual SysResult write(FileHandle handle, const char* data, std::size_t count) = 0;
    virtual SysResult position(FileHandle handle, std::uint64_t& offset) = 0;
    // Cuts the file at the offset; a no-op for anything but a regular file.
    virtual SysResult cut(FileHandle handle, std::uint64_t offset) = 0;
    virtual SysResult close(FileHandle handle) = 0;
};

class ConsoleServices {
public:
    virtual ~ConsoleServices() = default;

    // One unbuffered write of all bytes to standard output.
    virtual SysResult writeOutput(const char* data, std::size_t count) = 0;
    // One byte of standard input; `got` false at the end of input.
    virtual SysResult readInput(unsigned char& byte, bool& got) = 0;
};

FileServices& systemFileServices();
ConsoleServices& systemConsoleServices();

// Called once before anything else: makes sure no file the program opens can
// take the place of a closed standard stream, where the console's text would
// land in it, and that a write to a pipe nobody reads, or past the file-size
// limit, fails like any other refused write instead of ending the process by
// a signal.
void prepareStandardStreams();

}  // namespace secplot

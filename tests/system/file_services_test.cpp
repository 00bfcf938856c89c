// The system's file services on real files in a scratch folder: the same
// expectations for every platform's implementation.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/printers.hpp"
#include "support/scratch_files.hpp"
#include "system/services.hpp"

namespace secplot {
namespace {

namespace fs = std::filesystem;

constexpr SystemError kFileNotFound = SystemError::kFileNotFound;
constexpr SystemError kAccessDenied = SystemError::kAccessDenied;

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// Each test gets a fresh folder from ScratchFiles, so file names may recur between tests; `files`
// is the platform's own implementation.
class FileServicesTest : public testing::ScratchFiles {
protected:
    // A write of all bytes; false when any is refused.
    bool writeAll(FileHandle handle, std::string_view bytes) {
        std::size_t taken = 0;
        const bool ok = files.write(handle, bytes.data(), bytes.size(), taken).ok();
        if (ok) {
            // Success has to mean that the whole count was taken, so one call is enough and no
            // loop picks up a remainder.
            EXPECT_EQ(taken, bytes.size());
        }
        return ok;
    }
};

constexpr FileAccess kEveryAccess[] = {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly};

TEST_F(FileServicesTest, CreateMakesANewEmptyFileAndNeverTouchesOneThatIsThere) {
    const std::string name = path("CREATED.TXT");
    FileHandle handle = -1;
    ASSERT_TRUE(files.create(name.c_str(), handle).ok());
    std::optional<std::uint64_t> at;
    EXPECT_TRUE(files.position(handle, at).ok());
    EXPECT_EQ(at, std::optional<std::uint64_t>(0));
    ASSERT_TRUE(files.close(handle).ok());
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(fs::file_size(name), 0U);

    // Longer than the empty file a creation makes, so a layer that truncated or replaced it would
    // show in the contents.
    const std::string older = "an older, longer file\r\n";
    putFile(name, older);
    EXPECT_EQ(files.create(name.c_str(), handle), SysResult::existing());
    EXPECT_EQ(contents(name), older);
}

TEST_F(FileServicesTest, WrittenBytesReachTheFileUnchanged) {
    // Line ends, a lone LF, the old end-of-file byte, NUL and a high byte: no
    // translation either way, and nothing added at the end.
    constexpr char kBytes[] = "row\r\nlone\nend\x1A\0\xFF";
    // The explicit length keeps the NUL inside: sizeof is 17 with the terminator, so 16 bytes are
    // written, where a plain C string would end after 14.
    const std::string bytes(kBytes, sizeof kBytes - 1);
    const std::string name = path("BYTES.TXT");
    FileHandle handle = -1;
    ASSERT_TRUE(files.create(name.c_str(), handle).ok());
    ASSERT_TRUE(writeAll(handle, bytes));
    std::optional<std::uint64_t> at;
    EXPECT_TRUE(files.position(handle, at).ok());
    EXPECT_EQ(at, std::optional<std::uint64_t>(bytes.size()));
    ASSERT_TRUE(files.close(handle).ok());
    EXPECT_EQ(contents(name), bytes);
}

TEST_F(FileServicesTest, ExistingFileOpensWithEveryAccessAtItsStartAndUnchanged) {
    const std::string name = path("OLD.TXT");
    const std::string old = "old content\r\n";
    putFile(name, old);
    // All three openings use the same file, and the contents are read after each closing, so an
    // access that truncates is caught in its own pass.
    for (const FileAccess access : kEveryAccess) {
        SCOPED_TRACE(static_cast<int>(access));
        FileHandle handle = -1;
        ASSERT_TRUE(files.open(name.c_str(), access, handle).ok());
        std::optional<std::uint64_t> at;
        EXPECT_TRUE(files.position(handle, at).ok());
        EXPECT_EQ(at, std::optional<std::uint64_t>(0));
        ASSERT_TRUE(files.close(handle).ok());
        EXPECT_EQ(contents(name), old);
    }
}

TEST_F(FileServicesTest, OpenFileCanBeOpenedAgainAlongside) {
    const std::string name = path("SHARED.TXT");
    putFile(name, "x");
    FileHandle first = -1;
    FileHandle second = -1;
    // The first handle stays open across the second opening, which a layer that asked for
    // exclusive use would refuse.
    ASSERT_TRUE(files.open(name.c_str(), FileAccess::kReadWrite, first).ok());
    ASSERT_TRUE(files.open(name.c_str(), FileAccess::kReadWrite, second).ok());
    EXPECT_TRUE(files.close(second).ok());
    EXPECT_TRUE(files.close(first).ok());
}

TEST_F(FileServicesTest, RefusalsCarryTheReportErrorNumbers) {
    const std::string missing = path("MISSING.TXT");
    const std::string folder = path("FOLDER.TXT");
    // Without an error_code this throws on failure, so the directory cases cannot run against a
    // name that is simply missing.
    fs::create_directory(folder);
    struct Case {
        const char* what;
        const std::string* name;
        bool create;
        FileAccess access;
        SystemError error;
    };
    const Case cases[] = {
        {"open missing, read-write", &missing, false, FileAccess::kReadWrite, kFileNotFound},
        {"open missing, write-only", &missing, false, FileAccess::kWriteOnly, kFileNotFound},
        {"open missing, read-only", &missing, false, FileAccess::kReadOnly, kFileNotFound},
        {"open directory, read-write", &folder, false, FileAccess::kReadWrite, kAccessDenied},
        {"open directory, write-only", &folder, false, FileAccess::kWriteOnly, kAccessDenied},
        {"open directory, read-only", &folder, false, FileAccess::kReadOnly, kAccessDenied},
        {"create over a directory", &folder, true, FileAccess::kWriteOnly, kAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case closes the handle, since each one expects a refusal.
        FileHandle handle = -1;
        const SysResult result =
            c.create ? files.create(c.name->c_str(), handle) : files.open(c.name->c_str(), c.access, handle);
        if (c.create) {
            // A folder in the way is a file that is there to POSIX, refused
            // access elsewhere: either is reported as access denied.
            EXPECT_TRUE(result == SysResult::existing() || result == SysResult::refused(c.error))
                << ::testing::PrintToString(result);
        } else {
            EXPECT_EQ(result, SysResult::refused(c.error));
        }
    }
    // A refused request must leave nothing behind: the openings for writing may not create the
    // missing file, nor may the creation replace the folder.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(FileServicesTest, CutLeavesExactlyTheBytesBeforeTheOffset) {
    const std::string bytes = "0123456789";
    // Nothing, a part and the whole are kept: 0 leaves an empty file, 4 leaves "0123", and 10, the
    // full length, changes nothing.
    for (const std::uint64_t offset : {0U, 4U, 10U}) {
        SCOPED_TRACE(offset);
        const std::string name = path("CUT.TXT");
        // create refuses a name that is there, so the file of the previous pass has to go;
        // removing a missing one is no error.
        fs::remove(name);
        FileHandle handle = -1;
        ASSERT_TRUE(files.create(name.c_str(), handle).ok());
        ASSERT_TRUE(writeAll(handle, bytes));
        EXPECT_TRUE(files.cut(handle, offset).ok());
        ASSERT_TRUE(files.close(handle).ok());
        EXPECT_EQ(contents(name), bytes.substr(0, offset));
    }
}

TEST_F(FileServicesTest, FileOpenedForReadingOnlyRefusesWritingAndCutting) {
    const std::string name = path("READONLY.TXT");
    const std::string old = "kept as it was\r\n";
    putFile(name, old);
    FileHandle handle = -1;
    ASSERT_TRUE(files.open(name.c_str(), FileAccess::kReadOnly, handle).ok());
    // Starts at a value other than the expected 0, so a layer that refuses without setting it
    // fails the check below.
    std::size_t taken = 1;
    EXPECT_EQ(files.write(handle, "new", 3, taken), SysResult::refused(kAccessDenied));
    EXPECT_EQ(taken, 0U);
    // Only the refusal is required here; the error number is left open, unlike that of the write.
    EXPECT_FALSE(files.cut(handle, 0).ok());
    ASSERT_TRUE(files.close(handle).ok());
    EXPECT_EQ(contents(name), old);
}

TEST_F(FileServicesTest, CutIsANoOpOnADevice) {
    FileHandle handle = -1;
    ASSERT_TRUE(files.open(kNullDevice, FileAccess::kWriteOnly, handle).ok());
    EXPECT_TRUE(writeAll(handle, "gone"));
    std::optional<std::uint64_t> at;
    EXPECT_TRUE(files.position(handle, at).ok());
    // A successful position may still hold no offset, when none can be told; the cut then asks for
    // 0.
    EXPECT_TRUE(files.cut(handle, at.value_or(0)).ok());
    EXPECT_TRUE(files.close(handle).ok());
}

TEST_F(FileServicesTest, HandlesOfOneRegularFileHaveOneIdentity) {
    const std::string first = path("FIRST.TXT");
    const std::string second = path("SECOND.TXT");
    const std::string other = path("OTHER.TXT");
    putFile(first, "one file");
    putFile(other, "another file");
    // Given an error_code, the hard link reports failure instead of throwing, and a file system
    // without such links just skips the two-name check. A false `linked` means the link was made.
    std::error_code linked;
    fs::create_hard_link(first, second, linked);
    struct Opened {
        const std::string* name;
        FileAccess access;
        FileIdentity identity;
    };
    // The comparisons below go by index: 0 and 1 are the same name, 2 is another file, and 3
    // exists only when the link was made.
    std::vector<Opened> opened = {{&first, FileAccess::kReadWrite, {}},
                                  {&first, FileAccess::kReadOnly, {}},
                                  {&other, FileAccess::kReadWrite, {}}};
    if (!linked) {
        opened.push_back({&second, FileAccess::kWriteOnly, {}});
    }
    // Each handle is closed before the next opening, so the identities must match between separate
    // openings and stay comparable after their handles are gone.
    for (Opened& each : opened) {
        FileHandle handle = -1;
        ASSERT_TRUE(files.open(each.name->c_str(), each.access, handle).ok()) << *each.name;
        EXPECT_TRUE(files.identify(handle, each.identity).ok());
        EXPECT_TRUE(each.identity.regular);
        EXPECT_TRUE(files.close(handle).ok());
    }
    EXPECT_TRUE(opened[0].identity.sameRegularFile(opened[1].identity));
    EXPECT_FALSE(opened[0].identity.sameRegularFile(opened[2].identity));
    if (!linked) {
        EXPECT_TRUE(opened[0].identity.sameRegularFile(opened[3].identity)) << "two names by a hard link";
    }

    // A device is never a regular file, however often it is opened.
    FileIdentity device;
    FileHandle handle = -1;
    ASSERT_TRUE(files.open(kNullDevice, FileAccess::kWriteOnly, handle).ok());
    EXPECT_TRUE(files.identify(handle, device).ok());
    EXPECT_FALSE(device.regular);
    // Even compared with itself a device does not count as the same regular file, so equal numbers
    // alone are not enough.
    EXPECT_FALSE(device.sameRegularFile(device));
    EXPECT_TRUE(files.close(handle).ok());

    // Only an answer is required: what standard output is depends on how the tests are started.
    FileIdentity output;
    EXPECT_TRUE(files.identifyStandardOutput(output).ok());
}

#ifndef _WIN32
TEST_F(FileServicesTest, CreationFollowsNoLinkByTheName) {
    // A dangling link is not followed to create its target.
    const std::string link = path("LINK.TXT");
    fs::create_symlink(path("TARGET.TXT"), link);
    FileHandle handle = -1;
    // The link itself counts as the file that is there, though its target is missing.
    EXPECT_EQ(files.create(link.c_str(), handle), SysResult::existing());
    EXPECT_FALSE(fs::exists(path("TARGET.TXT")));
}

TEST_F(FileServicesTest, WriteToAFullDeviceIsDeviceFull) {
    FileHandle handle = -1;
    // On Linux this device opens like any other and fails every write with no space left, so a
    // full disk needs no setup.
    ASSERT_TRUE(files.open("/dev/full", FileAccess::kWriteOnly, handle).ok());
    std::size_t taken = 1;
    EXPECT_EQ(files.write(handle, "x", 1, taken), SysResult::full());
    EXPECT_EQ(taken, 0U);
    EXPECT_TRUE(files.close(handle).ok());
}
#endif

}  // namespace
}  // namespace secplot

/*
 * Makes a uniquely named folder on disk and creates, inspects and lists entries in it by name. The
 * path fixed at construction is the only state held, so each query asks the disk afresh and sees
 * what other processes did there too. Queries about an entry's kind or mode look at a link itself,
 * whereas readFile follows it. Destruction removes the whole tree.
 */
#include "end_to_end/scratch_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "end_to_end/process.hpp"

namespace fs = std::filesystem;

namespace secplot::e2e {
namespace {

std::string scratchBase() {
    // /tmp is reachable by every user; TMPDIR (e.g. under /root) need not be.
    return runningAsRoot() ? std::string("/tmp") : fs::temp_directory_path().string();
}

}  // namespace

std::string makeTemporaryFolder(const char* prefix) {
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real name. The folder gets mode 0700, which shuts other users out until handOver changes
    // its owner.
    std::string pattern = scratchBase() + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp " + pattern);
    }
    return pattern;
}

ScratchFolder::ScratchFolder() : path_(makeTemporaryFolder("secplot-e2e-")) {}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps filesystem errors from throwing out of the destructor. Links
    // are removed without touching their targets.
    fs::remove_all(path_, ignored);
}

std::string ScratchFolder::pathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

void ScratchFolder::writeFile(std::string_view name, std::string_view bytes, mode_t mode) const {
    const std::string path = pathOf(name);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    // The umask limits the mode at creation and an older file keeps its own, so the mode is set
    // explicitly: under umask 077 a new file starts as 0600 and becomes 0644 here.
    if (::chmod(path.c_str(), mode) != 0) {
        fail("chmod " + path);
    }
}

void ScratchFolder::makeFolder(std::string_view name) const { fs::create_directory(pathOf(name)); }

void ScratchFolder::makeSymlink(std::string_view name, std::string_view target) const {
    fs::create_symlink(std::string(target), pathOf(name));
}

std::optional<std::string> ScratchFolder::readFile(std::string_view name) const {
    const std::string path = pathOf(name);
    std::error_code error;
    // Checked before opening, because opening a FIFO for reading would block until a writer came.
    // An empty regular file still yields an empty string, not nullopt.
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ScratchFolder::isFolder(std::string_view name) const {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(pathOf(name), error));
}

std::optional<std::string> ScratchFolder::symlinkTarget(std::string_view name) const {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(pathOf(name), error))) {
        return std::nullopt;
    }
    return fs::read_symlink(pathOf(name), error).string();
}

std::optional<mode_t> ScratchFolder::permissions(std::string_view name) const {
    struct stat info {};
    if (::lstat(pathOf(name).c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Drops the file type bits: 0100644 becomes 0644.
    return info.st_mode & 07777;
}

void ScratchFolder::makeFifo(std::string_view name) const {
    if (::mkfifo(pathOf(name).c_str(), 0600) != 0) {
        fail("mkfifo " + pathOf(name));
    }
}

bool ScratchFolder::isFifo(std::string_view name) const {
    std::error_code error;
    return fs::is_fifo(fs::symlink_status(pathOf(name), error));
}

bool ScratchFolder::exists(std::string_view name) const {
    std::error_code error;
    // A dangling link counts as existing, since its target is not consulted.
    return fs::exists(fs::symlink_status(pathOf(name), error));
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

void ScratchFolder::handOver(uid_t uid, gid_t gid, const std::vector<std::string>& kept) const {
    if (::lchown(path_.c_str(), uid, gid) != 0) {
        fail("lchown " + path_);
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_)) {
        // Matches the last path component at any depth. A kept folder's contents are still visited
        // and handed over unless their own names are kept.
        if (std::find(kept.begin(), kept.end(), entry.path().filename().string()) != kept.end()) {
            continue;
        }
        if (::lchown(entry.path().c_str(), uid, gid) != 0) {
            fail("lchown " + entry.path().string());
        }
    }
}

}  // namespace secplot::e2e

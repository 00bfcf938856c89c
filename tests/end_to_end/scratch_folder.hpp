#pragma once

// The one scratch folder of the end-to-end tests: a fresh, empty folder of a
// test's own, removed with everything in it when the object goes.  POSIX only.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace secplot::e2e {

class ScratchFolder {
public:
    // Under /tmp when root (every user can reach it), under TMPDIR otherwise.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string pathOf(std::string_view name) const;

    // A regular file with exactly these bytes and this mode.
    void writeFile(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;
    void makeFolder(std::string_view name) const;
    void makeFifo(std::string_view name) const;
    void makeSymlink(std::string_view name, std::string_view target) const;

    // The bytes of a regular file (following links), or nothing if there is none.
    [[nodiscard]] std::optional<std::string> readFile(std::string_view name) const;
    [[nodiscard]] bool isFolder(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> symlinkTarget(std::string_view name) const;
    [[nodiscard]] std::optional<mode_t> permissions(std::string_view name) const;
    [[nodiscard]] bool exists(std::string_view name) const;
    [[nodiscard]] bool isFifo(std::string_view name) const;
    // The names in the folder, sorted.
    [[nodiscard]] std::vector<std::string> names() const;

    // Gives the folder and everything in it to uid:gid (links themselves, not
    // their targets), but for the names in `kept`.
    void handOver(uid_t uid, gid_t gid, const std::vector<std::string>& kept = {}) const;

private:
    std::string path_;
};

// A fresh folder in the same place, which the caller removes itself: for
// files that outlive every ScratchFolder (the copy of the program that
// another user runs).  Its name starts with `prefix`.
std::string makeTemporaryFolder(const char* prefix);

}  // namespace secplot::e2e

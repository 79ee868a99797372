// A folder of one test's own: made with mkdtemp in the system's temporary
// folder (TMPDIR), removed with everything in it when the test is done, so
// that tests running at once, or two runs on one machine, never meet.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orneka-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchDir() { remove(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // A file's path in the folder.
    std::string file(const std::string& name) const { return (path / name).string(); }
    void remove() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

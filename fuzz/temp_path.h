// One scratch file per fuzzing process, for code that reads a named file.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace fuzz {

inline const std::string& scratch_path()
{
    static const std::string path = [] {
        const char* directory = std::getenv("TMPDIR");
        std::string chosen = std::string(directory && *directory ? directory : "/tmp") +
                             "/jfifenc-fuzz-" + std::to_string(getpid());
        std::atexit([] { std::remove(scratch_path().c_str()); });
        return chosen;
    }();
    return path;
}

// A further scratch file of this process, for a harness that needs several:
// the scratch path with "-" and role appended, removed at exit too.
inline std::string scratch_path(const char* role)
{
    const std::string path = scratch_path() + "-" + role;
    static bool cleanup_registered = false;
    static std::vector<std::string> registered;
    if (std::find(registered.begin(), registered.end(), path) == registered.end())
        registered.push_back(path);
    if (!cleanup_registered) {
        cleanup_registered = true;
        std::atexit([] {
            for (const std::string& each : registered)
                std::remove(each.c_str());
        });
    }
    return path;
}

// Replaces the contents of the file at path; false when it cannot be written.
inline bool write_file(const std::string& path, const std::string& contents)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    return std::fclose(file) == 0 && written;
}

// Replaces the scratch file's contents; false when it cannot be written.
inline bool write_scratch(const std::string& contents)
{
    return write_file(scratch_path(), contents);
}

}  // namespace fuzz

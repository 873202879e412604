// One scratch file per fuzzing process, for code that reads a named file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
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

// Replaces the scratch file's contents; false when it cannot be written.
inline bool write_scratch(const std::string& contents)
{
    FILE* file = std::fopen(scratch_path().c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace fuzz

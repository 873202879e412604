/*
 * Creates scratch files and directories under /tmp, and carries whole files between disk and
 * strings. The holders keep only a path and remove what it names in their destructors, ignoring
 * failures there, whereas a failure to create something throws.
 */
#include "support/temp_files.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

TempFile::TempFile(const std::string& contents, const std::string& suffix)
{
    std::string pattern = "/tmp/jfifenc-test-XXXXXX" + suffix;
    // mkstemps overwrites the X's inside pattern, and needs the suffix length to find them;
    // pattern holds the real name only after this call.
    int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        throw std::runtime_error("mkstemps failed");
    size_t done = 0;
    // write may take fewer bytes than asked, so each pass goes on from done; empty contents skip
    // the loop and leave an empty file.
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("write to temporary file failed");
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    path_ = pattern;
}

TempFile::~TempFile()
{
    unlink(path_.c_str());
}

TempDir::TempDir()
{
    std::string pattern = "/tmp/jfifenc-dir-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // entries() has closed its directory scan before the first unlink. The files must go first
    // because rmdir refuses a directory that is not empty.
    for (const std::string& name : entries())
        unlink(file(name).c_str());
    rmdir(path_.c_str());
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    if (DIR* directory = opendir(path_.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(directory);
    }
    // readdir promises no order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

FilePtr memory_stream(const std::string& contents)
{
    // A real file rather than fmemopen: it behaves like the files the program reads, empty ones included.
    FILE* f = std::tmpfile();
    if (!f)
        throw std::runtime_error("tmpfile failed");
    if (!contents.empty() && std::fwrite(contents.data(), 1, contents.size(), f) != contents.size())
        throw std::runtime_error("tmpfile write failed");
    // Writing left the position at the end, and C requires a reposition between writing and
    // reading one stream.
    std::rewind(f);
    return FilePtr(f);
}

std::string fixture_path(const std::string& name)
{
    return std::string(JFIFENC_FIXTURES) + "/" + name;
}

std::string file_contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put_file_contents(const std::string& path, const std::string& contents)
{
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the function returns.
    std::ofstream(path, std::ios::binary) << contents;
}

std::string read_fixture(const std::string& name)
{
    std::ifstream in(fixture_path(name), std::ios::binary);
    // Unlike file_contents, a file that cannot be opened throws here, so a test never mistakes it
    // for an empty fixture.
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

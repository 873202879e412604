// Scratch files for tests, removed when the holder goes out of scope.
#pragma once

#include <string>
#include <vector>

class TempFile {
public:
    // Creates a file holding contents; suffix is appended to the name.
    explicit TempFile(const std::string& contents, const std::string& suffix = "");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A scratch directory, removed with the files directly in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names in it (hidden ones included), sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// A FILE* over an in-memory text, for the parameter-file readers.
#include <cstdio>
#include <memory>
struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
FilePtr memory_stream(const std::string& contents);

// Reads a fixture from tests/fixtures.
std::string read_fixture(const std::string& name);

// A whole file's bytes ("" when it cannot be read), and a file made of bytes.
std::string file_contents(const std::string& path);
void put_file_contents(const std::string& path, const std::string& contents);
std::string fixture_path(const std::string& name);

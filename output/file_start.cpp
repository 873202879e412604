/*
 * Judges a file by its first eleven bytes at most. Both public readers end in read_start, which
 * insists on a regular file, reads the bytes and hands them to judge. The path version opens and
 * closes its own descriptor, while the other leaves the caller's open.
 */
#include "output/file_start.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SOI, APP0, a length of two bytes, then the identifier "JFIF" and its NUL.
constexpr unsigned char kJfifStart[] = {0xFF, 0xD8, 0xFF, 0xE0};
constexpr char kJfifIdentifier[] = {'J', 'F', 'I', 'F', '\0'};
// 4 + 2 + 5 = 11 bytes. The two length bytes are counted but not compared, so any segment length
// passes.
constexpr size_t kBytesJudged = sizeof kJfifStart + 2 + sizeof kJfifIdentifier;

void judge(const unsigned char* bytes, size_t count, FileStart* start)
{
    *start = FileStart{};
    // An empty file arrives with count 0: it is judged to be of no kind, which is not a failure to
    // read.
    if (count >= 2) {
        const char magic[2] = {static_cast<char>(bytes[0]), static_cast<char>(bytes[1])};
        start->image_kind = pnm_kind(magic);
    }
    if (count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        start->image_kind = "JPEG";
    start->jfif = count >= kBytesJudged && std::memcmp(bytes, kJfifStart, sizeof kJfifStart) == 0 &&
                  std::memcmp(bytes + sizeof kJfifStart + 2, kJfifIdentifier, sizeof kJfifIdentifier) == 0;
}

// The first bytes of a regular file open as descriptor.
bool read_start(int descriptor, FileStart* start)
{
    struct stat status;
    // Asked of the descriptor itself, because the name may lead to another file since
    // read_file_start's stat.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    unsigned char bytes[kBytesJudged] = {};
    // pread leaves the file offset alone, so standard output still writes where it would have.
    const ssize_t got = ::pread(descriptor, bytes, sizeof bytes, 0);
    if (got < 0)
        return false;
    judge(bytes, static_cast<size_t>(got), start);
    return true;
}

}  // namespace

const char* pnm_kind(const char (&magic)[2])
{
    if (magic[0] != 'P')
        return nullptr;
    switch (magic[1]) {
    case '1':
    case '4':
        return "PBM";
    case '2':
    case '5':
        return "PGM";
    case '3':
    case '6':
        return "PPM";
    case '7':
        return "PAM";
    default:
        return nullptr;
    }
}

bool read_file_start(const char* path, FileStart* start)
{
    struct stat status;
    if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Non-blocking: should the name now lead to a FIFO, the open does not wait.
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    const bool read = read_start(descriptor, start);
    ::close(descriptor);
    return read;
}

bool read_descriptor_start(int descriptor, FileStart* start)
{
    return read_start(descriptor, start);
}

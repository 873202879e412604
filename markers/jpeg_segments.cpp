/*
 * Reads a JPEG's marker segments through a CountingReader, which counts the bytes that arrive and
 * keeps the errno of the first failed read. The walk asks wanted about each segment that has a
 * length, then either skips the payload or collects it for visit. A failed read surfaces from the
 * walk as the same code as a file that ended, so a caller must look at the reader's read_error to
 * tell the two apart.
 */
#include "markers/jpeg_segments.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

constexpr int kMarkerSos = 0xDA;
constexpr int kMarkerEoi = 0xD9;

// Also builds the clean endings: with FailureCode::none, at is the marker the walk ended on.
JpegWalk walk_fault(FailureCode code, uintmax_t at, unsigned length = 0)
{
    JpegWalk walk;
    walk.failure.code = code;
    walk.failure.at = at;
    walk.failure.got = length;
    walk.at = at;
    return walk;
}

// Right after a short read, before errno can change. A stream that gives no
// reason still must not pass for one that ended.
void note_short_read(CountingReader& in)
{
    if (std::ferror(in.stream))
        in.read_error = errno != 0 ? errno : EIO;
}

}  // namespace

int CountingReader::byte()
{
    if (read_error != 0)
        return EOF;
    const int c = std::getc(stream);
    if (c == EOF)
        note_short_read(*this);
    else
        ++offset;
    return c;
}

// Grows out only by what arrives, in chunks of up to 4096 bytes, so asking for 65501 bytes of a
// 100-byte file never allocates for the full count. On a short read the bytes that did arrive stay
// in out and are counted in offset.
size_t CountingReader::append(std::vector<JOCTET>& out, size_t count)
{
    size_t total = 0;
    std::array<JOCTET, 4096> chunk;
    while (total < count && read_error == 0) {
        const size_t want = std::min(count - total, chunk.size());
        const size_t got = std::fread(chunk.data(), 1, want, stream);
        if (got != want)
            note_short_read(*this);
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        total += got;
        if (got != want)
            break;
    }
    offset += total;
    return total;
}

// Reads instead of seeking: a seek can pass the end of a file without an error, which would hide a
// truncated segment, and does not work on a pipe.
bool CountingReader::skip(size_t count)
{
    std::array<char, 4096> scratch;
    while (count > 0) {
        if (read_error != 0)
            return false;
        const size_t want = std::min(count, scratch.size());
        const size_t got = std::fread(scratch.data(), 1, want, stream);
        offset += got;
        if (got != want) {
            note_short_read(*this);
            return false;
        }
        count -= got;
    }
    return true;
}

JpegWalk walk_jpeg_segments(CountingReader& in, const SegmentWanted& wanted, const SegmentVisit& visit)
{
    std::vector<JOCTET> payload;
    for (;;) {
        // Taken before the 0xFF, so a fault names the marker's start even when fill bytes follow.
        const uintmax_t at = in.offset;
        const int lead = in.byte();
        // Ending here means no marker had begun; an end anywhere later in the loop is a segment
        // cut short.
        if (lead == EOF)
            return walk_fault(FailureCode::jpeg_ends_early, at);
        if (lead != 0xFF)
            return walk_fault(FailureCode::jpeg_bad_marker, at);
        int marker = in.byte();
        while (marker == 0xFF)  // fill bytes may stand before a marker
            marker = in.byte();
        if (marker == EOF)
            return walk_fault(FailureCode::jpeg_cut_short, at);
        if (marker == kMarkerSos || marker == kMarkerEoi)
            return walk_fault(FailureCode::none, at);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // TEM and RSTn carry no length
        if (marker == 0x00 || marker == 0xD8)
            return walk_fault(FailureCode::jpeg_bad_marker, at);

        const int high = in.byte();
        // The second byte is read only if the first arrived, so testing low covers both.
        const int low = high == EOF ? EOF : in.byte();
        if (low == EOF)
            return walk_fault(FailureCode::jpeg_cut_short, at);
        const unsigned length = static_cast<unsigned>(high << 8 | low);
        // The length counts its own two bytes: 01 10 is 272, leaving a payload of 270. A 0 or 1
        // would wrap the subtraction below to a huge size.
        if (length < 2)
            return walk_fault(FailureCode::jpeg_bad_length, at, length);
        const size_t size = length - 2;

        if (!wanted(marker, size)) {
            if (!in.skip(size))
                return walk_fault(FailureCode::jpeg_cut_short, at);
            continue;
        }
        // One buffer serves all segments. Clearing it first lets visit move the payload out and
        // still leaves an empty vector for the next.
        payload.clear();
        if (in.append(payload, size) != size)
            return walk_fault(FailureCode::jpeg_cut_short, at);
        if (visit(marker, payload, at)) {
            JpegWalk walk = walk_fault(FailureCode::none, at);
            walk.stopped = true;
            return walk;
        }
    }
}

#include "driver/exif_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::array<JOCTET, 6> kExifIdentifier = {'E', 'x', 'i', 'f', 0, 0};
// The two byte orders of a TIFF header: "MM" (big-endian) or "II", then 42.
constexpr std::array<JOCTET, 4> kTiffBigEndian = {'M', 'M', 0, 42};
constexpr std::array<JOCTET, 4> kTiffLittleEndian = {'I', 'I', 42, 0};

constexpr int kMarkerApp1 = 0xE1;
constexpr int kMarkerSos = 0xDA;
constexpr int kMarkerEoi = 0xD9;

// Bytes read so far, counted for the offsets in messages. A failed read is
// kept with its reason, and the file reads as ended from then on, so the
// form's reader stops and read_exif_file reports the failure instead.
struct CountingReader {
    FILE* stream;
    uintmax_t offset = 0;
    int read_error = 0;

    // Right after a short read, before errno can change. A stream that
    // gives no reason still must not pass for one that ended.
    void note_short_read()
    {
        if (std::ferror(stream))
            read_error = errno != 0 ? errno : EIO;
    }

    int byte()
    {
        if (read_error != 0)
            return EOF;
        const int c = std::getc(stream);
        if (c == EOF)
            note_short_read();
        else
            ++offset;
        return c;
    }
    // Appends up to count bytes to out; returns how many arrived.
    size_t append(std::vector<JOCTET>& out, size_t count)
    {
        size_t total = 0;
        std::array<JOCTET, 4096> chunk;
        while (total < count && read_error == 0) {
            const size_t want = std::min(count - total, chunk.size());
            const size_t got = std::fread(chunk.data(), 1, want, stream);
            if (got != want)
                note_short_read();
            out.insert(out.end(), chunk.begin(), chunk.begin() + got);
            total += got;
            if (got != want)
                break;
        }
        offset += total;
        return total;
    }
    // Reads and drops count bytes; false when the file ends first.
    bool skip(size_t count)
    {
        std::array<char, 4096> scratch;
        while (count > 0) {
            if (read_error != 0)
                return false;
            const size_t want = std::min(count, scratch.size());
            const size_t got = std::fread(scratch.data(), 1, want, stream);
            offset += got;
            if (got != want) {
                note_short_read();
                return false;
            }
            count -= got;
        }
        return true;
    }
};

template <size_t N>
bool starts_with(const std::vector<JOCTET>& bytes, const std::array<JOCTET, N>& start)
{
    return bytes.size() >= N && std::equal(start.begin(), start.end(), bytes.begin());
}

bool starts_with_exif(const std::vector<JOCTET>& bytes)
{
    return starts_with(bytes, kExifIdentifier);
}

bool starts_with_tiff_header(const std::vector<JOCTET>& bytes)
{
    return starts_with(bytes, kTiffBigEndian) || starts_with(bytes, kTiffLittleEndian);
}

ExifBlock fault(ExifBlock block, ExifFault what, uintmax_t expected, uintmax_t got = 0)
{
    block.fault = what;
    block.payload = {};
    block.expected = expected;
    block.got = got;
    return block;
}

// head holds the first bytes already read, the length field among them.
ExifBlock read_length_prefixed(CountingReader& in, std::vector<JOCTET> head)
{
    ExifBlock block;
    block.form = ExifForm::length_prefixed;
    const unsigned length = head[0] << 8 | head[1];
    if (length == 0) {
        block.wanted = false;
        return block;
    }
    if (length == 1)
        return fault(std::move(block), ExifFault::invalid_length, length);

    const size_t size = length - 2;
    // Never more than size: the bytes read to tell the form are at most four
    // more, and the lengths those bytes make ("Ex", "MM", "II") are far larger.
    block.payload.assign(head.begin() + 2, head.end());
    in.append(block.payload, size - block.payload.size());
    if (block.payload.size() != size)
        return fault(std::move(block), ExifFault::short_payload, size, block.payload.size());
    return block;
}

// The whole file is the payload, behind the identifier for a bare block;
// payload holds what has been read of it. One byte past the limit settles
// that the file is too large: the rest is never read, so an endless stream
// ends here too.
ExifBlock read_whole_file(CountingReader& in, ExifForm form, std::vector<JOCTET> payload)
{
    ExifBlock block;
    block.form = form;
    block.payload = std::move(payload);
    in.append(block.payload, kMaxApp1Payload + 1 - block.payload.size());
    if (block.payload.size() <= kMaxApp1Payload)
        return block;
    const uintmax_t identifier = form == ExifForm::bare_tiff ? kExifIdentifier.size() : 0;
    return fault(std::move(block), ExifFault::raw_too_large, kMaxApp1Payload - identifier);
}

// The markers after SOI, one segment at a time, up to the first SOS or EOI.
ExifBlock read_jpeg(CountingReader& in)
{
    ExifBlock block;
    block.form = ExifForm::jpeg;
    for (;;) {
        const uintmax_t at = in.offset;
        const int lead = in.byte();
        if (lead == EOF)
            return fault(std::move(block), ExifFault::jpeg_ends_early, at);
        if (lead != 0xFF)
            return fault(std::move(block), ExifFault::jpeg_bad_marker, at);
        int marker = in.byte();
        while (marker == 0xFF)  // fill bytes may stand before a marker
            marker = in.byte();
        if (marker == EOF)
            return fault(std::move(block), ExifFault::jpeg_cut_short, at);
        if (marker == kMarkerSos || marker == kMarkerEoi)
            return fault(std::move(block), ExifFault::jpeg_without_exif, at);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // TEM and RSTn carry no length
        if (marker == 0x00 || marker == 0xD8)
            return fault(std::move(block), ExifFault::jpeg_bad_marker, at);

        const int high = in.byte();
        const int low = high == EOF ? EOF : in.byte();
        if (low == EOF)
            return fault(std::move(block), ExifFault::jpeg_cut_short, at);
        const unsigned length = static_cast<unsigned>(high << 8 | low);
        if (length < 2)
            return fault(std::move(block), ExifFault::jpeg_bad_length, at, length);
        const size_t size = length - 2;

        if (marker == kMarkerApp1 && size >= kExifIdentifier.size()) {
            block.payload.clear();
            if (in.append(block.payload, size) != size)
                return fault(std::move(block), ExifFault::jpeg_cut_short, at);
            if (starts_with_exif(block.payload))
                return block;
            block.payload.clear();
        } else if (!in.skip(size)) {
            return fault(std::move(block), ExifFault::jpeg_cut_short, at);
        }
    }
}

// The form, told by the first bytes, and the block read in it.
ExifBlock read_any_form(CountingReader& in)
{
    std::vector<JOCTET> head;
    in.append(head, 2);
    if (head.size() < 2)
        return fault(ExifBlock{}, ExifFault::no_length, 0);
    if (head[0] == 0xFF && head[1] == 0xD8)
        return read_jpeg(in);
    if (head[0] == 'E' && head[1] == 'x') {
        in.append(head, kExifIdentifier.size() - head.size());
        if (starts_with_exif(head))
            return read_whole_file(in, ExifForm::raw, std::move(head));
    } else if (head[0] == head[1] && (head[0] == 'M' || head[0] == 'I')) {
        in.append(head, kTiffBigEndian.size() - head.size());
        if (starts_with_tiff_header(head)) {
            std::vector<JOCTET> payload(kExifIdentifier.begin(), kExifIdentifier.end());
            payload.insert(payload.end(), head.begin(), head.end());
            return read_whole_file(in, ExifForm::bare_tiff, std::move(payload));
        }
    }
    return read_length_prefixed(in, std::move(head));
}

}  // namespace

ExifBlock read_exif_file(FILE* stream)
{
    CountingReader in{stream};
    ExifBlock block = read_any_form(in);
    if (in.read_error == 0)
        return block;
    const int read_error = in.read_error;
    block = fault(std::move(block), ExifFault::read_failed, 0);
    block.read_error = read_error;
    return block;
}

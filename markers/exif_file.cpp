#include "markers/exif_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "markers/jpeg_segments.h"

namespace {

constexpr std::array<JOCTET, 6> kExifIdentifier = {'E', 'x', 'i', 'f', 0, 0};
// The two byte orders of a TIFF header: "MM" (big-endian) or "II", then 42.
constexpr std::array<JOCTET, 4> kTiffBigEndian = {'M', 'M', 0, 42};
constexpr std::array<JOCTET, 4> kTiffLittleEndian = {'I', 'I', 42, 0};

constexpr int kMarkerApp1 = 0xE1;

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

ExifFault exif_fault_of(JpegWalkFault fault)
{
    switch (fault) {
    case JpegWalkFault::bad_marker:
        return ExifFault::jpeg_bad_marker;
    case JpegWalkFault::bad_length:
        return ExifFault::jpeg_bad_length;
    case JpegWalkFault::ends_early:
        return ExifFault::jpeg_ends_early;
    case JpegWalkFault::cut_short:
        return ExifFault::jpeg_cut_short;
    case JpegWalkFault::none:
        break;
    }
    return ExifFault::jpeg_without_exif;
}

// The first APP1 that is Exif, among the markers before the first scan.
ExifBlock read_jpeg(CountingReader& in)
{
    ExifBlock block;
    block.form = ExifForm::jpeg;
    const JpegWalk walk = walk_jpeg_segments(
        in, [](int marker, size_t size) { return marker == kMarkerApp1 && size >= kExifIdentifier.size(); },
        [&](int, std::vector<JOCTET>& payload, uintmax_t) {
            if (!starts_with_exif(payload))
                return false;
            block.payload = std::move(payload);
            return true;
        });
    if (walk.stopped)
        return block;
    return fault(std::move(block), exif_fault_of(walk.fault), walk.at, walk.length);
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

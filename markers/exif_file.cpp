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

ExifBlock fault(ExifBlock block, Failure failure)
{
    block.failure = std::move(failure);
    block.payload = {};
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
        return fault(std::move(block), Failure{.code = FailureCode::exif_invalid_length, .expected = length});

    const size_t size = length - 2;
    // Never more than size: the bytes read to tell the form are at most four
    // more, and the lengths those bytes make ("Ex", "MM", "II") are far larger.
    block.payload.assign(head.begin() + 2, head.end());
    in.append(block.payload, size - block.payload.size());
    if (block.payload.size() != size)
        return fault(std::move(block),
                     Failure{.code = FailureCode::exif_short_payload, .expected = size, .got = block.payload.size()});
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
    const bool bare = form == ExifForm::bare_tiff;
    const uintmax_t identifier = bare ? kExifIdentifier.size() : 0;
    return fault(std::move(block),
                 Failure{.code = bare ? FailureCode::exif_bare_too_large : FailureCode::exif_raw_too_large,
                         .expected = kMaxApp1Payload - identifier,
                         .limit = kMaxApp1Payload});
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
    Failure failure = walk.failure;
    // Here the walk looked for an Exif segment as much as for the scan.
    if (failure.code == FailureCode::jpeg_ends_early)
        failure.code = FailureCode::exif_jpeg_ends_early;
    else if (failure.code == FailureCode::none)
        failure = Failure{.code = FailureCode::exif_jpeg_without_exif, .at = walk.at};
    return fault(std::move(block), std::move(failure));
}

// The form, told by the first bytes, and the block read in it.
ExifBlock read_any_form(CountingReader& in)
{
    std::vector<JOCTET> head;
    in.append(head, 2);
    if (head.size() < 2)
        return fault(ExifBlock{}, Failure{.code = FailureCode::exif_no_length});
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
    return fault(std::move(block), Failure{.code = FailureCode::read_failed, .error = in.read_error});
}

/*
 * Collects the Exif, XMP and ICC payloads a caller asks for from a JPEG's APP1 and APP2 segments.
 * The reader checks the two SOI bytes, then the gathering walks the segments with two callbacks,
 * one choosing by marker and size, the other looking at the payload. Exif and XMP are taken from
 * the first match, while ICC pieces are held by number and joined after the walk. A fault at any
 * stage empties the result but for its failure.
 */
#include "markers/jpeg_metadata.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

#include "markers/icc_header.h"

namespace {

constexpr int kApp1Marker = 0xE1;
constexpr int kApp2Marker = 0xE2;
constexpr JOCTET kExifStart[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kIccStart[] = "ICC_PROFILE";  // its NUL ends the identifier

static_assert(sizeof kIccStart == kIccIdentifierSize);

bool begins_with(const std::vector<JOCTET>& bytes, const void* start, size_t size)
{
    return bytes.size() >= size && std::memcmp(bytes.data(), start, size) == 0;
}

// The ICC_PROFILE segments so far, checked as they come: the data of each
// number, which numbers are in, and the count they all must give.
struct IccGathering {
    // Indexed by the segment's own one-byte number, so 256 slots cover every value; slot 0 stays
    // empty, as numbering starts at 1.
    std::array<std::vector<JOCTET>, 256> data;
    std::bitset<256> seen;
    unsigned count = 0;
    bool any = false;
};

// Takes one segment's payload, identifier first; false with the fault set
// in found when the numbering is wrong.
bool take_icc_segment(IccGathering& icc, std::vector<JOCTET>& payload, uintmax_t at, JpegMetadata& found)
{
    // A payload that ends right after the number and count passes, and adds no data.
    if (payload.size() < kIccIdentifierSize + 2) {
        found.failure.code = FailureCode::icc_segment_truncated;
        found.failure.at = at;
        return false;
    }
    const unsigned number = payload[kIccIdentifierSize];
    const unsigned count = payload[kIccIdentifierSize + 1];
    const auto refuse = [&](FailureCode code) {
        found.failure.code = code;
        found.failure.at = at;
        found.failure.number = number;
        found.failure.count = count;
        return false;
    };
    // A count of 0 is refused here too, since any number from 1 up exceeds it.
    if (number == 0 || number > count)
        return refuse(FailureCode::icc_segment_out_of_range);
    // The first segment taken sets the count for the rest. The failure then gives that count as
    // count and this segment's differing one as got.
    if (icc.any && count != icc.count) {
        refuse(FailureCode::icc_segment_count_mismatch);
        found.failure.count = icc.count;
        found.failure.got = count;
        return false;
    }
    if (icc.seen[number])
        return refuse(FailureCode::icc_segment_repeated);
    icc.any = true;
    icc.count = count;
    icc.seen[number] = true;
    icc.data[number].assign(payload.begin() + kIccIdentifierSize + 2, payload.end());
    return true;
}

// The profile in number order, or the fault when a number is missing or
// the whole is no profile.
void put_icc_together(IccGathering& icc, JpegMetadata& found)
{
    // Looks for gaps before joining anything: with a count of 3 and segments 1 and 3 in, number 2
    // is reported missing.
    for (unsigned number = 1; number <= icc.count; ++number) {
        if (!icc.seen[number]) {
            found.failure.code = FailureCode::icc_segment_missing;
            found.failure.number = number;
            found.failure.count = icc.count;
            return;
        }
    }
    for (unsigned number = 1; number <= icc.count; ++number)
        found.icc.insert(found.icc.end(), icc.data[number].begin(), icc.data[number].end());
    // Whatever the check found is reported as one code, since the fault lies in the joined
    // segments.
    if (check_icc_profile(found.icc).code != FailureCode::none) {
        found.failure.code = FailureCode::icc_segments_not_a_profile;
        found.icc = {};
        return;
    }
    found.has_icc = true;
}

// Nothing found is kept once there is a fault.
JpegMetadata faulty(JpegMetadata found)
{
    found.has_exif = found.has_xmp = found.has_icc = false;
    found.exif = {};
    found.xmp = {};
    found.icc = {};
    return found;
}

}  // namespace

JpegMetadata gather_jpeg_metadata(CountingReader& in, unsigned kinds)
{
    JpegMetadata found;
    IccGathering icc;
    const bool want_exif = (kinds & kMetadataExif) != 0;
    const bool want_xmp = (kinds & kMetadataXmp) != 0;
    const bool want_icc = (kinds & kMetadataIcc) != 0;

    // Judges by marker and size alone, so an APP1 passes if it could be either kind still sought;
    // visit compares the identifiers.
    const auto wanted = [&](int marker, size_t size) {
        if (marker == kApp1Marker)
            return (want_exif && !found.has_exif && size >= sizeof kExifStart) ||
                   (want_xmp && !found.has_xmp && size >= kXmpIdentifierSize);
        return marker == kApp2Marker && want_icc && size >= kIccIdentifierSize;
    };
    const auto visit = [&](int marker, std::vector<JOCTET>& payload, uintmax_t at) {
        if (marker == kApp2Marker) {
            // Taking a segment gives true on success, visit gives true when there is no reason to
            // go on, hence the negation.
            if (begins_with(payload, kIccStart, kIccIdentifierSize))
                return !take_icc_segment(icc, payload, at, found);
            return false;
        }
        if (want_exif && !found.has_exif && begins_with(payload, kExifStart, sizeof kExifStart)) {
            found.has_exif = true;
            found.exif = payload;
        } else if (want_xmp && !found.has_xmp && begins_with(payload, kXmpIdentifier, kXmpIdentifierSize)) {
            found.has_xmp = true;
            found.xmp = payload;
        }
        // With ICC wanted this is never true, as later APP2 segments may still belong to the
        // profile or break its numbering.
        return !want_icc && (!want_exif || found.has_exif) && (!want_xmp || found.has_xmp);
    };

    const JpegWalk walk = walk_jpeg_segments(in, wanted, visit);
    // A read error comes first, since it can leave the segments incomplete; then a fault visit
    // set, then the walk's own.
    if (in.read_error != 0) {
        found.failure = Failure{.code = FailureCode::read_failed, .error = in.read_error};
        return faulty(std::move(found));
    }
    if (found.failure.code != FailureCode::none)
        return faulty(std::move(found));
    if (walk.failure.code != FailureCode::none) {
        found.failure = walk.failure;
        return faulty(std::move(found));
    }
    // Segments may come in any order, so the profile is joined once the walk is over.
    if (icc.any)
        put_icc_together(icc, found);
    if (found.failure.code != FailureCode::none)
        return faulty(std::move(found));
    return found;
}

JpegMetadata read_jpeg_metadata(FILE* stream, unsigned kinds)
{
    CountingReader in{stream};
    const int first = in.byte();
    // The second byte is read only after an FF. A read error is tested before the signature, so a
    // failed read is not reported as a file of another type.
    const int second = first == 0xFF ? in.byte() : EOF;
    JpegMetadata found;
    if (in.read_error != 0) {
        found.failure = Failure{.code = FailureCode::read_failed, .error = in.read_error};
        return found;
    }
    if (first != 0xFF || second != 0xD8) {
        found.failure.code = FailureCode::jpeg_not_jpeg;
        return found;
    }
    return gather_jpeg_metadata(in, kinds);
}

// The readers of the files --exif, --icc, --xmp and --metadata name, on
// arbitrary contents: read_exif_file in all four forms, read_icc_profile on
// a profile or a JPEG, read_xmp_file on a packet or a JPEG, and
// read_jpeg_metadata; and optionally the whole marker step
// (insert_extra_markers) writing into a small JPEG.
//
// Checks: a block read without fault fits an APP1 segment and is what its
// form says (the file itself for a raw block, the identifier and the file for
// a bare TIFF block, the bytes after the length for a prefixed one, an APP1
// payload of the JPEG for a JPEG); a block too large is larger than its
// form's limit; the same payload given in each of the other forms reads back
// the same; a profile taken is the whole file with a header that agrees; an
// XMP packet taken is the identifier and the file, or an APP1 segment of the
// JPEG; what --metadata gathers is only of the kinds asked, each a segment
// of the JPEG, and agrees with what --exif, --icc and --xmp take from the
// same JPEG; a fault leaves nothing behind. The Exif and XMP editors on the
// same bytes: a block they cannot follow is left as it was, one they edit
// never grows, and editing it again changes nothing more.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "markers/exif_file.h"
#include "markers/exif_orientation.h"
#include "markers/exif_refit.h"
#include "markers/extra_markers.h"
#include "markers/icc_profile.h"
#include "markers/jpeg_metadata.h"
#include "markers/xmp_file.h"
#include "markers/xmp_orientation.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/input_layout.h"
#include "fuzz/temp_path.h"

namespace {

namespace options = fuzz::marker_options;

// A stream over bytes, closed with the holder.
struct MemoryFile {
    FILE* stream;
    explicit MemoryFile(std::string& bytes)
        : stream(bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb"))
    {
        if (!stream)
            fuzz::violation("cannot open a memory stream");
    }
    ~MemoryFile() { std::fclose(stream); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
};

ExifBlock read_exif_from(std::string bytes)
{
    MemoryFile file(bytes);
    return read_exif_file(file.stream);
}

std::string as_text(const std::vector<JOCTET>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string big_endian_16(size_t value)
{
    return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

bool is_exif(const std::string& payload)
{
    return payload.compare(0, 6, std::string("Exif\0\0", 6)) == 0;
}

bool is_tiff(const std::string& bytes)
{
    return bytes.compare(0, 4, std::string("MM\0\x2A", 4)) == 0 ||
           bytes.compare(0, 4, std::string("II\x2A\0", 4)) == 0;
}

void check_exif(const std::string& contents)
{
    const ExifBlock block = read_exif_from(contents);
    const std::string first_two = contents.substr(0, 2);
    if (first_two == "\xFF\xD8")
        FUZZ_CHECK(block.form == ExifForm::jpeg);
    else if (is_exif(contents))
        FUZZ_CHECK(block.form == ExifForm::raw);
    else if (is_tiff(contents))
        FUZZ_CHECK(block.form == ExifForm::bare_tiff);
    else
        FUZZ_CHECK(block.form == ExifForm::length_prefixed);

    const FailureCode code = block.failure.code;
    if (code != FailureCode::none) {
        FUZZ_CHECK(block.payload.empty());
        FUZZ_CHECK(code != FailureCode::read_failed);  // a memory stream never fails
        if (code == FailureCode::exif_raw_too_large || code == FailureCode::exif_bare_too_large) {
            const uintmax_t limit = block.form == ExifForm::bare_tiff ? kMaxApp1Payload - 6 : kMaxApp1Payload;
            FUZZ_CHECK((code == FailureCode::exif_bare_too_large) == (block.form == ExifForm::bare_tiff));
            FUZZ_CHECK(block.form != ExifForm::length_prefixed && block.form != ExifForm::jpeg);
            FUZZ_CHECK(block.failure.expected == limit && contents.size() > limit);
        }
        return;
    }
    const std::string payload = as_text(block.payload);
    FUZZ_CHECK(payload.size() <= kMaxApp1Payload);
    switch (block.form) {
    case ExifForm::raw:
        FUZZ_CHECK(payload == contents);
        break;
    case ExifForm::bare_tiff:
        FUZZ_CHECK(payload == std::string("Exif\0\0", 6) + contents);
        break;
    case ExifForm::length_prefixed:
        if (!block.wanted) {
            FUZZ_CHECK(payload.empty() && first_two == std::string(2, '\0'));
            return;
        }
        FUZZ_CHECK(contents.compare(0, 2, big_endian_16(payload.size() + 2)) == 0);
        FUZZ_CHECK(contents.compare(2, payload.size(), payload) == 0);
        break;
    case ExifForm::jpeg:
        FUZZ_CHECK(is_exif(payload));
        FUZZ_CHECK(contents.find("\xFF\xE1" + big_endian_16(payload.size() + 2) + payload) !=
                   std::string::npos);
        break;
    }
    FUZZ_CHECK(block.wanted);

    // The same payload in the other forms reads back the same. A length of
    // FF D8, "Ex" followed by "if\0\0", or "MM" or "II" followed by the rest
    // of a TIFF header, reads as another form: such a block has no
    // length-prefixed form.
    std::vector<std::string> forms;
    const std::string prefixed = big_endian_16(payload.size() + 2) + payload;
    if (prefixed.compare(0, 2, "\xFF\xD8") != 0 && !is_exif(prefixed) && !is_tiff(prefixed))
        forms.push_back(prefixed);
    if (is_exif(payload)) {
        if (is_tiff(payload.substr(6)))
            forms.push_back(payload.substr(6));
        forms.push_back(payload);
        forms.push_back("\xFF\xD8\xFF\xE1" + big_endian_16(payload.size() + 2) + payload + "\xFF\xD9");
    }
    for (const std::string& form : forms) {
        const ExifBlock again = read_exif_from(form);
        FUZZ_CHECK(again.failure.code == FailureCode::none && again.wanted && as_text(again.payload) == payload);
    }
}

bool is_jpeg(const std::string& contents)
{
    return contents.compare(0, 2, "\xFF\xD8") == 0;
}

// payload is the payload of a segment of marker in contents.
bool is_segment_of(const std::string& contents, int marker, const std::string& payload)
{
    return contents.find("\xFF" + std::string(1, static_cast<char>(marker)) + big_endian_16(payload.size() + 2) +
                         payload) != std::string::npos;
}

std::string xmp_identifier()
{
    return std::string(kXmpIdentifier, kXmpIdentifierSize);
}

IccProfile read_icc_from(std::string bytes)
{
    MemoryFile file(bytes);
    return read_icc_profile(file.stream);
}

XmpPacket read_xmp_from(std::string bytes)
{
    MemoryFile file(bytes);
    return read_xmp_file(file.stream);
}

void check_icc(const std::string& contents)
{
    const IccProfile profile = read_icc_from(contents);
    FUZZ_CHECK(profile.failure.code != FailureCode::read_failed);
    if (is_jpeg(contents)) {
        FUZZ_CHECK(profile.from_jpeg);
        if (profile.failure.code != FailureCode::none) {
            FUZZ_CHECK(profile.data.empty());
            return;
        }
        FUZZ_CHECK(check_icc_profile(profile.data).code == FailureCode::none);
        FUZZ_CHECK(profile.file_size == profile.data.size());
        return;
    }
    FUZZ_CHECK(!profile.from_jpeg);
    FUZZ_CHECK(profile.file_size == std::min<uintmax_t>(contents.size(), kMaxIccProfile + 1));
    if (profile.failure.code != FailureCode::none) {
        FUZZ_CHECK(profile.data.empty());
        return;
    }
    FUZZ_CHECK(as_text(profile.data) == contents);
    FUZZ_CHECK(contents.size() >= kIccHeaderSize && contents.size() <= kMaxIccProfile);
    FUZZ_CHECK(profile.declared_size == contents.size());
    FUZZ_CHECK(contents.compare(36, 4, "acsp") == 0);
    FUZZ_CHECK(icc_segment_count(contents.size()) >= 1 && icc_segment_count(contents.size()) <= 255);
}

void check_xmp(const std::string& contents)
{
    const XmpPacket packet = read_xmp_from(contents);
    FUZZ_CHECK(packet.failure.code != FailureCode::read_failed);
    FUZZ_CHECK(packet.from_jpeg == is_jpeg(contents));
    if (packet.failure.code != FailureCode::none) {
        FUZZ_CHECK(packet.payload.empty());
        if (packet.failure.code == FailureCode::empty)
            FUZZ_CHECK(contents.empty());
        if (packet.failure.code == FailureCode::xmp_too_large)
            FUZZ_CHECK(!packet.from_jpeg && contents.size() > kMaxXmpPacket);
        return;
    }
    const std::string payload = as_text(packet.payload);
    FUZZ_CHECK(payload.compare(0, kXmpIdentifierSize, xmp_identifier()) == 0);
    if (packet.from_jpeg)
        FUZZ_CHECK(is_segment_of(contents, 0xE1, payload));
    else
        FUZZ_CHECK(payload == xmp_identifier() + contents && contents.size() <= kMaxXmpPacket);
}

void check_metadata(std::string contents, unsigned kinds)
{
    JpegMetadata found;
    {
        MemoryFile file(contents);
        found = read_jpeg_metadata(file.stream, kinds);
    }
    FUZZ_CHECK(found.failure.code != FailureCode::read_failed);
    FUZZ_CHECK((found.failure.code == FailureCode::jpeg_not_jpeg) == !is_jpeg(contents));
    if (found.failure.code != FailureCode::none) {
        FUZZ_CHECK(!found.has_exif && !found.has_xmp && !found.has_icc);
        FUZZ_CHECK(found.exif.empty() && found.xmp.empty() && found.icc.empty());
    }
    FUZZ_CHECK(!found.has_exif || (kinds & kMetadataExif));
    FUZZ_CHECK(!found.has_xmp || (kinds & kMetadataXmp));
    FUZZ_CHECK(!found.has_icc || (kinds & kMetadataIcc));
    if (found.has_exif) {
        const std::string exif = as_text(found.exif);
        FUZZ_CHECK(is_exif(exif) && is_segment_of(contents, 0xE1, exif));
        const ExifBlock alone = read_exif_from(contents);
        FUZZ_CHECK(alone.failure.code == FailureCode::none && as_text(alone.payload) == exif);
    }
    if (found.has_xmp) {
        const std::string xmp = as_text(found.xmp);
        FUZZ_CHECK(is_segment_of(contents, 0xE1, xmp));
        const XmpPacket alone = read_xmp_from(contents);
        FUZZ_CHECK(alone.failure.code == FailureCode::none && as_text(alone.payload) == xmp);
    }
    // Both walk to the first scan, so they meet the same segments and faults.
    if ((kinds & kMetadataIcc) && is_jpeg(contents)) {
        const IccProfile alone = read_icc_from(contents);
        if (found.failure.code != FailureCode::none)
            FUZZ_CHECK(alone.failure.code == found.failure.code);
        else if (found.has_icc)
            FUZZ_CHECK(alone.failure.code == FailureCode::none && alone.data == found.icc);
        else
            FUZZ_CHECK(alone.failure.code == FailureCode::icc_jpeg_without_profile);
    }
}

jpeg_compress_struct compressor;
jpeg_error_mgr error_manager;

// No object with a destructor lives here: libjpeg's error exit jumps back. A
// fatal error of the marker step (pm_error) is thrown through this frame, so
// the caller destroys the compressor on that path.
void write_markers(const ConversionOptions& record)
{
    std::jmp_buf here;
    compressor.err = jpeg_std_error(&error_manager);
    error_manager.error_exit = fuzz::jump_error_exit;
    fuzz::jump_target = &here;
    if (setjmp(here) == 0) {
        jpeg_create_compress(&compressor);
        compressor.image_width = 8;
        compressor.image_height = 8;
        compressor.input_components = 1;
        compressor.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&compressor);
        fuzz::install_discarding_destination(&compressor);
        jpeg_start_compress(&compressor, TRUE);
        insert_extra_markers(&compressor, record);
        fuzz::write_grey_rows(&compressor);
        jpeg_finish_compress(&compressor);
    }
    fuzz::jump_target = nullptr;
}

void write_through_marker_step(const std::string& contents, const char* ConversionOptions::*path)
{
    if (!fuzz::write_scratch(contents))
        return;
    ConversionOptions record;
    record.*path = fuzz::scratch_path().c_str();
    std::memset(&compressor, 0, sizeof compressor);
    try {
        write_markers(record);
    } catch (const fuzz::FatalError&) {
        fuzz::jump_target = nullptr;  // its frame is gone
    }
    jpeg_destroy_compress(&compressor);
}

}  // namespace

// The editors --metadata and --upright run on a copied block.
void check_editors(const std::string& contents)
{
    const std::vector<uint8_t> before(contents.begin(), contents.end());
    std::vector<uint8_t> bytes = before;
    const ExifRefit refit = refit_exif_to_image(bytes, 6, 5);
    if (!refit.readable) {
        FUZZ_CHECK(bytes == before);
    } else {
        FUZZ_CHECK(bytes.size() <= before.size() && bytes.size() >= 14);
        FUZZ_CHECK(refit.thumbnail_cut == (bytes.size() < before.size()));
        std::vector<uint8_t> again = bytes;
        const ExifRefit second = refit_exif_to_image(again, 6, 5);
        FUZZ_CHECK(second.readable && !second.thumbnail_unlinked && again == bytes);
    }
    const size_t refitted_size = bytes.size();
    set_orientation_upright(bytes);
    FUZZ_CHECK(bytes.size() == refitted_size);

    std::vector<uint8_t> xmp = before;
    set_xmp_orientation_upright(xmp);
    FUZZ_CHECK(xmp.size() <= before.size());
    std::vector<uint8_t> xmp_again = xmp;
    set_xmp_orientation_upright(xmp_again);
    FUZZ_CHECK(xmp_again == xmp);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::FatalReturns fatal_returns;
    if (size < 1)
        return 0;
    const fuzz::MarkerCase input = fuzz::decode_marker_case(data, size);
    const char* ConversionOptions::*path = &ConversionOptions::exif_path;
    if (input.options & options::METADATA) {
        const unsigned kinds = input.options >> options::KINDS_SHIFT & options::KINDS_MASK;
        check_metadata(input.contents, kinds != 0 ? kinds : kMetadataExif | kMetadataXmp | kMetadataIcc);
        path = &ConversionOptions::metadata_path;
    } else if (input.options & options::XMP) {
        check_xmp(input.contents);
        check_editors(input.contents);
        path = &ConversionOptions::xmp_path;
    } else if (input.options & options::ICC) {
        check_icc(input.contents);
        path = &ConversionOptions::icc_path;
    } else {
        check_exif(input.contents);
        check_editors(input.contents);
    }
    if (input.options & options::WRITE)
        write_through_marker_step(input.contents, path);
    return 0;
}

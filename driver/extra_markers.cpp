#include "driver/extra_markers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "compressor/guarded_calls.h"
#include "driver/exif_file.h"
#include "driver/icc_profile.h"
#include "toolkit/files.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

// libjpeg writes a marker where the stream stands: after jpeg_start_compress
// (SOI and the JFIF APP0) and before the first row, which brings the tables
// and the frame header. Nothing checks that an Exif block is Exif beyond
// finding it; a profile is checked only enough to tell it from another file.

namespace {

struct MarkerFileCloser {
    void operator()(FILE* stream) const { pm_close(stream); }
};
using MarkerFile = std::unique_ptr<FILE, MarkerFileCloser>;

void write_comment(j_compress_ptr compressor, const char* text)
{
    // A text longer than a marker holds is libjpeg's to reject; the clamp only
    // keeps such a length from wrapping into an acceptable one on the way.
    const size_t length = std::min<size_t>(std::strlen(text), UINT_MAX);
    jpeg_guarded(compressor, [&] {
        jpeg_write_marker(compressor, JPEG_COM, reinterpret_cast<const JOCTET*>(text),
                          static_cast<unsigned>(length));
    });
}

[[noreturn]] void refuse_exif(const char* given_path, const ExifBlock& block)
{
    const std::string shown = pm_shown_name(given_path);
    const char* path = shown.c_str();
    const uintmax_t at = block.expected;
    switch (block.fault) {
    case ExifFault::no_length:
        pm_error("Exif header file '%s' ends before its two length bytes", path);
    case ExifFault::invalid_length:
        pm_error("Exif header file '%s' has an invalid length of 1 "
                 "(the length counts its own two bytes)", path);
    case ExifFault::short_payload:
        pm_error("Premature end of file on exif header file '%s'.  "
                 "Should be %d bytes of data, read only %d", path,
                 static_cast<int>(block.expected), static_cast<int>(block.got));
    case ExifFault::raw_too_large:
        if (block.form == ExifForm::bare_tiff)
            pm_error("Exif header file '%s' is a bare Exif block of more than %ju bytes; "
                     "an APP1 segment holds at most %ju with the 6-byte identifier", path,
                     block.expected, kMaxApp1Payload);
        pm_error("Exif header file '%s' is a raw Exif block of more than %ju bytes; "
                 "an APP1 segment holds at most %ju", path, block.expected, kMaxApp1Payload);
    case ExifFault::jpeg_bad_marker:
        pm_error("Exif header file '%s' is not a valid JPEG: no marker at offset %ju", path, at);
    case ExifFault::jpeg_bad_length:
        pm_error("Exif header file '%s' is not a valid JPEG: the segment at offset %ju "
                 "has a length of %ju", path, at, block.got);
    case ExifFault::jpeg_ends_early:
        pm_error("Exif header file '%s' is a JPEG cut short: it ends at offset %ju, "
                 "before any Exif segment or scan", path, at);
    case ExifFault::jpeg_cut_short:
        pm_error("Exif header file '%s' is a JPEG cut short: the segment at offset %ju "
                 "runs past the end of the file", path, at);
    case ExifFault::jpeg_without_exif:
        pm_error("Exif header file '%s' is a JPEG without an Exif APP1 segment", path);
    case ExifFault::read_failed:
        pm_error("cannot read '%s': %s", path, std::strerror(block.read_error));
    case ExifFault::none:
        break;
    }
    pm_error("INTERNAL ERROR: no reason for refusing exif header file '%s'", path);
}

// Returns whether a segment was written.
bool write_exif_block(j_compress_ptr compressor, const char* path)
{
    MarkerFile file(pm_openr(path));
    const ExifBlock block = read_exif_file(file.get());
    if (block.fault != ExifFault::none)
        refuse_exif(path, block);  // the block holds no payload then
    if (block.wanted)
        jpeg_guarded(compressor, [&] {
            jpeg_write_marker(compressor, JPEG_APP0 + 1, block.payload.data(),
                              static_cast<unsigned>(block.payload.size()));
        });
    return block.wanted;
}

[[noreturn]] void refuse_icc(const char* given_path, const IccProfile& profile)
{
    const std::string shown = pm_shown_name(given_path);
    const char* path = shown.c_str();
    switch (profile.fault) {
    case IccFault::empty:
        pm_error("ICC profile file '%s' is empty", path);
    case IccFault::too_large:
        pm_error("ICC profile file '%s' is larger than %ju bytes, the most 255 APP2 segments "
                 "carry", path, kMaxIccProfile);
    case IccFault::too_short:
        pm_error("ICC profile file '%s' is not an ICC profile: %ju bytes, shorter than the "
                 "%ju-byte profile header", path, profile.file_size, kIccHeaderSize);
    case IccFault::size_mismatch:
        pm_error("ICC profile file '%s' is not an ICC profile: its header gives a size of "
                 "%lu bytes, the file holds %ju", path,
                 static_cast<unsigned long>(profile.declared_size), profile.file_size);
    case IccFault::no_signature:
        pm_error("ICC profile file '%s' is not an ICC profile: no 'acsp' signature at offset 36",
                 path);
    case IccFault::read_failed:
        pm_error("cannot read '%s': %s", path, std::strerror(profile.read_error));
    case IccFault::none:
        break;
    }
    pm_error("INTERNAL ERROR: no reason for refusing ICC profile file '%s'", path);
}

void write_icc_profile(j_compress_ptr compressor, const char* path, bool verbose)
{
    MarkerFile file(pm_openr(path));
    const IccProfile profile = read_icc_profile(file.get());
    if (profile.fault != IccFault::none)
        refuse_icc(path, profile);  // the profile holds no data then
    if (verbose)
        pm_message("Embedding the ICC profile from '%s': %ju bytes in %u APP2 segments.", pm_shown_name(path).c_str(),
                   profile.file_size, icc_segment_count(profile.file_size));
    jpeg_guarded(compressor, [&] {
        jpeg_write_icc_profile(compressor, profile.data.data(), static_cast<unsigned>(profile.data.size()));
    });
}

}  // namespace

AddedMarkers insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options)
{
    AddedMarkers added;
    if (options.comment) {
        write_comment(compressor, options.comment);
        added.comment = true;
    }
    if (options.exif_path)
        added.exif = write_exif_block(compressor, options.exif_path);
    if (options.icc_path) {
        write_icc_profile(compressor, options.icc_path, options.verbose != 0);
        added.icc = true;
    }
    return added;
}

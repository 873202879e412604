#include "markers/extra_markers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "compressor/guarded_calls.h"
#include "markers/exif_file.h"
#include "markers/exif_orientation.h"
#include "markers/icc_profile.h"
#include "markers/jpeg_metadata.h"
#include "markers/metadata_folder.h"
#include "markers/xmp_file.h"
#include "toolkit/files.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

// libjpeg writes a marker where the stream stands: after jpeg_start_compress
// (SOI and the JFIF APP0) and before the first row, which brings the tables
// and the frame header. Nothing checks that an Exif block is Exif beyond
// finding it; a profile is checked only enough to tell it from another file.

namespace {

// Reads path with read (a reader of the file's content from a stream).
template <typename Read>
auto read_marker_file(const char* path, Read read)
{
    MarkerFileContent<decltype(read(stdin))> file;
    FILE* stream = pm_try_openr(path, &file.open_error);
    if (!stream)
        return file;
    file.content = read(stream);
    if (stream != stdin)  // standard input stays open: no later file may take descriptor 0
        pm_close(stream);
    return file;
}

// Ends the conversion as opening the file would have.
template <typename Content>
const Content& opened(const char* path, const MarkerFileContent<Content>& file)
{
    if (file.open_error != 0)
        pm_cannot_open(path, file.open_error);
    return file.content;
}

// The kinds the --metadata file is searched for: those no option of their
// own names.
unsigned metadata_kinds(const ConversionOptions& options)
{
    unsigned kinds = 0;
    if (!options.exif_path)
        kinds |= kMetadataExif;
    if (!options.xmp_path)
        kinds |= kMetadataXmp;
    if (!options.icc_path)
        kinds |= kMetadataIcc;
    return kinds;
}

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

// role names the file as the option does: "ICC profile file", "XMP file", "Metadata file".
[[noreturn]] void refuse_jpeg_metadata(const char* role, const char* given_path, const JpegMetadata& found)
{
    const std::string shown = pm_shown_name(given_path);
    const char* path = shown.c_str();
    switch (found.fault) {
    case JpegMetadataFault::not_jpeg:
        pm_error("%s '%s' is not a JPEG: it does not start with FF D8", role, path);
    case JpegMetadataFault::bad_marker:
        pm_error("%s '%s' is not a valid JPEG: no marker at offset %ju", role, path, found.at);
    case JpegMetadataFault::bad_length:
        pm_error("%s '%s' is not a valid JPEG: the segment at offset %ju has a length of %u", role, path,
                 found.at, found.length);
    case JpegMetadataFault::ends_early:
        pm_error("%s '%s' is a JPEG cut short: it ends at offset %ju, before its first scan", role, path,
                 found.at);
    case JpegMetadataFault::cut_short:
        pm_error("%s '%s' is a JPEG cut short: the segment at offset %ju runs past the end of the file", role,
                 path, found.at);
    case JpegMetadataFault::read_failed:
        pm_error("cannot read '%s': %s", path, std::strerror(found.read_error));
    case JpegMetadataFault::icc_truncated:
        pm_error("%s '%s' has an ICC_PROFILE segment at offset %ju too short to hold its number and count",
                 role, path, found.at);
    case JpegMetadataFault::icc_out_of_range:
        pm_error("%s '%s' has an ICC_PROFILE segment at offset %ju numbered %u of %u", role, path, found.at,
                 found.number, found.count);
    case JpegMetadataFault::icc_count_mismatch:
        pm_error("%s '%s' has ICC_PROFILE segments that disagree on their count: %u and %u", role, path,
                 found.count, found.other_count);
    case JpegMetadataFault::icc_repeated:
        pm_error("%s '%s' has ICC_PROFILE segment %u of %u twice", role, path, found.number, found.count);
    case JpegMetadataFault::icc_missing:
        pm_error("%s '%s' lacks ICC_PROFILE segment %u of %u", role, path, found.number, found.count);
    case JpegMetadataFault::icc_not_a_profile:
        pm_error("%s '%s' has ICC_PROFILE segments that do not make an ICC profile", role, path);
    case JpegMetadataFault::none:
        break;
    }
    pm_error("INTERNAL ERROR: no reason for refusing %s '%s'", role, path);
}

void write_app1(j_compress_ptr compressor, const std::vector<JOCTET>& payload)
{
    jpeg_guarded(compressor, [&] {
        jpeg_write_marker(compressor, JPEG_APP0 + 1, payload.data(), static_cast<unsigned>(payload.size()));
    });
}

// With --upright, a copy of the block whose Orientation says 1: the block
// read is shared by the images of the run. What was found is said only
// under --verbose: a block without the tag is as upright as it can be.
void write_exif_payload(j_compress_ptr compressor, const std::vector<JOCTET>& payload,
                        const ConversionOptions& options)
{
    if (!options.upright) {
        write_app1(compressor, payload);
        return;
    }
    std::vector<JOCTET> upright = payload;
    const OrientationResult result = set_orientation_upright(upright);
    if (options.verbose) {
        switch (result.change) {
        case OrientationChange::set_upright:
            pm_message("--upright: the Exif Orientation %u is set to 1.", result.before);
            break;
        case OrientationChange::already_upright:
            pm_message("--upright: the Exif Orientation is 1 already.");
            break;
        case OrientationChange::no_tag:
            pm_message("--upright: the Exif block has no Orientation tag; it is written as it was.");
            break;
        case OrientationChange::unusable_tag:
            pm_message("--upright: the Exif Orientation tag is not one SHORT; the block is written as it was.");
            break;
        case OrientationChange::unreadable:
            pm_message("--upright: the Exif block has no readable first directory; it is written as it was.");
            break;
        }
    }
    write_app1(compressor, upright);
}

// Returns whether a segment was written.
bool write_exif_block(j_compress_ptr compressor, const char* path, const MarkerFileContent<ExifBlock>& file,
                      const ConversionOptions& options)
{
    const ExifBlock& block = opened(path, file);
    if (block.fault != ExifFault::none)
        refuse_exif(path, block);  // the block holds no payload then
    if (block.wanted)
        write_exif_payload(compressor, block.payload, options);
    return block.wanted;
}

[[noreturn]] void refuse_xmp(const char* given_path, const XmpPacket& packet)
{
    const std::string shown = pm_shown_name(given_path);
    const char* path = shown.c_str();
    switch (packet.fault) {
    case XmpFault::empty:
        pm_error("XMP file '%s' is empty", path);
    case XmpFault::too_large:
        pm_error("XMP file '%s' holds more than %ju bytes, the most an XMP APP1 segment carries", path,
                 kMaxXmpPacket);
    case XmpFault::read_failed:
        pm_error("cannot read '%s': %s", path, std::strerror(packet.read_error));
    case XmpFault::jpeg_fault:
        refuse_jpeg_metadata("XMP file", given_path, packet.jpeg);
    case XmpFault::jpeg_without_xmp:
        pm_error("XMP file '%s' is a JPEG without an XMP APP1 segment", path);
    case XmpFault::none:
        break;
    }
    pm_error("INTERNAL ERROR: no reason for refusing XMP file '%s'", path);
}

void write_xmp_packet(j_compress_ptr compressor, const char* path, const MarkerFileContent<XmpPacket>& file)
{
    const XmpPacket& packet = opened(path, file);
    if (packet.fault != XmpFault::none)
        refuse_xmp(path, packet);
    write_app1(compressor, packet.payload);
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
    case IccFault::jpeg_fault:
        refuse_jpeg_metadata("ICC profile file", given_path, profile.jpeg);
    case IccFault::jpeg_without_profile:
        pm_error("ICC profile file '%s' is a JPEG without an ICC_PROFILE APP2 segment", path);
    case IccFault::none:
        break;
    }
    pm_error("INTERNAL ERROR: no reason for refusing ICC profile file '%s'", path);
}

// path names the file the profile came from.
void embed_icc_profile(j_compress_ptr compressor, const std::vector<JOCTET>& profile, const char* path,
                       bool verbose)
{
    if (verbose)
        pm_message("Embedding the ICC profile from '%s': %zu bytes in %u APP2 segments.",
                   pm_shown_name(path).c_str(), profile.size(), icc_segment_count(profile.size()));
    jpeg_guarded(compressor, [&] {
        jpeg_write_icc_profile(compressor, profile.data(), static_cast<unsigned>(profile.size()));
    });
}

void write_icc_profile(j_compress_ptr compressor, const char* path, const MarkerFileContent<IccProfile>& file,
                       bool verbose)
{
    const IccProfile& profile = opened(path, file);
    if (profile.fault != IccFault::none)
        refuse_icc(path, profile);  // the profile holds no data then
    embed_icc_profile(compressor, profile.data, path, verbose);
}

// For the warning, in the order the segments are written.
std::string kinds_named(unsigned kinds)
{
    std::vector<std::string> names;
    if (kinds & kMetadataExif)
        names.emplace_back("Exif block");
    if (kinds & kMetadataXmp)
        names.emplace_back("XMP packet");
    if (kinds & kMetadataIcc)
        names.emplace_back("ICC profile");
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// The kinds no option of their own names, from the --metadata JPEG at path
// (given, or found in the --metadata folder). None of them there is a
// warning, not a fault: the image is still worth writing.
const JpegMetadata& metadata_to_copy(const ConversionOptions& options, const char* path,
                                     const MarkerFileContent<JpegMetadata>& file, AddedMarkers& added)
{
    const JpegMetadata& found = opened(path, file);
    if (found.fault != JpegMetadataFault::none)
        refuse_jpeg_metadata("Metadata file", path, found);
    if (!found.has_exif && !found.has_xmp && !found.has_icc) {
        pm_message("Metadata file '%s' holds no %s; nothing copied from it", pm_shown_name(path).c_str(),
                   kinds_named(metadata_kinds(options)).c_str());
        added.metadata_warned = true;
    }
    return found;
}

// An image the --metadata folder holds no camera JPEG for gets none of its
// kinds, and warns as a camera JPEG with nothing to copy does.
const JpegMetadata* image_metadata_to_copy(const ConversionOptions& options, const ImageMetadata& own,
                                           AddedMarkers& added)
{
    if (!own.path.empty())
        return &metadata_to_copy(options, own.path.c_str(), own.file, added);
    const std::string folder = pm_shown_name(options.metadata_path);
    if (own.image == "-") {
        pm_message("Metadata folder '%s' holds no JPEG for standard input, which has no name to pair; "
                   "nothing copied for it", folder.c_str());
    } else {
        const std::string base = pm_shown_name(image_base_name(own.image));
        pm_message("Metadata folder '%s' holds no %s.jpg or %s.jpeg for '%s'; nothing copied for it",
                   folder.c_str(), base.c_str(), base.c_str(), pm_shown_name(own.image).c_str());
    }
    added.metadata_warned = true;
    return nullptr;
}

}  // namespace

bool metadata_from_folder(const ConversionOptions& options)
{
    if (options.marker_files)
        return options.marker_files->metadata_folder;
    return options.metadata_path && std::strcmp(options.metadata_path, "-") != 0 &&
           names_a_folder(options.metadata_path);
}

ImageMetadata read_image_metadata(const ConversionOptions& options, const std::string& image)
{
    ImageMetadata own;
    own.image = image;
    own.path = camera_jpeg_for(image, options.metadata_path);
    if (!own.path.empty()) {
        const unsigned kinds = metadata_kinds(options);
        own.file = read_marker_file(own.path.c_str(),
                                    [kinds](FILE* stream) { return read_jpeg_metadata(stream, kinds); });
    }
    return own;
}

MarkerFiles read_marker_files(const ConversionOptions& options)
{
    MarkerFiles files;
    if (options.metadata_path && std::strcmp(options.metadata_path, "-") != 0 &&
        names_a_folder(options.metadata_path)) {
        files.metadata_folder = true;
    } else if (options.metadata_path) {
        const unsigned kinds = metadata_kinds(options);
        files.metadata =
            read_marker_file(options.metadata_path, [kinds](FILE* stream) { return read_jpeg_metadata(stream, kinds); });
    }
    if (options.exif_path)
        files.exif = read_marker_file(options.exif_path, read_exif_file);
    if (options.xmp_path)
        files.xmp = read_marker_file(options.xmp_path, read_xmp_file);
    if (options.icc_path)
        files.icc = read_marker_file(options.icc_path, read_icc_profile);
    return files;
}

AddedMarkers insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options)
{
    // A conversion made alone reads its files here; a run's come read.
    std::optional<MarkerFiles> read_here;
    if (!options.marker_files)
        read_here = read_marker_files(options);
    const MarkerFiles& files = options.marker_files ? *options.marker_files : *read_here;

    // An image's own camera JPEG, when the run did not read it for this image.
    std::optional<ImageMetadata> own_read_here;
    const ImageMetadata* own = options.image_metadata;
    if (files.metadata_folder && !own)
        own = &own_read_here.emplace(read_image_metadata(options, options.input_path));

    AddedMarkers added;
    // Looked at before anything is written, so a bad file ends the run first.
    const JpegMetadata* metadata = files.metadata ? &metadata_to_copy(options, options.metadata_path,
                                                                      *files.metadata, added)
                                   : own          ? image_metadata_to_copy(options, *own, added)
                                                  : nullptr;
    const char* metadata_path = own ? own->path.c_str() : options.metadata_path;
    if (options.comment) {
        write_comment(compressor, options.comment);
        added.comment = true;
    }
    if (files.exif) {
        added.exif = write_exif_block(compressor, options.exif_path, *files.exif, options);
    } else if (metadata && metadata->has_exif) {
        write_exif_payload(compressor, metadata->exif, options);
        added.exif = true;
    }
    if (options.upright && options.verbose && !added.exif)
        pm_message("--upright: no Exif block is written; there is no Orientation to set.");
    if (files.xmp) {
        write_xmp_packet(compressor, options.xmp_path, *files.xmp);
        added.xmp = true;
    } else if (metadata && metadata->has_xmp) {
        write_app1(compressor, metadata->xmp);
        added.xmp = true;
    }
    if (files.icc) {
        write_icc_profile(compressor, options.icc_path, *files.icc, options.verbose != 0);
        added.icc = true;
    } else if (metadata && metadata->has_icc) {
        embed_icc_profile(compressor, metadata->icc, metadata_path, options.verbose != 0);
        added.icc = true;
    }
    return added;
}

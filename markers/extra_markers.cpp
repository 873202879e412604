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
#include "markers/exif_refit.h"
#include "markers/icc_profile.h"
#include "markers/jpeg_metadata.h"
#include "markers/metadata_folder.h"
#include "markers/xmp_file.h"
#include "markers/xmp_orientation.h"
#include "toolkit/failure.h"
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

// Ends the conversion with what the reader found wrong with the file; role
// names the file as the option does: "Exif header file", "XMP file", ...
[[noreturn]] void refuse(const char* role, const char* path, const Failure& failure)
{
    pm_fail(failure, FailureSubject{role, pm_shown_name(path)});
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

void write_app1(j_compress_ptr compressor, const std::vector<JOCTET>& payload)
{
    jpeg_guarded(compressor, [&] {
        jpeg_write_marker(compressor, JPEG_APP0 + 1, payload.data(), static_cast<unsigned>(payload.size()));
    });
}

// Whether the block is a camera's, from --metadata, to be fitted to the
// image written, or a file's own (--exif), written as it is.
enum class ExifSource { exif_file, camera_jpeg };

// A copy of the block fitted to the image, with --upright whose Orientation
// says 1: the block read is shared by the images of the run. What was found
// is said only under --verbose: a block without the tag is as upright as it
// can be.
void write_exif_payload(j_compress_ptr compressor, const std::vector<JOCTET>& payload,
                        const ConversionOptions& options, ExifSource source)
{
    if (!options.upright && source == ExifSource::exif_file) {
        write_app1(compressor, payload);
        return;
    }
    std::vector<JOCTET> upright = payload;
    if (source == ExifSource::camera_jpeg)
        refit_exif_to_image(upright, compressor->image_width, compressor->image_height);
    if (!options.upright) {
        write_app1(compressor, upright);
        return;
    }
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
    if (block.failure.code != FailureCode::none)
        refuse("Exif header file", path, block.failure);  // the block holds no payload then
    if (block.wanted)
        write_exif_payload(compressor, block.payload, options, ExifSource::exif_file);
    return block.wanted;
}

// With --upright, a copy of the packet whose tiff:Orientation says 1.
void write_xmp_payload(j_compress_ptr compressor, const std::vector<JOCTET>& payload,
                       const ConversionOptions& options)
{
    if (!options.upright) {
        write_app1(compressor, payload);
        return;
    }
    std::vector<JOCTET> upright = payload;
    set_xmp_orientation_upright(upright);
    write_app1(compressor, upright);
}

void write_xmp_packet(j_compress_ptr compressor, const char* path, const MarkerFileContent<XmpPacket>& file,
                      const ConversionOptions& options)
{
    const XmpPacket& packet = opened(path, file);
    if (packet.failure.code != FailureCode::none)
        refuse("XMP file", path, packet.failure);
    write_xmp_payload(compressor, packet.payload, options);
}

// path names the file the profile came from.
void embed_icc_profile(j_compress_ptr compressor, const std::vector<JOCTET>& profile, const char* path,
                       bool verbose)
{
    if (verbose) {
        const unsigned segments = icc_segment_count(profile.size());
        pm_message("Embedding the ICC profile from '%s': %zu bytes in %u APP2 %s.", pm_shown_name(path).c_str(),
                   profile.size(), segments, segments == 1 ? "segment" : "segments");
    }
    jpeg_guarded(compressor, [&] {
        jpeg_write_icc_profile(compressor, profile.data(), static_cast<unsigned>(profile.size()));
    });
}

void write_icc_profile(j_compress_ptr compressor, const char* path, const MarkerFileContent<IccProfile>& file,
                       bool verbose)
{
    const IccProfile& profile = opened(path, file);
    if (profile.failure.code != FailureCode::none)
        refuse("ICC profile file", path, profile.failure);  // the profile holds no data then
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
    if (found.failure.code != FailureCode::none)
        refuse("Metadata file", path, found.failure);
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
    if (!own.path.empty()) {
        if (!own.shared_with.empty()) {
            pm_message("Metadata file '%s' pairs with both '%s' and '%s'; its metadata is copied to both",
                       pm_shown_name(own.path).c_str(), pm_shown_name(own.shared_with).c_str(),
                       pm_shown_name(own.image).c_str());
            added.metadata_warned = true;
        }
        return &metadata_to_copy(options, own.path.c_str(), own.file, added);
    }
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

ImageMetadata read_image_metadata(const ConversionOptions& options, const std::string& image,
                                  const std::string& place)
{
    ImageMetadata own;
    own.image = image;
    if (options.marker_files && options.marker_files->metadata_folder)
        own.path = camera_jpeg_for(options.marker_files->camera_folder, place, image);
    else if (image != "-")
        own.path = camera_jpeg_for(list_camera_folder(options.metadata_path, {place}), place, image);
    if (!own.path.empty()) {
        const unsigned kinds = metadata_kinds(options);
        own.file = read_marker_file(own.path.c_str(),
                                    [kinds](FILE* stream) { return read_jpeg_metadata(stream, kinds); });
    }
    return own;
}

MarkerFiles read_marker_files(const ConversionOptions& options, CameraFolder listed)
{
    MarkerFiles files;
    if (options.metadata_path && std::strcmp(options.metadata_path, "-") != 0 &&
        names_a_folder(options.metadata_path)) {
        files.metadata_folder = true;
        files.camera_folder =
            listed.folder.empty() ? list_camera_folder(options.metadata_path, {}) : std::move(listed);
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

    // An image's own camera JPEG is read by its conversion, which knows the
    // image's name; a compression set up without one has no name to pair.
    std::optional<ImageMetadata> own_read_here;
    const ImageMetadata* own = options.image_metadata;
    if (files.metadata_folder && !own)
        own = &own_read_here.emplace(read_image_metadata(options, "-"));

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
        write_exif_payload(compressor, metadata->exif, options, ExifSource::camera_jpeg);
        added.exif = true;
    }
    if (options.upright && options.verbose && !added.exif)
        pm_message("--upright: no Exif block is written; there is no Orientation to set.");
    if (files.xmp) {
        write_xmp_packet(compressor, options.xmp_path, *files.xmp, options);
        added.xmp = true;
    } else if (metadata && metadata->has_xmp) {
        write_xmp_payload(compressor, metadata->xmp, options);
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

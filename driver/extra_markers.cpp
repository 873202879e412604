/*
 * Collects the comment, Exif block, XMP packet and ICC profile that the options ask for and writes
 * them into a JPEG being compressed. Work falls into two phases joined by an ExtraMarkers record:
 * reading opens the files, turns a reader's fault into a fatal message and keeps the payloads;
 * writing only sends that record to libjpeg. The split lets one reading serve several
 * compressions, and in insert_extra_markers it means a bad file is refused before the first of
 * these segments goes out. The libjpeg calls go through jpeg_guarded, since libjpeg may take its
 * error exit in them.
 */
#include "driver/extra_markers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "compressor/guarded_calls.h"
#include "driver/exif_file.h"
#include "driver/icc_profile.h"
#include "driver/jpeg_metadata.h"
#include "driver/xmp_file.h"
#include "toolkit/files.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

// libjpeg writes a marker where the stream stands: after jpeg_start_compress
// (SOI and the JFIF APP0) and before the first row, which brings the tables
// and the frame header. Nothing checks that an Exif block is Exif beyond
// finding it; a profile is checked only enough to tell it from another file.

namespace {

// Pairs pm_close with pm_openr, so that a stream held as MarkerFile is closed when the function
// that opened it returns, before the payload it gave is written.
struct MarkerFileCloser {
    void operator()(FILE* stream) const { pm_close(stream); }
};
using MarkerFile = std::unique_ptr<FILE, MarkerFileCloser>;

// text must not be null, which write_extra_markers checks first. The segment holds the bytes
// before the terminating NUL, not the NUL itself.
void write_comment(j_compress_ptr compressor, const char* text)
{
    // A text longer than a marker holds is libjpeg's to reject; the clamp only
    // keeps such a length from wrapping into an acceptable one on the way.
    const size_t length = std::min<size_t>(std::strlen(text), UINT_MAX);
    // With a 32-bit unsigned and a 64-bit size_t, a text of 4294967301 bytes would be cast to 5
    // without the clamp; with it, 4294967295 reaches libjpeg, far over the 65533 a segment holds.
    jpeg_guarded(compressor, [&] {
        jpeg_write_marker(compressor, JPEG_COM, reinterpret_cast<const JOCTET*>(text),
                          static_cast<unsigned>(length));
    });
}

// The cases have no break because pm_error does not return; a case that could return would fall
// into the next one's message. fault() empties the payload but keeps the form, so block.form can
// still be tested here.
[[noreturn]] void refuse_exif(const char* given_path, const ExifBlock& block)
{
    // Keeps the string alive for as long as path points into it.
    const std::string shown = pm_shown_name(given_path);
    const char* path = shown.c_str();
    // For the JPEG faults, expected carries the offset where the marker was looked for, not a
    // size. The two bytes of SOI are counted, so a wrong byte right after them is reported at
    // offset 2.
    const uintmax_t at = block.expected;
    switch (block.fault) {
    // Reached by an empty file as well as by one of a single byte.
    case ExifFault::no_length:
        pm_error("Exif header file '%s' ends before its two length bytes", path);
    case ExifFault::invalid_length:
        pm_error("Exif header file '%s' has an invalid length of 1 "
                 "(the length counts its own two bytes)", path);
    // A file of 00 10 and four more bytes declares 16, less 2 for the length itself: expected is
    // 14 and got is 4. The size comes from a 16-bit length, so it is at most 65533 and fits the
    // int that %d takes.
    case ExifFault::short_payload:
        pm_error("Premature end of file on exif header file '%s'.  "
                 "Should be %d bytes of data, read only %d", path,
                 static_cast<int>(block.expected), static_cast<int>(block.got));
    case ExifFault::raw_too_large:
        // For a bare block the reader has put the 6-byte identifier in front, so expected is
        // already kMaxApp1Payload less 6: the limit on the file's own bytes.
        if (block.form == ExifForm::bare_tiff)
            pm_error("Exif header file '%s' is a bare Exif block of more than %ju bytes; "
                     "an APP1 segment holds at most %ju with the 6-byte identifier", path,
                     block.expected, kMaxApp1Payload);
        pm_error("Exif header file '%s' is a raw Exif block of more than %ju bytes; "
                 "an APP1 segment holds at most %ju", path, block.expected, kMaxApp1Payload);
    case ExifFault::jpeg_bad_marker:
        pm_error("Exif header file '%s' is not a valid JPEG: no marker at offset %ju", path, at);
    // got is the declared length, 0 or 1 here, as a segment's length counts its own two bytes.
    case ExifFault::jpeg_bad_length:
        pm_error("Exif header file '%s' is not a valid JPEG: the segment at offset %ju "
                 "has a length of %ju", path, at, block.got);
    // The file stopped where a marker should begin: FF D8 alone ends early at offset 2, while FF
    // D8 FF E1 has begun a segment and is reported as cut short.
    case ExifFault::jpeg_ends_early:
        pm_error("Exif header file '%s' is a JPEG cut short: it ends at offset %ju, "
                 "before any Exif segment or scan", path, at);
    case ExifFault::jpeg_cut_short:
        pm_error("Exif header file '%s' is a JPEG cut short: the segment at offset %ju "
                 "runs past the end of the file", path, at);
    // The search stops at the first SOS or EOI, so an Exif segment after the first scan header
    // does not count.
    case ExifFault::jpeg_without_exif:
        pm_error("Exif header file '%s' is a JPEG without an Exif APP1 segment", path);
    // The reason was saved at the failed read, since later calls may have changed errno.
    case ExifFault::read_failed:
        pm_error("cannot read '%s': %s", path, std::strerror(block.read_error));
    case ExifFault::none:
        break;
    }
    // Reached with ExifFault::none, or with a fault that has no case above.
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

// Serves both Exif and XMP, which share APP1 and differ only in how the payload starts. No
// identifier is added here, so the payload must already begin with its own.
void write_app1(j_compress_ptr compressor, const std::vector<JOCTET>& payload)
{
    jpeg_guarded(compressor, [&] {
        jpeg_write_marker(compressor, JPEG_APP0 + 1, payload.data(), static_cast<unsigned>(payload.size()));
    });
}

// An Exif file of length 0 asks for no segment: wanted is false then.
ExifBlock read_exif_block(const char* path)
{
    MarkerFile file(pm_openr(path));
    ExifBlock block = read_exif_file(file.get());
    if (block.fault != ExifFault::none)
        refuse_exif(path, block);  // the block holds no payload then
    return block;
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
        // Passes given_path rather than path: refuse_jpeg_metadata makes the shown form itself,
        // and would otherwise apply pm_shown_name twice.
        refuse_jpeg_metadata("XMP file", given_path, packet.jpeg);
    case XmpFault::jpeg_without_xmp:
        pm_error("XMP file '%s' is a JPEG without an XMP APP1 segment", path);
    case XmpFault::none:
        break;
    }
    pm_error("INTERNAL ERROR: no reason for refusing XMP file '%s'", path);
}

std::vector<JOCTET> read_xmp_packet(const char* path)
{
    MarkerFile file(pm_openr(path));
    XmpPacket packet = read_xmp_file(file.get());
    if (packet.fault != XmpFault::none)
        refuse_xmp(path, packet);
    // The move is needed because a member of a local is not moved implicitly on return; without it
    // the payload would be copied.
    return std::move(packet.payload);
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
    // path serves only this message, which comes before the write and so appears even if libjpeg
    // then fails.
    if (verbose)
        pm_message("Embedding the ICC profile from '%s': %zu bytes in %u APP2 segments.",
                   pm_shown_name(path).c_str(), profile.size(), icc_segment_count(profile.size()));
    // libjpeg splits the profile itself. Each APP2 segment takes up to 65519 bytes of it, 65533
    // less 14 for the identifier, number and count, so 70000 bytes go out as 65519 and 4481.
    jpeg_guarded(compressor, [&] {
        jpeg_write_icc_profile(compressor, profile.data(), static_cast<unsigned>(profile.size()));
    });
}

std::vector<JOCTET> read_icc_file(const char* path)
{
    MarkerFile file(pm_openr(path));
    IccProfile profile = read_icc_profile(file.get());
    if (profile.fault != IccFault::none)
        refuse_icc(path, profile);  // the profile holds no data then
    return std::move(profile.data);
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
    // The first name gets no separator, the last of several gets " or ", those between a comma:
    // "Exif block, XMP packet or ICC profile" for three, "Exif block or ICC profile" for two.
    // Testing i == 0 first keeps a single name bare.
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// The kinds no option of their own names, from the --metadata JPEG. None of
// them there is a warning, not a fault: the image is still worth writing.
JpegMetadata read_metadata_file(const ConversionOptions& options, ExtraMarkers& read)
{
    // A kind is left out as soon as its own option is given, whatever that file turns out to hold.
    unsigned kinds = 0;
    if (!options.exif_path)
        kinds |= kMetadataExif;
    if (!options.xmp_path)
        kinds |= kMetadataXmp;
    if (!options.icc_path)
        kinds |= kMetadataIcc;
    MarkerFile file(pm_openr(options.metadata_path));
    JpegMetadata found = read_jpeg_metadata(file.get(), kinds);
    if (found.fault != JpegMetadataFault::none)
        refuse_jpeg_metadata("Metadata file", options.metadata_path, found);
    if (!found.has_exif && !found.has_xmp && !found.has_icc) {
        pm_message("Metadata file '%s' holds no %s; nothing copied from it",
                   pm_shown_name(options.metadata_path).c_str(), kinds_named(kinds).c_str());
        // Carried through ExtraMarkers into AddedMarkers, so the message is printed once, at
        // reading, while each later writing still reports the warning.
        read.metadata_warned = true;
    }
    return found;
}

}  // namespace

// Chooses a source for each kind separately and moves the payloads into the result. comment and
// icc_path are only borrowed from options, so the strings they point to must outlive the returned
// record.
ExtraMarkers read_extra_markers(const ConversionOptions& options)
{
    ExtraMarkers read;
    // The --metadata file first, as it always was read before anything was written.
    JpegMetadata metadata = options.metadata_path ? read_metadata_file(options, read) : JpegMetadata{};
    read.comment = options.comment;
    if (options.exif_path) {
        ExifBlock block = read_exif_block(options.exif_path);
        // wanted decides, not an empty payload: a length of 0 asks for no segment, while a length
        // of 2 counts only itself and asks for one without data. When wanted is false, Exif from
        // the --metadata file does not step in, because this branch was taken.
        read.exif = block.wanted;
        read.exif_payload = std::move(block.payload);
    } else if (metadata.has_exif) {
        read.exif = true;
        read.exif_payload = std::move(metadata.exif);
    }
    if (options.xmp_path) {
        read.xmp = true;
        read.xmp_payload = read_xmp_packet(options.xmp_path);
    } else if (metadata.has_xmp) {
        read.xmp = true;
        read.xmp_payload = std::move(metadata.xmp);
    }
    if (options.icc_path) {
        read.icc = true;
        read.icc_profile = read_icc_file(options.icc_path);
        read.icc_path = options.icc_path;
    } else if (metadata.has_icc) {
        read.icc = true;
        read.icc_profile = std::move(metadata.icc);
        // The profile came out of the --metadata JPEG, so that is the file the verbose message
        // must name.
        read.icc_path = options.metadata_path;
    }
    return read;
}

// Leaves markers unchanged, so the same record can be written again for another compression. The
// order of the blocks below is the order of the segments in the JPEG, and each flag in added is
// set only after its write has returned.
AddedMarkers write_extra_markers(j_compress_ptr compressor, const ExtraMarkers& markers, bool verbose)
{
    AddedMarkers added;
    added.metadata_warned = markers.metadata_warned;
    if (markers.comment) {
        write_comment(compressor, markers.comment);
        added.comment = true;
    }
    if (markers.exif) {
        write_app1(compressor, markers.exif_payload);
        added.exif = true;
    }
    if (markers.xmp) {
        write_app1(compressor, markers.xmp_payload);
        added.xmp = true;
    }
    if (markers.icc) {
        embed_icc_profile(compressor, markers.icc_profile, markers.icc_path, verbose);
        added.icc = true;
    }
    return added;
}

AddedMarkers insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options)
{
    // The argument is evaluated before the call, so all the files have been read and accepted
    // before the first of these markers is written.
    return write_extra_markers(compressor, read_extra_markers(options), options.verbose != 0);
}

/*
 * Takes a JPEG apart in two independent ways. parse_segments walks the bytes from marker to
 * marker, and the functions for headers, scans, tables and the restart interval each run it afresh
 * and pick their segments from its result; decode_jpeg leaves the stream to libjpeg. Malformed
 * streams are reported with ADD_FAILURE, which does not stop the test, so the caller still
 * receives what was read so far or an empty result. Header fields are read with at(), which throws
 * std::out_of_range when a payload is too short.
 */
#include "support/jpeg_inspect.h"

#include <csetjmp>
#include <cstdlib>
#include <cstdio>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "support/jpeg_errors.h"

namespace {

// SOI, EOI, TEM and RST0 to RST7 have no length field. Reading one after SOI would take the next
// marker for a length.
bool is_standalone(int marker)
{
    return marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// High byte first: 0x01 0x2C is 300.
int be16(const std::vector<uint8_t>& p, size_t at)
{
    return (p.at(at) << 8) | p.at(at + 1);
}

}  // namespace

std::vector<JpegSegment> parse_segments(const std::string& jpeg)
{
    std::vector<JpegSegment> segments;
    const auto* d = reinterpret_cast<const uint8_t*>(jpeg.data());
    const size_t size = jpeg.size();
    size_t at = 0;
    while (at < size) {
        if (d[at] != 0xFF) {
            ADD_FAILURE() << "expected a marker at offset " << at;
            return segments;
        }
        // A marker may be preceded by any number of 0xFF fill bytes.
        while (at < size && d[at] == 0xFF)
            ++at;
        if (at >= size) {
            ADD_FAILURE() << "stream ends inside a marker";
            return segments;
        }
        const int marker = d[at++];
        JpegSegment segment{marker, {}};
        if (!is_standalone(marker)) {
            if (at + 2 > size) {
                ADD_FAILURE() << "segment length cut off";
                return segments;
            }
            // The length counts its own two bytes but not the marker, so 2 means an empty payload
            // and anything less is malformed.
            const size_t length = (d[at] << 8) | d[at + 1];
            if (length < 2 || at + length > size) {
                ADD_FAILURE() << "bad segment length " << length << " at offset " << at;
                return segments;
            }
            segment.payload.assign(d + at + 2, d + at + length);
            at += length;
        }
        segments.push_back(std::move(segment));
        // Whatever follows EOI is not looked at.
        if (marker == 0xD9)
            return segments;
        if (marker == 0xDA) {
            // Entropy-coded data: skip stuffed bytes and restart markers.
            while (at + 1 < size) {
                // FF 00 is a data byte with its stuffing, and FF D0 to FF D7 are restart markers
                // inside the scan. Any other byte after FF ends the data, and the outer loop reads
                // on from that FF.
                if (d[at] == 0xFF && d[at + 1] != 0x00 && !(d[at + 1] >= 0xD0 && d[at + 1] <= 0xD7))
                    break;
                at += (d[at] == 0xFF) ? 2 : 1;
            }
            // The search needs two bytes, so stopping here means that no marker was found.
            if (at + 1 >= size) {
                ADD_FAILURE() << "entropy-coded data runs to the end of the stream";
                return segments;
            }
        }
    }
    ADD_FAILURE() << "no EOI marker";
    return segments;
}

std::vector<int> marker_sequence(const std::string& jpeg)
{
    std::vector<int> markers;
    for (const auto& s : parse_segments(jpeg))
        markers.push_back(s.marker);
    return markers;
}

FrameHeader frame_header(const std::string& jpeg)
{
    for (const auto& s : parse_segments(jpeg)) {
        const int m = s.marker;
        // C4 (DHT), C8 (reserved) and CC (DAC) lie among the frame header codes without being
        // frame headers.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            FrameHeader f;
            f.marker = m;
            f.precision = s.payload.at(0);
            f.height = be16(s.payload, 1);
            f.width = be16(s.payload, 3);
            const int n = s.payload.at(5);
            for (int i = 0; i < n; ++i) {
                // Six bytes come before the components: precision, two of height, two of width and
                // the count. Each component takes three, so the second starts at 9; a sampling
                // byte of 0x21 means h 2 and v 1.
                const size_t at = 6 + 3 * static_cast<size_t>(i);
                f.components.push_back({s.payload.at(at), s.payload.at(at + 1) >> 4,
                                        s.payload.at(at + 1) & 15, s.payload.at(at + 2)});
            }
            return f;
        }
    }
    ADD_FAILURE() << "no frame header";
    return {};
}

std::vector<ScanHeader> scan_headers(const std::string& jpeg)
{
    std::vector<ScanHeader> scans;
    for (const auto& s : parse_segments(jpeg)) {
        if (s.marker != 0xDA)
            continue;
        ScanHeader h;
        const int n = s.payload.at(0);
        for (int i = 0; i < n; ++i)
            h.component_ids.push_back(s.payload.at(1 + 2 * static_cast<size_t>(i)));
        // The count is followed by two bytes per component, an id and its Huffman table selectors,
        // which are passed over. With three components ss is at 7, se at 8, and ah and al share
        // the byte at 9.
        const size_t at = 1 + 2 * static_cast<size_t>(n);
        h.ss = s.payload.at(at);
        h.se = s.payload.at(at + 1);
        h.ah = s.payload.at(at + 2) >> 4;
        h.al = s.payload.at(at + 2) & 15;
        scans.push_back(h);
    }
    return scans;
}

std::vector<QuantTable> quant_tables(const std::string& jpeg)
{
    std::vector<QuantTable> tables;
    for (const auto& s : parse_segments(jpeg)) {
        if (s.marker != 0xDB)
            continue;
        size_t at = 0;
        // One DQT segment may hold several tables: each takes 65 bytes with 8-bit entries or 129
        // with 16-bit ones, so a payload of 130 bytes can be two 8-bit tables.
        while (at < s.payload.size()) {
            QuantTable t;
            t.precision = s.payload[at] >> 4;
            t.slot = s.payload[at] & 15;
            ++at;
            for (int i = 0; i < 64; ++i) {
                if (t.precision) {
                    t.values_zigzag.push_back(be16(s.payload, at));
                    at += 2;
                } else {
                    t.values_zigzag.push_back(s.payload.at(at));
                    at += 1;
                }
            }
            tables.push_back(std::move(t));
        }
    }
    return tables;
}

// Moves each value to its place in the block: index 2 goes to position 8, the start of the second
// row. Fewer than 64 values throw std::out_of_range.
std::vector<int> natural_order(const std::vector<int>& zigzag)
{
    // Position in the 8x8 block (row by row) of each zigzag index.
    static const int zigzag_to_natural[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::vector<int> natural(64);
    for (int i = 0; i < 64; ++i)
        natural[static_cast<size_t>(zigzag_to_natural[i])] = zigzag.at(static_cast<size_t>(i));
    return natural;
}

int restart_interval(const std::string& jpeg)
{
    for (const auto& s : parse_segments(jpeg))
        if (s.marker == 0xDD)
            return be16(s.payload, 0);
    // Not 0, since a DRI segment may itself carry 0, which turns restarts off.
    return -1;
}

DecodedImage decode_jpeg(const std::string& jpeg)
{
    DecodedImage image;
    jpeg_decompress_struct info;
    JpegErrorCatcher error;
    // Set before jpeg_create_decompress, which may already report an error.
    info.err = catch_jpeg_errors(&error);
    // setjmp returns 0 at first. A libjpeg error in a later call comes back here with 1 and the
    // message filled in, and the partly decoded image is given up.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        ADD_FAILURE() << "libjpeg rejected the JPEG: " << error.message;
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    // libjpeg keeps only the markers asked for before the header is read, and
    // jpeg_read_icc_profile needs the APP2 ones. The limit 0xFFFF is above any payload length, so
    // none is cut.
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // The list belongs to info and goes with jpeg_destroy_decompress, hence the copies.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        image.saved_markers.push_back({marker->marker, std::vector<uint8_t>(marker->data, marker->data + marker->data_length)});
    JOCTET* profile = nullptr;
    unsigned profile_size = 0;
    if (jpeg_read_icc_profile(&info, &profile, &profile_size)) {
        image.icc_profile.assign(profile, profile + profile_size);
        // libjpeg allocates the profile with malloc and leaves it to the caller to free.
        std::free(profile);
    }
    jpeg_start_decompress(&info);
    // The output dimensions and components are settled by jpeg_start_decompress, so the buffer is
    // sized after it.
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.components = info.output_components;
    const size_t stride = info.output_width * static_cast<size_t>(info.output_components);
    image.samples.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        // output_scanline advances with each line read, which moves row on and ends the loop.
        JSAMPROW row = image.samples.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

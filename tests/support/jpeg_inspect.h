// Independent looks into a JPEG stream: its marker segments, parsed by hand,
// and its pixels, decoded with libjpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Marker codes the tests look for.
constexpr int kSoi = 0xD8, kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2, kCom = 0xFE, kDqt = 0xDB;

struct JpegSegment {
    int marker;                    // 0xD8 for SOI, 0xDB for DQT, 0xFE for COM, ...
    std::vector<uint8_t> payload;  // without the marker and length bytes
};

// Every segment up to and including EOI; the entropy-coded data after each
// SOS (and RSTn markers inside it) are skipped. Segments that carry no length
// (SOI, EOI) have an empty payload. Fails the current test on a malformed stream.
std::vector<JpegSegment> parse_segments(const std::string& jpeg);

// Markers in stream order, for checking positions ("which comes first").
std::vector<int> marker_sequence(const std::string& jpeg);

struct FrameComponent {
    int id, h, v, tq;
};
struct FrameHeader {
    int marker = 0;  // 0xC0 baseline, 0xC1 extended, 0xC2 progressive, 0xC9/0xCA arithmetic
    int precision = 0, height = 0, width = 0;
    std::vector<FrameComponent> components;
};
FrameHeader frame_header(const std::string& jpeg);

struct ScanHeader {
    std::vector<int> component_ids;
    int ss = 0, se = 0, ah = 0, al = 0;
};
std::vector<ScanHeader> scan_headers(const std::string& jpeg);

// Quantization tables by slot, values in the zigzag order the stream carries.
struct QuantTable {
    int slot;
    int precision;  // 0: 8-bit entries, 1: 16-bit
    std::vector<int> values_zigzag;
};
std::vector<QuantTable> quant_tables(const std::string& jpeg);
// Natural (row by row) order of a zigzag-ordered table.
std::vector<int> natural_order(const std::vector<int>& zigzag);

// Restart interval from DRI, or -1 when the stream has none.
int restart_interval(const std::string& jpeg);

struct DecodedImage {
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> samples;  // row by row, components interleaved
    std::vector<uint8_t> icc_profile;  // reassembled by libjpeg from the APP2 segments; empty: none
    // The COM, APP1 and APP2 segments in stream order, as libjpeg's
    // jpeg_save_markers kept them.
    std::vector<JpegSegment> saved_markers;
};
// Decodes with libjpeg; fails the current test when libjpeg rejects the stream.
DecodedImage decode_jpeg(const std::string& jpeg);

// The benchmark's pictures: a photograph decoded once, and the PNM files
// written from it in every input kind the converter reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0, height = 0, components = 0;  // 1 grey or 3 RGB, 8 bits
    std::vector<uint8_t> samples;
};

// Decodes a JPEG photograph into RGB; returns false when the file is missing or bad.
bool load_photograph(const std::string& path, Picture* picture);

// Decodes a JPEG held in memory as a viewer would: colour becomes RGB, grey
// stays grey unless rgb; false when it is not one.
bool decode_jpeg(const std::string& jpeg, Picture* picture, bool rgb = false);

// A stand-in with photograph-like statistics (smooth shading, edges, grain)
// for machines without the photograph.
Picture generated_picture(int width, int height);

Picture to_grey(const Picture& colour);

// The width x height pixels whose top left corner is at (x, y), which must
// lie inside the picture.
Picture cropped(const Picture& picture, int x, int y, int width, int height);

// PamRgb8 and PamRgbAlpha8: PAM, maxval 255; the latter's alpha varies from
// pixel to pixel (bench_alpha) and is composited over white.
enum class InputKind { RawPixmap8, RawGraymap8, RawPixmap16, PlainPixmap8, RawBitmap, RawPixmap1023, PamRgb8, PamRgbAlpha8 };

// Writes the picture as a PNM file of that kind (rows repeated or cut to
// height rows when height is not 0).
void write_pnm(const Picture& picture, InputKind kind, const std::string& path, int height = 0);

// The 8-bit samples the converter hands to libjpeg for a file of that kind
// (after its own rescaling), so the floor compresses exactly the same pixels.
Picture samples_for(const Picture& picture, InputKind kind);

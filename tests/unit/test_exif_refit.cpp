// refit_exif_to_image on camera Exif blocks built byte by byte, in both byte
// orders: the pixel dimensions set and IFD1 unlinked, the thumbnail's bytes
// cut only when they end the block and nothing kept lies past their start;
// every block with a structure that cannot be followed left byte for byte.
// The expected block is the same block built by the builder with the new
// values, never a copy of what the editor wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "markers/exif_refit.h"
#include "support/case_names.h"
#include "support/metadata_builder.h"

namespace {

using case_names::PrintTo;

constexpr unsigned kRefitShort = 3, kRefitLong = 4, kRefitRational = 5;
constexpr uint32_t kWidth = 6, kHeight = 5;

// A camera block in order, changed by change.
template <typename Change>
CameraExif camera(TiffOrder order, Change change)
{
    CameraExif exif;
    exif.order = order;
    change(exif);
    return exif;
}

// What the editor should make of exif: the image's dimensions, IFD1
// unlinked, the thumbnail's bytes gone when cut.
CameraExif refitted(CameraExif exif, bool cut, uint32_t width = kWidth, uint32_t height = kHeight)
{
    exif.width = width;
    exif.height = height;
    exif.ifd1_linked = false;
    if (cut)
        exif.thumbnail_bytes = 0;
    return exif;
}

struct RefitCase {
    std::string name;
    std::string block;
    std::string expected;
    bool readable;
    bool cut;
    bool unlinked;
    uint32_t width = kWidth;
    uint32_t height = kHeight;
};

std::vector<RefitCase> refit_cases()
{
    std::vector<RefitCase> cases;
    for (const TiffOrder order : {TiffOrder::big_endian, TiffOrder::little_endian}) {
        const std::string in = order == TiffOrder::big_endian ? "BigEndian" : "LittleEndian";
        const auto row = [&](const std::string& name, const CameraExif& before, bool readable, bool cut,
                             uint32_t width = kWidth, uint32_t height = kHeight) {
            const std::string block = camera_exif(before);
            cases.push_back({name + in, block,
                             readable ? camera_exif(refitted(before, cut, width, height)) : block, readable, cut,
                             readable && before.ifd1_linked, width, height});
        };
        const auto same = [](CameraExif&) {};
        row("ThumbnailAtTheEndCut", camera(order, same), true, true);
        row("LongDimensions", camera(order, [](CameraExif& e) { e.x_type = e.y_type = kRefitLong; }), true, true);
        row("FillerAfterThumbnailOnlyUnlinked", camera(order, [](CameraExif& e) { e.after_thumbnail = 3; }), true,
            false);
        // The thumbnail would start inside the ExposureTime RATIONAL (92..100).
        row("ThumbnailOverKeptValueOnlyUnlinked",
            camera(order, [](CameraExif& e) { e.thumbnail_offset = 96; e.thumbnail = 142 + 64 - 96; }), true, false);
        row("ThumbnailOverTheHeaderOnlyUnlinked",
            camera(order, [](CameraExif& e) { e.thumbnail_offset = 4; e.thumbnail = 142 + 64 - 4; }), true, false);
        row("ZeroLengthThumbnailOnlyUnlinked",
            camera(order, [](CameraExif& e) { e.thumbnail = 0; }), true, false);
        row("ThumbnailPastTheEndOnlyUnlinked", camera(order, [](CameraExif& e) { e.thumbnail_bytes = 63; }), true,
            false);
        row("NoIfd1DimensionsOnly", camera(order, [](CameraExif& e) { e.ifd1_linked = false; }), true, false);
        row("NoDimensionEntriesThumbnailStillGoes", camera(order, [](CameraExif& e) { e.x_type = e.y_type = 0; }),
            true, true);
        row("WidthOnly", camera(order, [](CameraExif& e) { e.y_type = 0; }), true, true);
        // SHORT entries with a width above 65535 become LONG entries.
        {
            const CameraExif before = camera(order, same);
            CameraExif after = refitted(before, true, 70000, 5);
            after.x_type = kRefitLong;
            cases.push_back({"ShortTooSmallBecomesLong" + in, camera_exif(before), camera_exif(after), true, true, true, 70000, 5});
        }
        // Left as they were: structures that cannot be followed.
        row("ExifPointerPastTheEndUntouched", camera(order, [](CameraExif& e) { e.exif_ifd_offset = 0xFFFFFFF0; }),
            false, false);
        row("ExifPointerAtTheLastByteUntouched", camera(order, [](CameraExif& e) { e.exif_ifd_offset = 205; }), false,
            false);
        // An Exif IFD that is IFD0, or inside the header: a write would land on another.
        row("ExifPointerToIfd0Untouched", camera(order, [](CameraExif& e) { e.exif_ifd_offset = 8; }), false, false);
        row("ExifPointerIntoIfd0Untouched", camera(order, [](CameraExif& e) { e.exif_ifd_offset = 40; }), false,
            false);
        row("ExifPointerIntoTheHeaderUntouched", camera(order, [](CameraExif& e) { e.exif_ifd_offset = 2; }), false,
            false);
        row("Ifd1PastTheEndUntouched", camera(order, [](CameraExif& e) { e.ifd1_offset = 0xFFFFFFFC; }), false,
            false);
        row("Ifd1EntriesPastTheEndUntouched", camera(order, [](CameraExif& e) { e.ifd1_offset = 200; }), false,
            false);
        row("RationalDimensionUntouched", camera(order, [](CameraExif& e) { e.x_type = kRefitRational; }), false,
            false);
    }
    return cases;
}

const std::vector<RefitCase> kRefitCases = refit_cases();

class ExifRefitting : public testing::TestWithParam<RefitCase> {};

TEST_P(ExifRefitting, FitsTheBlockOrLeavesIt)
{
    const RefitCase& c = GetParam();
    std::vector<uint8_t> bytes(c.block.begin(), c.block.end());

    const ExifRefit result = refit_exif_to_image(bytes, c.width, c.height);

    EXPECT_EQ(result.readable, c.readable);
    EXPECT_EQ(result.thumbnail_cut, c.cut);
    EXPECT_EQ(result.thumbnail_unlinked, c.unlinked);
    EXPECT_EQ(bytes.size(), c.expected.size());
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == c.expected) << "the edited block differs";
}

INSTANTIATE_TEST_SUITE_P(Exif, ExifRefitting, testing::ValuesIn(kRefitCases), case_names::by_name);

// Blocks without the structures to edit, or without a TIFF header: left as they are.
TEST(ExifRefitting, BlocksWithNothingToFitLeftAlone)
{
    const std::string camera = camera_exif({});
    const std::string blocks[] = {
        exif_payload(300),                                          // IFD0 empty, no next directory
        exif_with_ifd0(TiffOrder::little_endian, {{0x0112, kRefitShort, 1, 6}}, 8, 40),
        camera.substr(0, 6 + 8 + 2 + 2 * 12),                       // IFD0 cut short
        camera.substr(0, 6) + "XX" + camera.substr(8),              // no byte-order mark
        camera.substr(0, 12),                                       // cut inside the header
        "",
    };
    for (const std::string& block : blocks) {
        std::vector<uint8_t> bytes(block.begin(), block.end());
        const ExifRefit result = refit_exif_to_image(bytes, kWidth, kHeight);
        EXPECT_FALSE(result.dimensions_set);
        EXPECT_FALSE(result.thumbnail_unlinked);
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == block) << block.size() << " bytes";
    }
}

// A check on the builder the cases rely on: the values stand where its
// layout says, in each byte order.
TEST(ExifRefitting, BuilderLayout)
{
    using namespace std::string_literals;
    const std::string big = camera_exif({});
    EXPECT_EQ(big.substr(6 + 46, 4), big_endian_32(100));                    // IFD0's link
    EXPECT_EQ(big.substr(6 + 50 + 2 + 12, 10), "\xA0\x02\x00\x03\x00\x00\x00\x01\x0F\xA0"s);  // 4000
    EXPECT_EQ(big.size(), 6u + 142 + 64);
    const std::string little = camera_exif(camera(TiffOrder::little_endian, [](CameraExif&) {}));
    EXPECT_EQ(little.substr(6 + 50 + 2 + 24, 10), "\x03\xA0\x03\x00\x01\x00\x00\x00\xB8\x0B"s);  // 3000
}

}  // namespace

// set_orientation_upright on Exif blocks built byte by byte: the Orientation
// entry of IFD0 found in either byte order and set to 1 with every other
// byte as it was (the expected block is the same block built with 1), and
// each block it must leave alone left alone, saying why.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "markers/exif_orientation.h"
#include "support/case_names.h"
#include "support/metadata_builder.h"

namespace {

using case_names::PrintTo;
using namespace std::string_literals;

constexpr unsigned kShort = 3, kLong = 4, kAscii = 2;
constexpr unsigned kOrientation = 0x0112;

// Entries around the Orientation tag, as a camera writes IFD0: Make, Model,
// the tag, XResolution's offset.
std::vector<TiffEntry> camera_ifd0(unsigned orientation)
{
    return {{0x010F, kAscii, 4, 0x41424300}, {0x0110, kShort, 1, 77}, {kOrientation, kShort, 1, orientation},
            {0x011A, kLong, 1, 200}};
}

struct OrientationCase {
    const char* name;
    std::string block;
    OrientationChange change;
    unsigned before;
    std::string expected;  // the block after the call
};

const std::string kBigSix = exif_with_ifd0(TiffOrder::big_endian, camera_ifd0(6), 8, 40);
const std::string kLittleEight = exif_with_ifd0(TiffOrder::little_endian, camera_ifd0(8), 8, 40);
const std::string kNoTag = exif_with_ifd0(TiffOrder::big_endian, {{0x010F, kAscii, 4, 0x41424300}}, 8, 10);
const std::string kUpright = exif_with_ifd0(TiffOrder::little_endian, camera_ifd0(1));
// IFD0 further on, past 30 bytes of filler, in a block with a long tail.
const std::string kFarIfd = exif_with_ifd0(TiffOrder::little_endian, camera_ifd0(3), 38, 500);
const std::string kLongOrientation =
    exif_with_ifd0(TiffOrder::big_endian, {{kOrientation, kLong, 1, 6}});
const std::string kTwoShorts = exif_with_ifd0(TiffOrder::big_endian, {{kOrientation, kShort, 2, 6}});

std::string with_byte(std::string bytes, size_t at, char value)
{
    bytes[at] = value;
    return bytes;
}

// The Exif identifier, the TIFF header, the entry count: IFD0 at offset 8
// holds its third entry at 6 + 8 + 2 + 24.
const size_t kThirdEntry = 6 + 8 + 2 + 2 * 12;
// Four entries promised, three there: the block ends inside IFD0.
const std::string kCutIfd = kBigSix.substr(0, 6 + 8 + 2 + 3 * 12 + 5);
// The IFD0 offset (bytes 10..13 of the payload, big-endian here) pointing far past the end.
const std::string kOffsetOut = kBigSix.substr(0, 10) + "\xFF\xFF\xFF\xF0"s + kBigSix.substr(14);
// An offset that leaves room for the count but not for the entries.
const std::string kOffsetAtEnd = kBigSix.substr(0, 10) + big_endian_32(kBigSix.size() - 6 - 2) + kBigSix.substr(14);

const OrientationCase cases[] = {
    {"BigEndianSixBecomesOne", kBigSix, OrientationChange::set_upright, 6,
     exif_with_ifd0(TiffOrder::big_endian, camera_ifd0(1), 8, 40)},
    {"LittleEndianEightBecomesOne", kLittleEight, OrientationChange::set_upright, 8,
     exif_with_ifd0(TiffOrder::little_endian, camera_ifd0(1), 8, 40)},
    {"IfdPastFillerFound", kFarIfd, OrientationChange::set_upright, 3,
     exif_with_ifd0(TiffOrder::little_endian, camera_ifd0(1), 38, 500)},
    {"AlreadyOneLeftAlone", kUpright, OrientationChange::already_upright, 1, kUpright},
    {"WithoutTheTagLeftAlone", kNoTag, OrientationChange::no_tag, 0, kNoTag},
    {"EmptyIfdLeftAlone", exif_payload(300), OrientationChange::no_tag, 0, exif_payload(300)},
    {"LongTypeLeftAlone", kLongOrientation, OrientationChange::unusable_tag, 0, kLongOrientation},
    {"TwoShortsLeftAlone", kTwoShorts, OrientationChange::unusable_tag, 0, kTwoShorts},
    {"TruncatedIfdLeftAlone", kCutIfd, OrientationChange::unreadable, 0, kCutIfd},
    {"OffsetOutOfRangeLeftAlone", kOffsetOut, OrientationChange::unreadable, 0, kOffsetOut},
    {"OffsetLeavingNoRoomLeftAlone", kOffsetAtEnd, OrientationChange::unreadable, 0, kOffsetAtEnd},
    {"UnknownByteOrderLeftAlone", with_byte(kBigSix, 6, 'X'), OrientationChange::unreadable, 0,
     with_byte(kBigSix, 6, 'X')},
    {"WrongMagicLeftAlone", with_byte(kBigSix, 9, 43), OrientationChange::unreadable, 0, with_byte(kBigSix, 9, 43)},
    {"NoExifIdentifierLeftAlone", with_byte(kBigSix, 4, 'x'), OrientationChange::unreadable, 0,
     with_byte(kBigSix, 4, 'x')},
    {"CutInsideTheHeaderLeftAlone", kBigSix.substr(0, 12), OrientationChange::unreadable, 0, kBigSix.substr(0, 12)},
    {"EmptyLeftAlone", "", OrientationChange::unreadable, 0, ""},
};

class UprightOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(UprightOrientation, ChangesTheTagAloneOrNothing)
{
    const OrientationCase& c = GetParam();
    std::vector<uint8_t> bytes(c.block.begin(), c.block.end());

    const OrientationResult result = set_orientation_upright(bytes);

    EXPECT_EQ(static_cast<int>(result.change), static_cast<int>(c.change));
    if (c.change == OrientationChange::set_upright || c.change == OrientationChange::already_upright) {
        EXPECT_EQ(result.before, c.before);
    }
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == c.expected);
}

INSTANTIATE_TEST_SUITE_P(Exif, UprightOrientation, testing::ValuesIn(cases), case_names::by_name);

// The third entry's value field, read from the built block, is where the
// change lands: a check on the builder the cases above rely on.
TEST(UprightOrientation, BuilderPutsTheTagWhereIfd0Says)
{
    EXPECT_EQ(kBigSix.substr(kThirdEntry, 10), "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06"s);
    EXPECT_EQ(kLittleEight.substr(kThirdEntry, 10), "\x12\x01\x03\x00\x01\x00\x00\x00\x08\x00"s);
}

}  // namespace

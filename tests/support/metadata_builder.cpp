/*
 * Builds Exif, ICC and XMP blocks and JPEG segments as byte strings. Nothing in them is random:
 * filler is computed from its position, so equal arguments give equal bytes. The data contains
 * zero bytes, so literals that hold them carry the s suffix or an explicit length, without which
 * they would end at the first one. Offsets inside Exif count from the byte order mark, not from
 * the six bytes of "Exif\0\0" before it.
 */
#include "support/metadata_builder.h"

#include <stdexcept>
#include <string>

namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// 1, so data moved by 256 bytes does not look the same.
void fill_from(std::string& bytes, size_t at)
{
    for (size_t i = at; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
}

}  // namespace

// Bits above the lowest 16 are dropped.
std::string big_endian_16(unsigned value)
{
    return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string big_endian_32(unsigned long value)
{
    return big_endian_16(static_cast<unsigned>(value >> 16 & 0xFFFF)) +
           big_endian_16(static_cast<unsigned>(value & 0xFFFF));
}

std::string exif_payload(size_t size, TiffOrder order)
{
    using namespace std::string_literals;
    // The header (order mark, 42, the first directory's offset 8), then that
    // directory: no entries, no next directory.
    const std::string head =
        order == TiffOrder::big_endian
            ? "Exif\0\0"s + "MM\0\x2A"s + big_endian_32(8) + big_endian_16(0) + big_endian_32(0)
            : "Exif\0\0"s + "II\x2A\0"s + "\x08\0\0\0"s + "\0\0"s + "\0\0\0\0"s;
    // 6 bytes of identifier, 8 of TIFF header, 2 of entry count and 4 of next directory offset
    // make 20; at that size there is no filler.
    if (size < head.size())
        throw std::invalid_argument("an Exif payload needs at least 20 bytes");
    std::string bytes = head;
    bytes.resize(size);
    fill_from(bytes, head.size());
    return bytes;
}

namespace {

// A TIFF field of two or four bytes in the block's byte order.
std::string tiff_u16(bool big, unsigned long v)
{
    const std::string b = big_endian_16(static_cast<unsigned>(v));
    return big ? b : std::string{b[1], b[0]};
}

std::string tiff_u32(bool big, unsigned long v)
{
    const std::string b = big_endian_32(v);
    return big ? b : std::string{b[3], b[2], b[1], b[0]};
}

}  // namespace

// Entries are written in the order given, with type, count and value unchecked, so a test can also
// describe a directory that breaks the rules.
std::string exif_with_ifd0(TiffOrder order, const std::vector<TiffEntry>& entries, unsigned long ifd0_offset,
                           size_t tail)
{
    using namespace std::string_literals;
    const bool big = order == TiffOrder::big_endian;
    const auto u16 = [big](unsigned long v) { return tiff_u16(big, v); };
    const auto u32 = [big](unsigned long v) { return tiff_u32(big, v); };
    if (ifd0_offset < 8)
        throw std::invalid_argument("IFD0 cannot overlap the TIFF header");
    std::string tiff = (big ? "MM"s : "II"s) + u16(42) + u32(ifd0_offset);
    const size_t filler_from = tiff.size();
    // The gap between header and directory is filler, so a reader must follow the offset to find
    // the directory: 8 leaves no gap, 20 leaves 12 bytes.
    tiff.resize(ifd0_offset);
    fill_from(tiff, filler_from);
    tiff += u16(entries.size());
    for (const TiffEntry& entry : entries) {
        tiff += u16(entry.tag) + u16(entry.type) + u32(entry.count);
        // A single SHORT sits at the start of the four-byte value field in either byte order: 6 is
        // 00 06 00 00 or 06 00 00 00. Other types are written as one 32-bit number, be it a value
        // or an offset.
        tiff += entry.type == 3 && entry.count == 1 ? u16(entry.value) + "\0\0"s : u32(entry.value);
    }
    tiff += u32(0);
    const size_t tail_from = tiff.size();
    tiff.resize(tiff.size() + tail);
    fill_from(tiff, tail_from);
    return "Exif\0\0"s + tiff;
}

std::string icc_profile_bytes(size_t size)
{
    using namespace std::string_literals;
    // The header of 128 bytes and the tag count of 4.
    if (size < 132)
        throw std::invalid_argument("a profile needs at least 132 bytes");
    std::string bytes(size, '\0');
    // Each replacement is as long as what it replaces, so the later offsets hold; header fields
    // not set here stay 0.
    bytes.replace(0, 4, big_endian_32(size));
    bytes.replace(4, 4, "none");
    bytes.replace(8, 4, "\x04\x20\0\0"s);
    bytes.replace(12, 4, "mntr");
    bytes.replace(16, 4, "RGB ");
    bytes.replace(20, 4, "XYZ ");
    // Six 16-bit numbers form the creation time, fixed so that the profile is the same in every
    // run.
    bytes.replace(24, 12, big_endian_16(2026) + big_endian_16(12) + big_endian_16(15) +
                              big_endian_16(9) + big_endian_16(30) + big_endian_16(0));
    bytes.replace(36, 4, "acsp");
    // D50 illuminant at 68, as s15Fixed16 numbers.
    bytes.replace(68, 12, big_endian_32(0x0000F6D6) + big_endian_32(0x00010000) +
                              big_endian_32(0x0000D32D));
    // The tag count at 128 stays 0.
    fill_from(bytes, 132);
    return bytes;
}

// A plain PGM, 6 wide and 5 high. The F has no symmetry, so each of the eight ways to turn or
// mirror it gives a different picture.
std::string letter_f_image()
{
    return "P2\n6 5\n9\n"
           "0 9 9 9 9 0\n"
           "0 9 0 0 0 0\n"
           "0 9 9 9 0 0\n"
           "0 9 0 0 0 0\n"
           "0 9 0 0 0 0\n";
}

std::string xmp_packet(size_t size)
{
    const std::string head = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    const std::string tail = "</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    if (size < head.size() + tail.size())
        throw std::invalid_argument("an XMP packet needs at least 130 bytes");
    std::string body;
    // The numbers run 0, 7919, 15838 and so on, so neighbouring lines differ.
    for (size_t line = 0; body.size() < size - head.size() - tail.size(); ++line)
        body += "<!-- " + std::to_string(line * 7919 % 100003) + " -->\n";
    // The loop may overshoot; the cut makes the packet exactly size bytes long.
    body.resize(size - head.size() - tail.size());
    return head + body + tail;
}

std::string xmp_identifier()
{
    // 28 characters and the terminating zero, which is part of the identifier.
    return std::string("http://ns.adobe.com/xap/1.0/", 29);
}

std::string jpeg_segment(int marker, const std::string& payload)
{
    // The length field includes its own two bytes: a payload of 5 is written as 7, and 65533 is
    // the largest that fits.
    return std::string{'\xFF', static_cast<char>(marker)} + big_endian_16(static_cast<unsigned>(payload.size() + 2)) +
           payload;
}

std::string icc_app2_payload(unsigned number, unsigned count, const std::string& data)
{
    // 12 takes in the zero after the name. Number and count are one byte each, and neither is
    // checked against the data.
    return std::string("ICC_PROFILE", 12) + static_cast<char>(number) + static_cast<char>(count) + data;
}

// The last piece may be shorter: 10 bytes in pieces of 4 give 4, 4 and 2. Empty input gives no
// pieces; piece must not be 0, or the loop would not advance.
std::vector<std::string> pieces_of(const std::string& bytes, size_t piece)
{
    std::vector<std::string> pieces;
    for (size_t at = 0; at < bytes.size(); at += piece)
        pieces.push_back(bytes.substr(at, piece));
    return pieces;
}

// The layout is fixed: header at 0, IFD0 at 8, Exif directory at 50, its rational at 92, IFD1 at
// 100, thumbnail at 142. A directory of three entries takes 2 + 3 * 12 + 4 = 42 bytes. The offsets
// in exif change only what the entries say, not where the parts lie, so a test can make them point
// elsewhere.
std::string camera_exif(const CameraExif& exif)
{
    using namespace std::string_literals;
    const bool big = exif.order == TiffOrder::big_endian;
    const auto u16 = [big](unsigned long v) { return tiff_u16(big, v); };
    const auto u32 = [big](unsigned long v) { return tiff_u32(big, v); };
    const auto entry = [&](unsigned tag, unsigned type, unsigned long count, unsigned long value) {
        return u16(tag) + u16(type) + u32(count) + (type == 3 && count == 1 ? u16(value) + "\0\0"s : u32(value));
    };
    std::string tiff = (big ? "MM"s : "II"s) + u16(42) + u32(8);
    // Four ASCII bytes fit in the value field itself; the two constants both come out as "ABC" and
    // a zero in their byte order.
    tiff += u16(3) + entry(0x010F, 2, 4, big ? 0x41424300 : 0x00434241) + entry(0x0112, 3, 1, exif.orientation) +
            entry(0x8769, 4, 1, exif.exif_ifd_offset) + u32(exif.ifd1_linked ? exif.ifd1_offset : 0);
    std::string dimensions;
    // Starts at 1 for the entry that is always written; a type of 0 leaves its dimension out.
    unsigned count = 1;
    if (exif.x_type != 0) {
        dimensions += entry(0xA002, exif.x_type, 1, exif.width);
        ++count;
    }
    if (exif.y_type != 0) {
        dimensions += entry(0xA003, exif.y_type, 1, exif.height);
        ++count;
    }
    tiff += u16(count) + entry(0x829A, 5, 1, 92) + dimensions + u32(0);
    // With one dimension missing the directory ends at 80, and 12 zero bytes keep the rational at
    // 92.
    tiff.resize(92, '\0');  // room left by missing dimension entries
    tiff += u32(1) + u32(250);
    // A negative offset stands for the thumbnail's real place.
    const unsigned long thumbnail_at = exif.thumbnail_offset < 0 ? 142 : static_cast<unsigned long>(exif.thumbnail_offset);
    tiff += u16(3) + entry(0x0103, 3, 1, 6) + entry(0x0201, 4, 1, thumbnail_at) + entry(0x0202, 4, 1, exif.thumbnail) +
            u32(0);
    // The entry above declares exif.thumbnail bytes; a thumbnail_bytes of 0 or more sets how many
    // really follow, so the block can end before the declared length.
    const size_t from = tiff.size();
    tiff.resize(from + (exif.thumbnail_bytes < 0 ? exif.thumbnail : static_cast<size_t>(exif.thumbnail_bytes)) +
                exif.after_thumbnail);
    fill_from(tiff, from);
    return "Exif\0\0"s + tiff;
}

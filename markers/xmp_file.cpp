/*
 * Turns a packet file or a JPEG into one XMP APP1 payload. The first two bytes decide which it is,
 * and both paths share one CountingReader, so nothing has to be rewound.
 */
#include "markers/xmp_file.h"

#include <cstring>

namespace {

XmpPacket failed_read(int error)
{
    XmpPacket packet;
    packet.failure = Failure{.code = FailureCode::read_failed, .error = error};
    return packet;
}

XmpPacket read_from_jpeg(CountingReader& in)
{
    XmpPacket packet;
    packet.from_jpeg = true;
    JpegMetadata jpeg = gather_jpeg_metadata(in, kMetadataXmp);
    // A read failure is returned as a fresh packet, so from_jpeg is false there though the file
    // began as a JPEG.
    if (jpeg.failure.code == FailureCode::read_failed)
        return failed_read(jpeg.failure.error);
    if (jpeg.failure.code != FailureCode::none)
        packet.failure = std::move(jpeg.failure);
    else if (!jpeg.has_xmp)
        packet.failure.code = FailureCode::xmp_jpeg_without_xmp;
    else
        packet.payload = std::move(jpeg.xmp);
    return packet;
}

}  // namespace

XmpPacket read_xmp_file(FILE* stream)
{
    CountingReader in{stream};
    std::vector<JOCTET> packet;
    in.append(packet, 2);
    // Checked before the size, or a failed read would pass for an empty or short packet.
    if (in.read_error != 0)
        return failed_read(in.read_error);
    // The reader now stands just after SOI, where gather_jpeg_metadata needs it.
    if (packet.size() == 2 && packet[0] == 0xFF && packet[1] == 0xD8)
        return read_from_jpeg(in);
    // With two bytes in hand this asks for 65501 more, 65503 in all: the one extra byte proves the
    // file too large.
    in.append(packet, kMaxXmpPacket + 1 - packet.size());
    if (in.read_error != 0)
        return failed_read(in.read_error);

    XmpPacket result;
    if (packet.empty()) {
        result.failure.code = FailureCode::empty;
    } else if (packet.size() > kMaxXmpPacket) {
        result.failure.code = FailureCode::xmp_too_large;
        result.failure.limit = kMaxXmpPacket;
    } else {
        // The size takes in the NUL, so the largest payload is 29 + 65502 = 65531 bytes.
        packet.insert(packet.begin(), kXmpIdentifier, kXmpIdentifier + kXmpIdentifierSize);
        result.payload = std::move(packet);
    }
    return result;
}

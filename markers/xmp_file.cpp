#include "markers/xmp_file.h"

#include <cstring>

namespace {

XmpPacket failed_read(int error)
{
    XmpPacket packet;
    packet.fault = XmpFault::read_failed;
    packet.read_error = error;
    return packet;
}

XmpPacket read_from_jpeg(CountingReader& in)
{
    XmpPacket packet;
    packet.from_jpeg = true;
    packet.jpeg = gather_jpeg_metadata(in, kMetadataXmp);
    if (packet.jpeg.fault == JpegMetadataFault::read_failed)
        return failed_read(packet.jpeg.read_error);
    if (packet.jpeg.fault != JpegMetadataFault::none)
        packet.fault = XmpFault::jpeg_fault;
    else if (!packet.jpeg.has_xmp)
        packet.fault = XmpFault::jpeg_without_xmp;
    else
        packet.payload = std::move(packet.jpeg.xmp);
    packet.jpeg.xmp = {};
    return packet;
}

}  // namespace

XmpPacket read_xmp_file(FILE* stream)
{
    CountingReader in{stream};
    std::vector<JOCTET> packet;
    in.append(packet, 2);
    if (in.read_error != 0)
        return failed_read(in.read_error);
    if (packet.size() == 2 && packet[0] == 0xFF && packet[1] == 0xD8)
        return read_from_jpeg(in);
    in.append(packet, kMaxXmpPacket + 1 - packet.size());
    if (in.read_error != 0)
        return failed_read(in.read_error);

    XmpPacket result;
    if (packet.empty()) {
        result.fault = XmpFault::empty;
    } else if (packet.size() > kMaxXmpPacket) {
        result.fault = XmpFault::too_large;
    } else {
        result.payload.assign(kXmpIdentifier, kXmpIdentifier + kXmpIdentifierSize);
        result.payload.insert(result.payload.end(), packet.begin(), packet.end());
    }
    return result;
}

#include "driver/extra_markers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "toolkit/files.h"
#include "toolkit/messages.h"

// libjpeg writes a marker where the stream stands: after jpeg_start_compress
// (SOI, the JFIF APP0 and the tables) and before the first row, which brings
// the frame header. Nothing checks that the Exif block is Exif.

namespace {

struct ExifFileCloser {
    void operator()(FILE* stream) const { pm_close(stream); }
};
using ExifFile = std::unique_ptr<FILE, ExifFileCloser>;

void write_comment(j_compress_ptr compressor, const char* text)
{
    // A text longer than a marker holds is libjpeg's to reject; the clamp only
    // keeps such a length from wrapping into an acceptable one on the way.
    const size_t length = std::min<size_t>(std::strlen(text), UINT_MAX);
    jpeg_write_marker(compressor, JPEG_COM, reinterpret_cast<const JOCTET*>(text),
                      static_cast<unsigned>(length));
}

// The file holds a big-endian length that counts its own two bytes, then the
// APP1 payload. Bytes after the payload are never read.
void write_exif_block(j_compress_ptr compressor, const char* path)
{
    ExifFile file(pm_openr(path));

    short length = 0;
    if (pm_readbigshort(file.get(), &length) != 0)
        pm_error("Exif header file '%s' ends before its two length bytes", path);
    if (length == 0)
        return;  // the file asks for no segment

    // A length of 1, or of 32768 and up (negative as read), leaves a negative size.
    const int size = length - 2;
    std::unique_ptr<JOCTET[]> payload;
    if (size >= 0)
        payload.reset(new (std::nothrow) JOCTET[size]);
    if (!payload)
        pm_error("Unable to allocate %d bytes for exif header buffer", size);

    const size_t got = std::fread(payload.get(), 1, static_cast<size_t>(size), file.get());
    if (got != static_cast<size_t>(size)) {
        payload.reset();  // pm_error may end the process without unwinding this frame
        pm_error("Premature end of file on exif header file.  "
                 "Should be %d bytes of data, read only %d",
                 size, static_cast<int>(got));
    }

    jpeg_write_marker(compressor, JPEG_APP0 + 1, payload.get(), static_cast<unsigned>(size));
}

}  // namespace

void insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options)
{
    if (options.comment)
        write_comment(compressor, options.comment);
    if (options.exif_path)
        write_exif_block(compressor, options.exif_path);
}

// Where the compressed bytes go: libjpeg's destination manager over a sink the
// caller chooses (a file descriptor, or memory).
#pragma once

#include <cstddef>
#include <cstdint>

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

// Takes size bytes whole, or returns false with errno saying why.
using SinkWrite = bool (*)(void* context, const unsigned char* bytes, size_t size);

struct OutputSink {
    SinkWrite write;
    void* context;
    const char* name;  // for messages: "standard output", or the file name as given
};

// Writes all of size bytes to file descriptor *static_cast<int*>(context),
// retrying interrupted and partial writes.
bool write_to_descriptor(void* context, const unsigned char* bytes, size_t size);

// Binds sink as the compressor's destination. The sink must outlive the
// compression. A failed write is fatal: "cannot write NAME: REASON".
// Writes go out 64 KiB at a time, gathered in a heap buffer that libjpeg's
// max_memory_to_use does not count: the limit leaves libjpeg the room it
// has with jpeg_stdio_dest. The heap buffer is freed by jpeg_finish_compress,
// or by jpeg_destroy on any other path; the destination stays bound until the
// compressor is destroyed.
void use_sink_destination(j_compress_ptr compressor, const OutputSink* sink);

// Writes size bytes to the destination use_sink_destination bound, as if
// libjpeg had written them there: the compressed data of bands compressed
// elsewhere join the stream at the same points, and reach the sink in the
// same writes, as one compressor's would. Call inside a guarded call: a
// failed write ends the conversion as it does inside libjpeg.
void sink_destination_append(j_compress_ptr compressor, const unsigned char* bytes, size_t size);

// Writes out what the destination still holds, as jpeg_finish_compress
// would, for a compression whose data came through sink_destination_append.
// Call inside a guarded call, then jpeg_abort_compress.
void sink_destination_finish(j_compress_ptr compressor);

// The bytes handed to the sink since compression started: after
// jpeg_finish_compress, the size of the JPEG. 0 for another destination.
uint64_t sink_bytes_written(j_compress_ptr compressor);

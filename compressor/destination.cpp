#include "compressor/destination.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "toolkit/messages.h"

namespace {

// libjpeg hands over a few KiB at a time; gathering 64 KiB saves most of the
// write calls on a big image.
constexpr size_t BUFFER_SIZE = 64 * 1024;

struct SinkDestination {
    jpeg_destination_mgr public_part;  // first, so libjpeg's pointer is ours too
    const OutputSink* sink;
    JOCTET* buffer;
};

SinkDestination* destination_of(j_compress_ptr compressor)
{
    return reinterpret_cast<SinkDestination*>(compressor->dest);
}

void write_or_fail(const OutputSink& sink, const JOCTET* bytes, size_t size)
{
    if (size > 0 && !sink.write(sink.context, bytes, size))
        pm_error("cannot write %s: %s", sink.name, std::strerror(errno));
}

void init_destination(j_compress_ptr compressor)
{
    SinkDestination* destination = destination_of(compressor);
    destination->buffer = static_cast<JOCTET*>((*compressor->mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE, BUFFER_SIZE));
    destination->public_part.next_output_byte = destination->buffer;
    destination->public_part.free_in_buffer = BUFFER_SIZE;
}

boolean empty_output_buffer(j_compress_ptr compressor)
{
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
    SinkDestination* destination = destination_of(compressor);
    write_or_fail(*destination->sink, destination->buffer, BUFFER_SIZE);
    destination->public_part.next_output_byte = destination->buffer;
    destination->public_part.free_in_buffer = BUFFER_SIZE;
    return TRUE;
}

void term_destination(j_compress_ptr compressor)
{
    SinkDestination* destination = destination_of(compressor);
    write_or_fail(*destination->sink, destination->buffer,
                  BUFFER_SIZE - destination->public_part.free_in_buffer);
}

}  // namespace

bool write_to_descriptor(void* context, const unsigned char* bytes, size_t size)
{
    const int descriptor = *static_cast<const int*>(context);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool append_to_memory(void* context, const unsigned char* bytes, size_t size)
{
    auto* memory = static_cast<std::vector<unsigned char>*>(context);
    memory->insert(memory->end(), bytes, bytes + size);
    return true;
}

void use_sink_destination(j_compress_ptr compressor, const OutputSink* sink)
{
    // Another manager's record (jpeg_mem_dest's, say) is smaller than ours.
    if (!compressor->dest || compressor->dest->init_destination != init_destination) {
        compressor->dest = static_cast<jpeg_destination_mgr*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(SinkDestination)));
    }
    SinkDestination* destination = destination_of(compressor);
    destination->public_part.init_destination = init_destination;
    destination->public_part.empty_output_buffer = empty_output_buffer;
    destination->public_part.term_destination = term_destination;
    destination->sink = sink;
    destination->buffer = nullptr;
}

#include "compressor/destination.h"

#include "compressor/guarded_calls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include <jerror.h>

#include "toolkit/messages.h"

namespace {

// libjpeg fills a buffer of the size jpeg_stdio_dest's, taken as that one is
// from the image pool, and the bytes gather on the heap, as they would in a
// FILE's buffer, into writes of 64 KiB: most of the write calls a big image
// would take are saved, and --maxmemory, which limits libjpeg's pools, leaves
// libjpeg the room it has writing through jpeg_stdio_dest (the 64 KiB taken
// from the pool left 64 KiB less for its whole-image buffers).
constexpr size_t STAGE_SIZE = 4096;
constexpr size_t GATHER_SIZE = 64 * 1024;
static_assert(GATHER_SIZE % STAGE_SIZE == 0, "whole stages fill the gathering buffer exactly");

// The record lives in the compressor's permanent pool.
struct SinkDestination {
    jpeg_destination_mgr public_part;  // first, so libjpeg's pointer is ours too
    const OutputSink* sink;
    JOCTET* stage;     // STAGE_SIZE bytes from the image pool, where libjpeg writes
    JOCTET* gathered;  // GATHER_SIZE bytes from the heap while compression runs, else nullptr
    size_t gathered_size;
    uint64_t bytes_written;
    void (*destroy_pools)(j_common_ptr);  // the memory manager's own self_destruct
};

SinkDestination* destination_of(j_compress_ptr compressor)
{
    return reinterpret_cast<SinkDestination*>(compressor->dest);
}

void release_gathering_buffer(SinkDestination* destination)
{
    std::free(destination->gathered);
    destination->gathered = nullptr;
    destination->gathered_size = 0;
}

// jpeg_destroy calls the memory manager's self_destruct on every path: after
// a finished run, and when a failed conversion, libjpeg's fault or ours,
// destroys the compressor on its way out. So the
// heap buffer of a run that never reached term_destination is freed there,
// before the pools that hold the record go.
void release_buffer_and_pools(j_common_ptr info)
{
    SinkDestination* destination = destination_of(reinterpret_cast<j_compress_ptr>(info));
    release_gathering_buffer(destination);
    info->mem->self_destruct = destination->destroy_pools;
    (*info->mem->self_destruct)(info);
}

// Called from inside libjpeg: a failed write ends the conversion through
// libjpeg's way out, never by unwinding its frames.
void write_out(j_compress_ptr compressor, SinkDestination* destination, const JOCTET* bytes, size_t size)
{
    const OutputSink& sink = *destination->sink;
    bool written = true;
    try {
        written = size == 0 || sink.write(sink.context, bytes, size);
    } catch (const std::bad_alloc&) {  // a sink that gathers the bytes in memory
        jpeg_abandon_out_of_memory(reinterpret_cast<j_common_ptr>(compressor));
    }
    if (!written) {
        try {
            pm_message("cannot write %s: %s", sink.name, std::strerror(errno));
        } catch (const std::bad_alloc&) {  // a message gathered in memory
            jpeg_abandon_out_of_memory(reinterpret_cast<j_common_ptr>(compressor));
        }
        jpeg_abandon_conversion(reinterpret_cast<j_common_ptr>(compressor));
    }
    destination->bytes_written += size;
}

void write_gathered(j_compress_ptr compressor, SinkDestination* destination)
{
    write_out(compressor, destination, destination->gathered, destination->gathered_size);
    destination->gathered_size = 0;
}

// The heap buffer is taken when the first stage is full: a JPEG that fits in
// one stage goes out from there, and a small image touches no more memory.
void gather_stage(j_compress_ptr compressor, SinkDestination* destination, size_t size)
{
    if (!destination->gathered)
        destination->gathered = static_cast<JOCTET*>(std::malloc(GATHER_SIZE));
    if (!destination->gathered)
        ERREXIT1(compressor, JERR_OUT_OF_MEMORY, 0);
    std::memcpy(destination->gathered + destination->gathered_size, destination->stage, size);
    destination->gathered_size += size;
    if (destination->gathered_size == GATHER_SIZE)
        write_gathered(compressor, destination);
    destination->public_part.next_output_byte = destination->stage;
    destination->public_part.free_in_buffer = STAGE_SIZE;
}

void init_destination(j_compress_ptr compressor)
{
    SinkDestination* destination = destination_of(compressor);
    destination->stage = static_cast<JOCTET*>((*compressor->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE, STAGE_SIZE));
    // A heap buffer left over from a run that was aborted serves again.
    destination->gathered_size = 0;
    destination->bytes_written = 0;
    destination->public_part.next_output_byte = destination->stage;
    destination->public_part.free_in_buffer = STAGE_SIZE;
}

boolean empty_output_buffer(j_compress_ptr compressor)
{
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
    gather_stage(compressor, destination_of(compressor), STAGE_SIZE);
    return TRUE;
}

void term_destination(j_compress_ptr compressor)
{
    SinkDestination* destination = destination_of(compressor);
    const size_t staged = STAGE_SIZE - destination->public_part.free_in_buffer;
    if (destination->gathered_size == 0) {
        write_out(compressor, destination, destination->stage, staged);
    } else {
        gather_stage(compressor, destination, staged);
        write_gathered(compressor, destination);
    }
    release_gathering_buffer(destination);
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

void use_sink_destination(j_compress_ptr compressor, const OutputSink* sink)
{
    // Another manager's record (jpeg_mem_dest's, say) is smaller than ours.
    if (!compressor->dest || compressor->dest->init_destination != init_destination) {
        compressor->dest = static_cast<jpeg_destination_mgr*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(SinkDestination)));
        SinkDestination* destination = destination_of(compressor);
        destination->gathered = nullptr;
        destination->gathered_size = 0;
        destination->destroy_pools = compressor->mem->self_destruct;
        compressor->mem->self_destruct = release_buffer_and_pools;
    }
    SinkDestination* destination = destination_of(compressor);
    destination->public_part.init_destination = init_destination;
    destination->public_part.empty_output_buffer = empty_output_buffer;
    destination->public_part.term_destination = term_destination;
    destination->sink = sink;
    destination->bytes_written = 0;
}

void sink_destination_append(j_compress_ptr compressor, const unsigned char* bytes, size_t size)
{
    SinkDestination* destination = destination_of(compressor);
    jpeg_destination_mgr& public_part = destination->public_part;
    while (size > 0) {
        const size_t taken = size < public_part.free_in_buffer ? size : public_part.free_in_buffer;
        std::memcpy(public_part.next_output_byte, bytes, taken);
        public_part.next_output_byte += taken;
        public_part.free_in_buffer -= taken;
        bytes += taken;
        size -= taken;
        // libjpeg hands a stage over as soon as it is full.
        if (public_part.free_in_buffer == 0)
            gather_stage(compressor, destination, STAGE_SIZE);
    }
}

void sink_destination_finish(j_compress_ptr compressor)
{
    term_destination(compressor);
}

uint64_t sink_bytes_written(j_compress_ptr compressor)
{
    if (!compressor->dest || compressor->dest->init_destination != init_destination)
        return 0;
    return destination_of(compressor)->bytes_written;
}

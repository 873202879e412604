/*
 * Lets libjpeg compress into a malloc'd buffer that doubles when it fills up and is reused by the
 * next compression. use_memory_destination stores the callbacks and the output's address in a
 * record, through which libjpeg then starts and grows the buffer. The write position lives only in
 * next_output_byte and free_in_buffer, so the size written is derived from the free space. The
 * record only points at the MemoryOutput, which must therefore outlive the compression.
 */
#include "compressor/memory_destination.h"

#include <cstdlib>

#include <jerror.h>

namespace {

// Room for a band's header and the first rows: most bands then never grow.
constexpr size_t FIRST_CAPACITY = 64 * 1024;

// The record lives in the compressor's permanent pool.
struct MemoryDestination {
    jpeg_destination_mgr public_part;  // first, so libjpeg's pointer is ours too
    MemoryOutput* output;
};

MemoryDestination* memory_destination_of(j_compress_ptr compressor)
{
    return reinterpret_cast<MemoryDestination*>(compressor->dest);
}

void grow(j_compress_ptr compressor, MemoryOutput* output, size_t used)
{
    const size_t wanted = output->capacity == 0 ? FIRST_CAPACITY : output->capacity * 2;
    // Doubling a size_t can wrap: from 2^63 on 64 bits it gives 0, which is below the old
    // capacity.
    if (wanted < output->capacity)
        ERREXIT1(compressor, JERR_OUT_OF_MEMORY, 0);
    auto* bytes = static_cast<unsigned char*>(std::realloc(output->bytes, wanted));
    // A failed realloc leaves the old block allocated, so output still owns it and its destructor
    // frees it.
    if (!bytes)
        ERREXIT1(compressor, JERR_OUT_OF_MEMORY, 0);
    output->bytes = bytes;
    output->capacity = wanted;
    // The block may have moved, so both fields are set anew: a full 65536-byte buffer becomes
    // 131072, with writing resumed at offset 65536 and 65536 bytes free.
    compressor->dest->next_output_byte = bytes + used;
    compressor->dest->free_in_buffer = wanted - used;
}

void init_memory(j_compress_ptr compressor)
{
    MemoryOutput* output = memory_destination_of(compressor)->output;
    if (output->capacity == 0) {
        grow(compressor, output, 0);
        return;
    }
    compressor->dest->next_output_byte = output->bytes;
    compressor->dest->free_in_buffer = output->capacity;
}

boolean grow_memory(j_compress_ptr compressor)
{
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
    MemoryOutput* output = memory_destination_of(compressor)->output;
    grow(compressor, output, output->capacity);
    return TRUE;
}

void term_memory(j_compress_ptr) {}

}  // namespace

MemoryOutput::~MemoryOutput()
{
    std::free(bytes);
}

void use_memory_destination(j_compress_ptr compressor, MemoryOutput* output)
{
    // A record made here earlier is recognised by its callback and reused, as permanent pool
    // memory is released only with the compressor. Another destination's record may be too small
    // for the output field.
    if (!compressor->dest || compressor->dest->init_destination != init_memory)
        compressor->dest = static_cast<jpeg_destination_mgr*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(MemoryDestination)));
    MemoryDestination* destination = memory_destination_of(compressor);
    destination->public_part.init_destination = init_memory;
    destination->public_part.empty_output_buffer = grow_memory;
    destination->public_part.term_destination = term_memory;
    destination->public_part.next_output_byte = output->bytes;
    destination->public_part.free_in_buffer = output->capacity;
    destination->output = output;
}

size_t memory_destination_size(j_compress_ptr compressor)
{
    const MemoryDestination* destination = memory_destination_of(compressor);
    return destination->output->capacity - destination->public_part.free_in_buffer;
}

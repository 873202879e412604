#include "pipeline/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "compressor/guarded_calls.h"
#include "toolkit/messages.h"

namespace {

// A few MCU rows per block and a few blocks: enough to keep both threads
// busy, little enough that memory stays flat in the image height.
constexpr int BLOCK_ROWS = 8;
constexpr size_t BLOCK_COUNT = 4;

struct RowBlock {
    std::vector<unsigned char> samples;  // BLOCK_ROWS rows
    int rows = 0;                        // rows read into it
    std::optional<PnmFault> fault;       // met reading row number `rows` of the block
    bool out_of_memory = false;          // reading it: the compressing side throws std::bad_alloc
};

// Blocks go round: the reader fills block filled % BLOCK_COUNT while fewer
// than BLOCK_COUNT are waiting; the compressor side takes them in order.
struct RowRing {
    RowBlock blocks[BLOCK_COUNT];
    size_t row_bytes = 0;
    std::mutex lock;
    std::condition_variable changed;
    size_t filled = 0;
    size_t taken = 0;
    bool stopped = false;  // the compressing side left early: read no further
};

void read_blocks(PnmReader& reader, RowRing& ring, JDIMENSION total_rows)
{
    for (JDIMENSION row = 0; row < total_rows;) {
        RowBlock* block;
        {
            std::unique_lock<std::mutex> hold(ring.lock);
            ring.changed.wait(hold, [&] { return ring.stopped || ring.filled - ring.taken < BLOCK_COUNT; });
            if (ring.stopped)
                return;
            block = &ring.blocks[ring.filled % BLOCK_COUNT];
        }
        const int wanted = static_cast<int>(std::min<JDIMENSION>(BLOCK_ROWS, total_rows - row));
        const int first_row = reader.next_row;
        try {
            block->fault = pnm_read_sample_rows(reader, block->samples.data(), wanted);
            block->rows = reader.next_row - first_row;
        } catch (const std::bad_alloc&) {  // nothing may leave the thread
            block->rows = 0;
            block->out_of_memory = true;
        }
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            ++ring.filled;
        }
        ring.changed.notify_all();
        if (block->fault || block->out_of_memory)
            return;
        row += static_cast<JDIMENSION>(wanted);
    }
}

// The rows of one block, with the messages a run on one thread prints.
void write_block(j_compress_ptr compressor, RowBlock& block, size_t row_bytes)
{
    JSAMPROW rows[BLOCK_ROWS];
    for (int r = 0; r < block.rows; ++r)
        rows[r] = block.samples.data() + static_cast<size_t>(r) * row_bytes;
    if (compressor->err->trace_level > 1) {
        for (int r = 0; r < block.rows; ++r) {
            pm_message("Converting Row %u...", compressor->next_scanline);
            jpeg_guarded(compressor, [&] { jpeg_write_scanlines(compressor, &rows[r], 1); });
            pm_message("Done.");
        }
    } else {
        for (int done = 0; done < block.rows;)
            jpeg_guarded(compressor, [&] {
                done += static_cast<int>(
                    jpeg_write_scanlines(compressor, rows + done, static_cast<JDIMENSION>(block.rows - done)));
            });
    }
}

}  // namespace

bool read_ahead_wanted(unsigned threads, uint64_t image_samples)
{
    return threads > 1 && image_samples >= READ_AHEAD_MIN_SAMPLES;
}

bool write_rows_read_ahead(j_compress_ptr compressor, PnmReader& reader)
{
    RowRing ring;
    ring.row_bytes = reader.header.row_samples;
    for (RowBlock& block : ring.blocks)
        block.samples.resize(ring.row_bytes * BLOCK_ROWS);
    const JDIMENSION total_rows = compressor->image_height - compressor->next_scanline;

    std::thread worker;
    try {
        worker = std::thread(read_blocks, std::ref(reader), std::ref(ring), total_rows);
    } catch (const std::system_error&) {
        return false;
    }
    // A failed conversion leaves this function by ConversionFailed: the
    // reading thread is stopped and joined on the way, whatever row it is at.
    struct StopWorker {
        RowRing& ring;
        std::thread& worker;
        ~StopWorker()
        {
            {
                std::lock_guard<std::mutex> hold(ring.lock);
                ring.stopped = true;
            }
            ring.changed.notify_all();
            if (worker.joinable())
                worker.join();
        }
    } stop{ring, worker};
    while (compressor->next_scanline < compressor->image_height) {
        RowBlock* block;
        {
            std::unique_lock<std::mutex> hold(ring.lock);
            ring.changed.wait(hold, [&] { return ring.filled > ring.taken; });
            block = &ring.blocks[ring.taken % BLOCK_COUNT];
        }
        if (block->out_of_memory)
            throw std::bad_alloc();  // the thread stopped there
        write_block(compressor, *block, ring.row_bytes);
        if (block->fault) {
            worker.join();  // it stopped at the fault
            if (compressor->err->trace_level > 1)
                pm_message("Converting Row %u...", compressor->next_scanline);
            pm_input_error("%s", block->fault->message.c_str());
        }
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            ++ring.taken;
        }
        ring.changed.notify_all();
    }
    worker.join();
    return true;
}

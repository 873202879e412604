#include "pipeline/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "pipeline/row_loop.h"
#include "pipeline/workers.h"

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
        } catch (const std::bad_alloc&) {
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

// The compressing side's place in the ring: the block whose rows it hands
// over, given back to the reader when the next is taken.
struct RingRows {
    RowRing& ring;
    Workers& reader;
    RowBlock* block = nullptr;
    int next = 0;  // of the block's rows, the next to hand over
    JSAMPROW rows[BLOCK_ROWS] = {};

    RowRun operator()(JDIMENSION wanted)
    {
        while (!block || next == block->rows) {
            if (block && block->fault) {
                join_workers(reader);  // it stopped there
                return RowRun{nullptr, 0, &*block->fault, false};
            }
            take_block();
        }
        const int count = std::min(static_cast<int>(wanted), block->rows - next);
        RowRun run{rows + next, static_cast<JDIMENSION>(count)};
        next += count;
        return run;
    }

    void take_block()
    {
        std::unique_lock<std::mutex> hold(ring.lock);
        if (block) {
            ++ring.taken;
            ring.changed.notify_all();
        }
        ring.changed.wait(hold, [&] { return ring.filled > ring.taken; });
        block = &ring.blocks[ring.taken % BLOCK_COUNT];
        hold.unlock();
        if (block->out_of_memory)
            throw std::bad_alloc();  // the reader stopped there
        next = 0;
        for (int r = 0; r < block->rows; ++r)
            rows[r] = block->samples.data() + static_cast<size_t>(r) * ring.row_bytes;
    }
};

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

    // A failed conversion leaves by ConversionFailed: the reading thread is
    // stopped and joined on the way, whatever row it is at.
    Workers workers;
    workers.stop = [&ring] {
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            ring.stopped = true;
        }
        ring.changed.notify_all();
    };
    auto read = [&](unsigned) { read_blocks(reader, ring, total_rows); };
    if (start_workers(workers, 1, read) == 0)
        return false;
    write_rows_from(compressor, total_rows, RingRows{ring, workers});
    join_workers(workers);
    return true;
}

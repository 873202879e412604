#include "pipeline/bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "compressor/destination.h"
#include "compressor/guarded_calls.h"
#include "compressor/memory_destination.h"
#include "compressor/setup.h"
#include "pipeline/band_stream.h"
#include "pipeline/row_loop.h"
#include "pipeline/workers.h"
#include "toolkit/failure.h"
#include "toolkit/messages.h"

namespace {

constexpr unsigned char END_OF_IMAGE[] = {0xFF, 0xD9};

// One band on its way: read into samples, compressed into output, written out.
struct BandSlot {
    enum class State { free, taken, compressed };
    State state = State::free;
    unsigned band = 0;
    std::vector<unsigned char> samples;
    unsigned rows = 0;              // rows read
    std::optional<PnmFault> fault;  // met reading row `rows` of the band
    bool out_of_memory = false;     // reading or compressing it: the writing thread throws std::bad_alloc
    MemoryOutput output;            // the band's stream: SOI, headers, data, EOI
    size_t scan_start = 0;          // where its entropy-coded data begin
    size_t end = 0;                 // where its data end (before EOI; all it wrote, when cut short by a fault)
    std::vector<size_t> group_ends; // where the data of each row group it compressed end; of a whole
                                    // band, the last is where its final flush begins
    long warnings = 0;              // libjpeg's warnings on it
    std::string messages;           // the band compressor's
    bool failed = false;            // libjpeg failed on it
};

// What a thread of bands prints, and its rows.
struct BandThread {
    MessageLog log;
    std::vector<JSAMPROW> rows;
};

// The threads share the reader, taking turns in band order, and the slots,
// which the writing thread frees as it writes their bands in order.
struct BandWork {
    BandWork(j_compress_ptr image, const ConversionOptions& options, int format_code, const BandPlan& plan,
             PnmReader& reader, size_t slots)
        : image(image), options(options), format_code(format_code), plan(plan), reader(reader),
          row_bytes(reader.header.row_samples), slots(slots), count(plan.band_count)
    {
    }
    j_compress_ptr image;
    const ConversionOptions& options;  // the image's, its --qtables and --scans files read
    int format_code;
    const BandPlan& plan;
    PnmReader& reader;
    size_t row_bytes;
    std::vector<BandSlot> slots;
    std::mutex reading;  // held while a band is read: bands are read one at a time, in order
    std::mutex lock;     // everything below, and the slots' states
    // Each waiter is woken only for what it waits for: a context switch
    // costs enough that waking every thread at every band took 6 ms of the
    // writing thread's time on the 17.9 MP photograph.
    std::condition_variable band_done;   // the writing thread waits here for band next_write
    std::condition_variable slot_freed;  // the thread whose turn it is to read waits here for a slot
    unsigned count;          // the bands to read: fewer once one meets a fault
    unsigned next_band = 0;  // the next band to read
    unsigned next_write = 0; // the band the writing thread waits for
    bool stopped = false;    // the conversion is over: read and compress nothing more
    std::atomic<bool> abandon_reading{false};  // and a band read waiting for input gives up

    BandSlot& slot_of(unsigned band) { return slots[band % slots.size()]; }
    unsigned band_height(unsigned band) const
    {
        return std::min(plan.band_rows, image->image_height - band * plan.band_rows);
    }
};

void compress_band_rows(BandWork& work, BandThread& thread, BandSlot& slot)
{
    OwnedCompressor band;
    j_compress_ptr compressor = &band.compressor;
    configure_compressor(compressor, &band.errors, work.options, static_cast<int>(work.image->image_width),
                         static_cast<int>(work.band_height(slot.band)), work.format_code, &slot.output,
                         BandOfImage{slot.band});
    thread.rows.resize(slot.rows);
    for (unsigned r = 0; r < slot.rows; ++r)
        thread.rows[r] = slot.samples.data() + size_t{r} * work.row_bytes;
    // A row group at a time: libjpeg codes a group once its last row is in,
    // and the writer shows the progress of its rows just before its data.
    const unsigned group = work.plan.group_rows;
    for (unsigned done = 0; done < slot.rows;) {
        const unsigned group_end = std::min(done - done % group + group, compressor->image_height);
        const unsigned upto = std::min(group_end, slot.rows);
        write_rows(compressor, thread.rows.data() + done, upto - done);
        done = upto;
        if (done == group_end)
            slot.group_ends.push_back(memory_destination_size(compressor));
    }
    if (slot.fault) {
        slot.end = memory_destination_size(compressor);
    } else {
        jpeg_guarded(compressor, [&] { jpeg_finish_compress(compressor); });
        slot.end = memory_destination_size(compressor) - sizeof END_OF_IMAGE;
    }
    const std::optional<size_t> scan_start = scan_data_offset(slot.output.bytes, slot.end);
    if (!scan_start)
        pm_error("internal error: the headers of band %u are incomplete", slot.band);
    slot.scan_start = *scan_start;
    renumber_restart_markers(slot.output.bytes + slot.scan_start, slot.end - slot.scan_start,
                             slot.band * work.plan.intervals_per_band);
    slot.warnings = compressor->err->num_warnings;
}

void compress_band(BandWork& work, BandThread& thread, BandSlot& slot)
{
    slot.failed = false;
    slot.scan_start = slot.end = 0;
    slot.group_ends.clear();
    slot.warnings = 0;
    if (slot.rows > 0) {
        try {
            compress_band_rows(work, thread, slot);
        } catch (const std::bad_alloc&) {
            slot.out_of_memory = true;
        } catch (...) {
            // ConversionFailed, or what a harness's fatal hook throws
            // instead: the writing thread ends the conversion when it
            // comes to this band.
            slot.failed = true;
        }
    }
    slot.messages = std::move(thread.log.gathered);
    thread.log.gathered.clear();
}

void read_band(BandWork& work, BandSlot& slot)
{
    const unsigned rows = work.band_height(slot.band);
    const int first_row = work.reader.next_row;
    slot.out_of_memory = false;
    try {
        slot.fault = pnm_read_sample_rows(work.reader, slot.samples.data(), static_cast<int>(rows));
        slot.rows = static_cast<unsigned>(work.reader.next_row - first_row);
    } catch (const std::bad_alloc&) {  // nothing may leave a thread
        slot.rows = 0;
        slot.out_of_memory = true;
    }
}

// Each thread reads a band and compresses it at once, while its rows are
// still in its processor's cache: reading on a thread of its own cost as
// much again in memory traffic as it saved.
void compress_bands(BandWork& work, BandThread& thread)
{
    thread.log.gather = true;
    MessageScope scope(thread.log);
    for (;;) {
        BandSlot* slot;
        {
            std::lock_guard<std::mutex> turn(work.reading);
            {
                std::unique_lock<std::mutex> hold(work.lock);
                work.slot_freed.wait(hold, [&] {
                    return work.stopped || work.next_band >= work.count ||
                           work.slot_of(work.next_band).state == BandSlot::State::free;
                });
                if (work.stopped || work.next_band >= work.count)
                    return;
                slot = &work.slot_of(work.next_band);
                slot->band = work.next_band++;
                slot->state = BandSlot::State::taken;
            }
            read_band(work, *slot);
            if (slot->fault || slot->out_of_memory) {
                std::lock_guard<std::mutex> hold(work.lock);
                work.count = slot->band + 1;
            }
        }
        compress_band(work, thread, *slot);
        bool awaited;
        {
            std::lock_guard<std::mutex> hold(work.lock);
            slot->state = BandSlot::State::compressed;
            awaited = slot->band == work.next_write;
        }
        if (awaited)
            work.band_done.notify_one();
    }
}

// Joins the bands into the image's stream in order. A band's final flush
// is held back until the next band is known to encode something: a run on
// one thread flushes it only there, with the restart marker.
struct StreamJoin {
    j_compress_ptr image;
    const BandPlan& plan;
    std::vector<unsigned char> held_tail;

    void append(const unsigned char* bytes, size_t size)
    {
        jpeg_guarded(image, [&] { sink_destination_append(image, bytes, size); });
    }

    void append_restart_before(unsigned band)
    {
        append(held_tail.data(), held_tail.size());
        const unsigned char marker[] = {0xFF, restart_marker_code(band * plan.intervals_per_band - 1)};
        append(marker, sizeof marker);
    }

    // The rows a run on one thread has compressed when it has them.
    void show_progress(unsigned first_row, unsigned rows)
    {
        jpeg_progress_mgr* progress = image->progress;
        if (!progress)
            return;
        progress->pass_limit = static_cast<long>(image->image_height);
        for (unsigned row = first_row; row < first_row + rows; ++row) {
            progress->pass_counter = static_cast<long>(row);
            (*progress->progress_monitor)(reinterpret_cast<j_common_ptr>(image));
        }
    }

    // In the order a run on one thread meets them: the progress of a row
    // group's rows, then the group's data (the restart marker before the
    // first group of a band with the previous band's flush); band 0's headers
    // after its first row, as libjpeg writes them with it.
    void write(BandSlot& slot)
    {
        pm_pass_on(slot.messages);
        if (slot.out_of_memory)
            throw std::bad_alloc();
        if (slot.failed)
            pm_end_fatally();
        image->err->num_warnings += slot.warnings;
        unsigned char* bytes = slot.output.bytes;
        const unsigned first_row = slot.band * plan.band_rows;
        unsigned shown = 0;  // rows of the band whose progress is out
        auto show_up_to = [&](unsigned rows) {
            if (rows > shown) {
                show_progress(first_row + shown, rows - shown);
                shown = rows;
            }
        };
        size_t at = slot.scan_start;
        if (slot.band == 0 && slot.rows > 0) {
            // Its headers stand for the image's: SOI and the file header are out already.
            patch_frame_height(bytes, slot.scan_start, image->image_height);
            show_up_to(1);
            append(bytes + 2, slot.scan_start - 2);
        }
        for (size_t g = 0; g < slot.group_ends.size(); ++g) {
            show_up_to(std::min<unsigned>(static_cast<unsigned>(g + 1) * plan.group_rows, slot.rows));
            if (g == 0 && slot.band > 0)
                append_restart_before(slot.band);
            append(bytes + at, slot.group_ends[g] - at);
            at = slot.group_ends[g];
        }
        show_up_to(slot.rows);
        if (slot.fault)
            pm_fail(*slot.fault);
        held_tail.assign(bytes + slot.group_ends.back(), bytes + slot.end);
        if (slot.band + 1 == plan.band_count) {
            append(held_tail.data(), held_tail.size());
            append(END_OF_IMAGE, sizeof END_OF_IMAGE);
        }
    }
};

}  // namespace

BandPlan plan_bands(const RestartRows& rows, unsigned height, size_t row_bytes, size_t band_bytes)
{
    if (rows.interval_rows == 0 || rows.group_rows == 0 || row_bytes == 0)
        return {};
    const uint64_t unit = std::lcm(uint64_t{rows.interval_rows}, uint64_t{rows.group_rows});
    if (unit > MAX_BAND_BYTES / row_bytes)
        return {};
    const uint64_t band_rows = unit * std::max<uint64_t>(1, band_bytes / (unit * row_bytes));
    if (band_rows >= height)
        return {};
    BandPlan plan;
    plan.band_rows = static_cast<unsigned>(band_rows);
    plan.band_count = static_cast<unsigned>((height + band_rows - 1) / band_rows);
    plan.intervals_per_band = static_cast<unsigned>(band_rows / rows.interval_rows);
    plan.group_rows = rows.group_rows;
    return plan;
}

BandPlan bands_for(j_compress_ptr compressor, unsigned threads, size_t row_bytes, size_t band_bytes)
{
    if (threads < 2 || !bands_can_match(compressor))
        return {};
    return plan_bands(restart_rows(compressor), compressor->image_height, row_bytes, band_bytes);
}

bool write_image_in_bands(j_compress_ptr compressor, const ConversionOptions& options, int format_code,
                          PnmReader& reader, const BandPlan& plan, unsigned threads)
{
    const unsigned count = std::min(threads, plan.band_count);
    BandWork work(compressor, options, format_code, plan, reader, std::min(size_t{count} * 2, size_t{plan.band_count}));
    // Here, where a failure to allocate ends the conversion as anywhere else
    // on this thread.
    for (BandSlot& slot : work.slots)
        slot.samples.resize(size_t{plan.band_rows} * work.row_bytes);
    std::vector<BandThread> band_threads(count);
    struct ReaderBack {
        PnmReader& reader;
        ~ReaderBack() { reader.abandon = nullptr; }
    } reader_back{reader};
    reader.abandon = &work.abandon_reading;
    // The threads are stopped and joined on every way out, before what they use goes.
    Workers workers;
    workers.stop = [&work] {
        {
            std::lock_guard<std::mutex> hold(work.lock);
            work.stopped = true;
        }
        // A thread may be inside a read from a pipe whose writer stalls.
        work.abandon_reading.store(true);
        work.band_done.notify_all();
        work.slot_freed.notify_all();
    };
    auto compress = [&](unsigned k) { compress_bands(work, band_threads[k]); };
    if (start_workers(workers, count, compress) == 0)
        return false;  // then this one does it all

    // This thread writes the bands out in order as they are compressed.
    StreamJoin join{compressor, plan, {}};
    std::unique_lock<std::mutex> hold(work.lock);
    for (; work.next_write < work.count; ++work.next_write) {
        BandSlot& slot = work.slot_of(work.next_write);
        work.band_done.wait(hold, [&] {
            return slot.state == BandSlot::State::compressed && slot.band == work.next_write;
        });
        hold.unlock();
        join.write(slot);
        hold.lock();
        slot.state = BandSlot::State::free;
        work.slot_freed.notify_one();  // only the thread whose turn it is to read waits
    }
    hold.unlock();
    jpeg_guarded(compressor, [&] { sink_destination_finish(compressor); });
    jpeg_abort_compress(compressor);
    return true;
}

#include "driver/size_fitting.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/band_stream.h"
#include "pipeline/row_loop.h"
#include "compressor/guarded_calls.h"
#include "compressor/progress.h"
#include "compressor/quality_search.h"
#include "driver/header_bytes.h"
#include "driver/image_start.h"
#include "driver/repeated_blocks.h"
#include "driver/written_summary.h"
#include "toolkit/failure.h"
#include "toolkit/messages.h"

namespace {

void compress_in_scope(const ConversionOptions& options, const PnmHeader& header, JSAMPROW* rows,
                       QualityTrial* trial)
{
    OwnedCompressor trial_compressor;
    j_compress_ptr compressor = &trial_compressor.compressor;
    const ImageStart start =
        start_image(options, header, compressor, &trial_compressor.errors, nullptr, &trial->output);
    write_rows(compressor, rows, compressor->image_height);
    jpeg_guarded(compressor, [&] { jpeg_finish_compress(compressor); });
    trial->bytes = memory_destination_size(compressor);
    trial->status = conversion_exit_status(trial_compressor.errors.manager,
                                           !start.scan_script_applied || start.markers.metadata_warned ||
                                               options.dct_ignored);
    trial->summary = options.verbose ? written_summary(compressor, options, start.markers, trial->bytes) : "";
}

// The image's rows, 8-bit samples, held in blocks taken as the rows
// arrive: what the header claims is never allocated before it is read, so a
// short file claiming a huge image costs no more than its own rows.
struct HeldRows {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    std::vector<JSAMPROW> rows;
};

// About a megabyte a block, and at least a row.
constexpr size_t BLOCK_BYTES = size_t{1} << 20;

// With --progress, the share of the rows read.
HeldRows read_whole_image(PnmReader& reader, ProgressReport* progress)
{
    const PnmHeader& header = reader.header;
    const size_t height = static_cast<size_t>(header.height);
    size_t total = 0;
    if (__builtin_mul_overflow(header.row_samples, height, &total))
        pm_input_error("its %d rows of %zu samples are more than memory can address, and --size holds the "
                       "whole image in memory", header.height, header.row_samples);
    const size_t rows_per_block = std::max<size_t>(1, BLOCK_BYTES / std::max<size_t>(1, header.row_samples));
    HeldRows held;
    // A hundred steps, so the figure moves by whole percents.
    const size_t step = progress ? std::max<size_t>(1, height / 100) : height;
    size_t block_end = 0;
    for (size_t row = 0; row < height;) {
        if (row == block_end) {
            const size_t rows = std::min(rows_per_block, height - row);
            try {
                held.blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(rows * header.row_samples));
                for (size_t k = 0; k < rows; ++k)
                    held.rows.push_back(held.blocks.back().get() + k * header.row_samples);
            } catch (const std::bad_alloc&) {
                pm_input_error("cannot hold its %zu bytes of samples in memory, as --size does", total);
            }
            block_end += rows;
        }
        const size_t rows = std::min({step, height - row, block_end - row});
        if (const std::optional<PnmFault> fault = pnm_read_sample_rows(reader, held.rows[row], static_cast<int>(rows)))
            pm_fail(*fault);
        row += rows;
        if (progress)
            show_share_progress(progress, static_cast<int>(row * 100 / height));
    }
    return held;
}

// Estimates of the sizes come from bands of whole rows, one in every
// SAMPLE_EVERY, which compress as they do in the image: a sample of
// scattered pixels would not, and JPEG sizes follow the blocks' contents so
// closely that the sample's sizes, scaled, track the image's within about
// 1% at every quality, jumps and plateaus included. An image of fewer rows
// makes too few bands to track it, and costs little to compress anyway.
constexpr size_t SAMPLE_BAND_ROWS = 16;  // whole MCU rows of the usual samplings
constexpr size_t SAMPLE_EVERY = 8;
constexpr const char* SAMPLE_SHARE = "an eighth";
constexpr size_t SAMPLE_MIN_ROWS = SAMPLE_BAND_ROWS * SAMPLE_EVERY * 8;

std::vector<JSAMPROW> sample_rows(const std::vector<JSAMPROW>& rows)
{
    std::vector<JSAMPROW> sample;
    if (rows.size() < SAMPLE_MIN_ROWS)
        return sample;
    const size_t bands = rows.size() / SAMPLE_BAND_ROWS;
    for (size_t band = SAMPLE_EVERY / 2; band < bands; band += SAMPLE_EVERY)
        for (size_t row = band * SAMPLE_BAND_ROWS; row < (band + 1) * SAMPLE_BAND_ROWS; ++row)
            sample.push_back(rows[row]);
    return sample;
}

// An image with more of its blocks repeated than this is taken to dip as a
// checkerboard does (a photograph repeats almost none of its blocks that
// are not flat).
constexpr double REPEATED_SHARE = 1.0 / 16;

void write_chosen(const OutputSink* sink, const QualityTrial& trial)
{
    if (trial.bytes > 0 && !sink->write(sink->context, trial.output.bytes, trial.bytes))
        pm_error("cannot write %s: %s", sink->name, std::strerror(errno));
}

}  // namespace

void compress_at_quality(const ConversionOptions& options, const PnmHeader& header, JSAMPROW* rows,
                         int quality, QualityTrial* trial)
{
    ConversionOptions at = options;
    at.quality = quality;
    at.progress = 0;  // the search shows none; see convert_image_to_size
    MessageLog log;
    log.gather = true;
    if (const MessageLog* outer = pm_current_log()) {
        log.input_name = outer->input_name;
        log.line_name = outer->line_name;
    }
    try {
        MessageScope scope(log);
        compress_in_scope(at, header, rows, trial);
    } catch (...) {
        pm_pass_on(log.gathered);
        throw;
    }
    trial->messages = std::move(log.gathered);
}

int convert_image_to_size(const ConversionOptions& options, PnmReader& reader, const OutputSink* sink,
                          std::string* summary)
{
    const PnmHeader& header = reader.header;
    const uint64_t limit = options.size_limit;
    ProgressReport progress{};
    if (options.progress)
        start_share_progress(&progress, progress_form_for_standard_error());
    HeldRows held = read_whole_image(reader, options.progress ? &progress : nullptr);
    std::vector<JSAMPROW>& rows = held.rows;

    // The JPEG of the highest quality that fitted so far is kept, so the
    // one chosen is never compressed again.
    QualityTrial trials[2];
    QualityTrial* scratch = &trials[0];
    QualityTrial* best = &trials[1];
    const auto compressed_size = [](const QualityTrial& trial) {
        CompressedSize size;
        size.bytes = trial.bytes;
        // The headers and markers, and the end of image.
        if (const std::optional<size_t> data = scan_data_offset(trial.output.bytes, trial.bytes))
            size.fixed = *data + 2;
        const HeaderBytes headers = header_bytes(trial.output.bytes, trial.bytes);
        size.headers = headers.all;
        size.wide_tables = headers.wide_tables;
        return size;
    };
    const auto whole_image = [&](int quality) {
        compress_at_quality(options, header, rows.data(), quality, scratch);
        const CompressedSize size = compressed_size(*scratch);
        // The search tries only qualities above every one that fitted.
        if (size.bytes <= limit)
            std::swap(scratch, best);
        return size;
    };
    // Without --quality every quality may be chosen; with it, none above
    // (0 taken as 1 and above 100 as 100, as --quality takes them).
    const int ceiling =
        options.quality == -1 ? HIGHEST_QUALITY : std::clamp(options.quality, LOWEST_QUALITY, HIGHEST_QUALITY);
    const DipAllowance& dips = repeated_block_share(rows, static_cast<size_t>(header.width),
                                                    header.row_samples / static_cast<size_t>(header.width)) <
                                       REPEATED_SHARE
                                   ? SCATTERED_DIPS
                               : options.arithmetic ? REPEATED_ARITHMETIC_DIPS
                                                    : REPEATED_HUFFMAN_DIPS;
    QualityFound found;
    std::vector<JSAMPROW> sample = sample_rows(rows);
    if (sample.empty()) {
        found = search_quality(limit, ceiling, dips, whole_image);
    } else {
        PnmHeader sample_header = header;
        sample_header.height = static_cast<int>(sample.size());
        QualityTrial estimate;
        const auto part = [&](int quality) {
            compress_at_quality(options, sample_header, sample.data(), quality,
                                &estimate);
            return compressed_size(estimate);
        };
        found = search_quality(limit, ceiling, dips, whole_image, part,
                               static_cast<double>(rows.size()) / static_cast<double>(sample.size()));
    }
    if (found.quality == 0) {
        const MessageLog* log = pm_current_log();
        pm_error("cannot fit %s in %" PRIu64 " bytes: quality %d takes %" PRIu64,
                 log ? log->input_name.c_str() : "the image", limit, found.smallest, found.bytes);
    }

    pm_pass_on(best->messages);
    if (options.verbose)
        pm_message("--size=%" PRIu64 ": quality %d, %zu bytes, after %d %s%s", limit, found.quality,
                   best->bytes, found.compressions, found.compressions == 1 ? "compression" : "compressions",
                   found.estimates > 0
                       ? (", and " + std::to_string(found.estimates) + " of " + SAMPLE_SHARE + " of its rows").c_str()
                       : "");
    write_chosen(sink, *best);
    if (options.progress)
        finish_share_progress(&progress);
    if (summary)
        *summary = std::move(best->summary);
    return best->status;
}

// The PNM header and row reader on arbitrary bytes: every format, plain and
// raw. The header is read, then every row into a pm_allocrow row. Every row
// handed back is checked against what the reader promises its caller, and
// every step against an independent reading of the same bytes (pnm_model.h):
// the same steps must fail and the same samples come out.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/input_layout.h"
#include "fuzz/pnm_model.h"
#include "toolkit/pnm.h"

namespace {

// Rows wider than this are not allocated here (the header is still read):
// a row of INT_MAX pixels is 24 GiB, beyond what the fuzzer lets one malloc
// take, and wide rows over a few bytes of data only slow the search down.
constexpr int MAX_FUZZ_WIDTH = 1 << 18;

struct StreamCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

struct RowReleaser {
    void operator()(ToolkitPixel* row) const { pm_freerow(row); }
};

bool is_bitmap(int format)
{
    return format == PBM_FORMAT || format == RPBM_FORMAT;
}

bool is_colour(int format)
{
    return format == PPM_FORMAT || format == RPPM_FORMAT;
}

unsigned caller_maxval(unsigned options, unsigned header_maxval)
{
    switch (options & fuzz::pnm_options::MAXVAL_MODE) {
    case 2:
        return header_maxval > 1 ? header_maxval / 2 : 1;
    case 3:
        return header_maxval < PNM_MAX_MAXVAL ? header_maxval + 1 : header_maxval;
    default:
        return header_maxval;
    }
}

void check_row(const ToolkitPixel* row, int width, unsigned maxval, int format)
{
    for (int x = 0; x < width; ++x) {
        const ToolkitPixel& p = row[x];
        FUZZ_CHECK(p.r <= maxval && p.g <= maxval && p.b <= maxval);
        if (!is_colour(format))
            FUZZ_CHECK(p.r == p.b && p.g == p.b);
        if (is_bitmap(format))
            FUZZ_CHECK(p.b <= 1);
    }
}

// Runs step, which may end in pm_error; true when it did.
template <typename Step>
bool fails(Step step)
{
    try {
        step();
        return false;
    } catch (const fuzz::FatalError&) {
        return true;
    }
}

void read_image(FILE* stream, const fuzz::PnmCase& input)
{
    const unsigned options = input.options;
    fuzz::PnmModel model(input.bytes);
    fuzz::PnmModel::Header expected;
    const bool header_expected = model.header(&expected);

    int width = 0;
    int height = 0;
    unsigned header_maxval = 0;
    int format = 0;
    const bool header_failed =
        fails([&] { pnm_readpnminit(stream, &width, &height, &header_maxval, &format); });
    FUZZ_CHECK(header_failed != header_expected);
    if (header_failed)
        return;

    FUZZ_CHECK(width >= 1 && height >= 1);
    FUZZ_CHECK(header_maxval >= 1 && header_maxval <= PNM_MAX_MAXVAL);
    FUZZ_CHECK(format >= PBM_FORMAT && format <= RPPM_FORMAT);
    FUZZ_CHECK(!is_bitmap(format) || header_maxval == 1);
    FUZZ_CHECK(width == expected.width && height == expected.height && header_maxval == expected.maxval &&
               format == expected.format);
    if (width > MAX_FUZZ_WIDTH)
        return;

    const unsigned maxval = caller_maxval(options, header_maxval);
    std::unique_ptr<ToolkitPixel, RowReleaser> row(pm_allocrow(width, sizeof(ToolkitPixel)));

    if ((options & fuzz::pnm_options::WRONG_WIDTH) && width > 1) {
        // A smaller width, so the row has room whatever the reader does.
        FUZZ_CHECK(fails([&] { pnm_readpnmrow(stream, row.get(), width - 1, maxval, format); }));
        return;
    }
    if (options & fuzz::pnm_options::WRONG_FORMAT) {
        const int other = format == RPPM_FORMAT ? PBM_FORMAT : format + 1;
        FUZZ_CHECK(fails([&] { pnm_readpnmrow(stream, row.get(), width, maxval, other); }));
        return;
    }

    std::vector<uint32_t> samples;
    for (int y = 0; y < height; ++y) {
        const bool row_expected = model.row(width, maxval, &samples);
        const bool row_failed = fails([&] { pnm_readpnmrow(stream, row.get(), width, maxval, format); });
        FUZZ_CHECK(row_failed != row_expected);
        if (row_failed)
            return;
        check_row(row.get(), width, maxval, format);
        for (int x = 0; x < width; ++x) {
            const ToolkitPixel& p = row.get()[x];
            FUZZ_CHECK(p.r == samples[3 * x] && p.g == samples[3 * x + 1] && p.b == samples[3 * x + 2]);
        }
    }
    if (options & fuzz::pnm_options::ROW_PAST_END)
        FUZZ_CHECK(fails([&] { pnm_readpnmrow(stream, row.get(), width, maxval, format); }));
}

// The descriptor whose reads are cut to read_size bytes: the toolkit's
// read(2) calls come here (-Wl,--wrap=read), every other one passes through.
int short_read_descriptor = -1;
size_t read_size = 1;

// A stream over the case's bytes: in memory (no descriptor, so the reader
// uses fread), or, with SHORT_READS, an anonymous file read with read(2).
FILE* open_stream(fuzz::PnmCase& input)
{
    if (!(input.options & fuzz::pnm_options::SHORT_READS))
        return fmemopen(input.bytes.data(), input.bytes.size(), "rb");
    const int descriptor = memfd_create("pnm", 0);
    if (descriptor < 0)
        return nullptr;
    FILE* stream = fdopen(descriptor, "w+b");
    if (!stream) {
        close(descriptor);
        return nullptr;
    }
    if (std::fwrite(input.bytes.data(), 1, input.bytes.size(), stream) != input.bytes.size() ||
        std::fflush(stream) != 0 || lseek(descriptor, 0, SEEK_SET) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    std::rewind(stream);
    short_read_descriptor = descriptor;
    read_size = input.read_size;
    return stream;
}

}  // namespace

extern "C" ssize_t __real_read(int descriptor, void* to, size_t count);

extern "C" ssize_t __wrap_read(int descriptor, void* to, size_t count)
{
    if (descriptor == short_read_descriptor)
        count = std::min(count, read_size);
    return __real_read(descriptor, to, count);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::install_fatal_hook();
    fuzz::PnmCase input = fuzz::decode_pnm_case(data, size);
    std::unique_ptr<FILE, StreamCloser> stream(open_stream(input));
    if (stream) {
        // A fault pm_error reports ends the process with status 1; here it ends the case.
        read_image(stream.get(), input);
    }
    short_read_descriptor = -1;
    return 0;
}

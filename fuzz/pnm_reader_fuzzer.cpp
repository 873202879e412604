// The PNM header and row reader on arbitrary bytes: every format, plain and
// raw, and PAM with alpha over one of a few backgrounds, through the 8-bit sample rows the converter hands to libjpeg, one row
// or a few at a time (as the reading thread takes them). Every step is checked against an independent reading of
// the same bytes (pnm_model.h) and every sample against the rescaling
// formula applied to the model's value: the same steps must fail and the
// same samples come out.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/input_layout.h"
#include "fuzz/pnm_model.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_reader.h"

namespace {

// Rows wider than this are not read here (the header still is): the row
// buffers of a row of INT_MAX pixels are beyond what the fuzzer lets one
// malloc take, and wide rows over a few bytes of data only slow the search.
constexpr int MAX_FUZZ_WIDTH = 1 << 18;

struct StreamCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

// round(v * 255 / maxval), from the formula, apart from the reader's table.
unsigned char rescaled(uint32_t v, unsigned maxval)
{
    return static_cast<unsigned char>((uint64_t{v} * 255 + maxval / 2) / maxval);
}

// The model's next row as the 8-bit samples the reader must hand over, or false.
bool expected_row(fuzz::PnmModel& model, const PnmHeader& header, std::vector<unsigned char>* out)
{
    std::vector<uint32_t> values;
    if (!model.row(header.width, header.maxval, &values))
        return false;
    const size_t channels = static_cast<size_t>(header.components);
    out->clear();
    for (size_t x = 0; x < static_cast<size_t>(header.width); ++x)
        for (size_t c = 0; c < channels; ++c)
            out->push_back(rescaled(values[3 * x + (channels == 3 ? c : 2)], header.maxval));
    return true;
}

void read_image(FILE* stream, const fuzz::PnmCase& input)
{
    const unsigned options = input.options;
    fuzz::PnmModel model(input.bytes);
    fuzz::PnmModel::Header expected;
    const bool header_expected = model.header(&expected);

    const PnmBackground backgrounds[] = {{255, 255, 255}, {0, 0, 0}, {0x33, 0x66, 0xcc}, {0xff, 0x80, 0x00}};
    const PnmBackground background =
        backgrounds[(options >> fuzz::pnm_options::BACKGROUND_SHIFT) & fuzz::pnm_options::BACKGROUND_MASK];
    model.set_background(background.red, background.green, background.blue);

    PnmReader reader;
    const bool header_failed = pnm_reader_open(reader, stream, background).has_value();
    FUZZ_CHECK(header_failed != header_expected);
    if (header_failed)
        return;

    const PnmHeader header = reader.header;
    FUZZ_CHECK(header.width >= 1 && header.height >= 1);
    FUZZ_CHECK(header.maxval >= 1 && header.maxval <= PNM_MAX_MAXVAL);
    FUZZ_CHECK(header.format >= PBM_FORMAT && header.format <= PAM_FORMAT);
    FUZZ_CHECK(header.width == expected.width && header.height == expected.height &&
               header.maxval == expected.maxval && header.format == expected.format);
    if (header.width > MAX_FUZZ_WIDTH)
        return;


    const size_t row_size = header.row_samples;
    const int group = 1 + static_cast<int>((options >> fuzz::pnm_options::GROUP_SHIFT) & fuzz::pnm_options::GROUP_MASK);
    std::vector<unsigned char> rows(row_size * static_cast<size_t>(group));
    std::vector<unsigned char> want;
    for (int y = 0; y < header.height; y += group) {
        const int count = std::min(group, header.height - y);
        // The rows the model reads before it fails, if it does.
        int good = 0;
        std::vector<unsigned char> wanted;
        while (good < count && expected_row(model, header, &want)) {
            wanted.insert(wanted.end(), want.begin(), want.end());
            ++good;
        }
        bool failed;
        if (count == 1) {
            PnmFault fault;
            const unsigned char* row = pnm_read_sample_row(reader, rows.data(), &fault);
            failed = row == nullptr;
            FUZZ_CHECK(failed == !fault.message.empty());
            if (!failed)
                std::memmove(rows.data(), row, row_size);
        } else {
            const std::optional<PnmFault> fault = pnm_read_sample_rows(reader, rows.data(), count);
            failed = fault.has_value();
            FUZZ_CHECK(!failed || !fault->message.empty());
        }
        FUZZ_CHECK(failed == (good < count));
        // Whole rows before a fault are handed over as the model reads them.
        const size_t whole = failed ? static_cast<size_t>(reader.next_row - y) : static_cast<size_t>(count);
        FUZZ_CHECK(whole <= static_cast<size_t>(good));
        FUZZ_CHECK(std::equal(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(whole * row_size),
                              wanted.begin()));
        if (failed)
            return;
    }
    if (options & fuzz::pnm_options::ROW_PAST_END) {
        PnmFault fault;
        FUZZ_CHECK(pnm_read_sample_row(reader, rows.data(), &fault) == nullptr);
    }
}

// The descriptor whose reads are cut to read_size bytes: the reader's read(2)
// calls come here (-Wl,--wrap=read), every other one passes through.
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
    const fuzz::FatalReturns fatal_returns;
    fuzz::PnmCase input = fuzz::decode_pnm_case(data, size);
    std::unique_ptr<FILE, StreamCloser> stream(open_stream(input));
    if (stream) {
        read_image(stream.get(), input);
    }
    short_read_descriptor = -1;
    return 0;
}

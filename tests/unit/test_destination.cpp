// The destination manager: every byte reaches the sink in order, across
// many buffer flushes, and is counted; a sink that fails ends the run with
// its reason; the heap buffer is freed at the end of a run and when the
// compressor is destroyed in mid-run.
#include <cerrno>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/destination.h"
#include "support/death_message.h"
#include "support/heap_in_use.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"
#include "support/memory_sink.h"

namespace {

ReferenceImage busy_image()
{
    return rescaled_to_8_bits(patterned_image(400, 300, 3, 255));
}

void finest_quality(j_compress_ptr info)
{
    jpeg_set_quality(info, 100, FALSE);
}

TEST(Destination, MemorySinkGetsTheBytesOfLibjpegsOwnManager)
{
    const std::string expected = reference_jpeg(busy_image(), finest_quality);
    ASSERT_GT(expected.size(), 3u * 64 * 1024) << "the image must take several buffers";

    std::vector<unsigned char> written;
    const OutputSink sink{append_to_memory, &written, "memory"};
    // The sink takes the place of jpeg_mem_dest's manager.
    reference_jpeg(busy_image(), [&](j_compress_ptr info) {
        finest_quality(info);
        use_sink_destination(info, &sink);
    });
    EXPECT_EQ(std::string(written.begin(), written.end()), expected);
}

// A compression into a sink that the test drives row by row and ends as it likes.
struct SinkRun {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
};

// Everything up to jpeg_start_compress, which the test calls.
void prepare_sink_run(SinkRun& run, const ReferenceImage& image, const OutputSink* sink)
{
    run.info.err = jpeg_std_error(&run.error);
    jpeg_create_compress(&run.info);
    run.info.image_width = static_cast<JDIMENSION>(image.width);
    run.info.image_height = static_cast<JDIMENSION>(image.height);
    run.info.input_components = image.components;
    run.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&run.info);
    finest_quality(&run.info);
    use_sink_destination(&run.info, sink);
}

void write_rows(SinkRun& run, const ReferenceImage& image, JDIMENSION rows)
{
    const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.components);
    for (JDIMENSION i = 0; i < rows && run.info.next_scanline < run.info.image_height; ++i) {
        JSAMPROW row = const_cast<JSAMPLE*>(image.samples.data()) + stride * run.info.next_scanline;
        jpeg_write_scanlines(&run.info, &row, 1);
    }
}

bool discard(void*, const unsigned char*, size_t)
{
    return true;
}

// A whole run first: the first compression in a process leaves a few KiB
// that libjpeg keeps for good, which the counts below must not take for ours.
void compress_once(const ReferenceImage& image, const OutputSink* sink)
{
    SinkRun run;
    prepare_sink_run(run, image, sink);
    jpeg_start_compress(&run.info, TRUE);
    write_rows(run, image, image.height);
    jpeg_finish_compress(&run.info);
    jpeg_destroy_compress(&run.info);
}

TEST(Destination, CountsEveryByteOfTheJpeg)
{
    const ReferenceImage image = busy_image();
    std::vector<unsigned char> written;
    const OutputSink sink{append_to_memory, &written, "memory"};
    SinkRun run;
    prepare_sink_run(run, image, &sink);
    jpeg_start_compress(&run.info, TRUE);
    EXPECT_EQ(sink_bytes_written(&run.info), 0u);
    write_rows(run, image, image.height);
    jpeg_finish_compress(&run.info);
    EXPECT_EQ(sink_bytes_written(&run.info), written.size());
    EXPECT_GT(written.size(), 3u * 64 * 1024) << "the image must take several buffers";
    jpeg_destroy_compress(&run.info);
}

// After jpeg_finish_compress the heap holds what it held before
// jpeg_start_compress: libjpeg's image pool and the output buffer are gone.
TEST(Destination, HeapBufferGivenBackWhenTheRunEnds)
{
    const ReferenceImage image = busy_image();
    const OutputSink sink{discard, nullptr, "nowhere"};
    compress_once(image, &sink);
    SinkRun run;
    prepare_sink_run(run, image, &sink);
    const size_t before = heap_in_use();
    jpeg_start_compress(&run.info, TRUE);
    write_rows(run, image, image.height);
    EXPECT_GT(heap_in_use(), before + 64 * 1024) << "the run holds its buffers";
    jpeg_finish_compress(&run.info);
    EXPECT_EQ(heap_in_use(), before);
    jpeg_destroy_compress(&run.info);
}

TEST(Destination, HeapBufferGivenBackWhenTheCompressorIsDestroyedInMidRun)
{
    const ReferenceImage image = busy_image();
    const OutputSink sink{discard, nullptr, "nowhere"};
    compress_once(image, &sink);
    const size_t before = heap_in_use();
    SinkRun run;
    prepare_sink_run(run, image, &sink);
    jpeg_start_compress(&run.info, TRUE);
    write_rows(run, image, image.height / 2);
    EXPECT_GT(heap_in_use(), before + 64 * 1024) << "the run holds its buffers";
    jpeg_destroy_compress(&run.info);
    EXPECT_EQ(heap_in_use(), before);
}

bool full_disk(void*, const unsigned char*, size_t)
{
    errno = ENOSPC;
    return false;
}

TEST(Destination, FailingSinkEndsTheRunWithItsReason)
{
    const OutputSink sink{full_disk, nullptr, "the archive"};
    std::string whole_line = literal_regex("jfifenc: cannot write the archive: No space left on device");
    whole_line.insert(0, 1, '^');
    whole_line.append("\n$");
    EXPECT_EXIT(reference_jpeg(busy_image(), [&](j_compress_ptr info) { use_sink_destination(info, &sink); }),
                testing::ExitedWithCode(1), whole_line);
}

TEST(Destination, DescriptorWriterDeliversEverything)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
    });
    int descriptor = ends[1];
    EXPECT_TRUE(write_to_descriptor(&descriptor, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(received, data);

    descriptor = -1;
    errno = 0;
    EXPECT_FALSE(write_to_descriptor(&descriptor, reinterpret_cast<const unsigned char*>("x"), 1));
    EXPECT_EQ(errno, EBADF);
}

}  // namespace

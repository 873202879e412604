// The destination manager: every byte reaches the sink in order, across
// many buffer flushes, and a sink that fails ends the run with its reason.
#include <cerrno>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/destination.h"
#include "support/death_message.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"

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

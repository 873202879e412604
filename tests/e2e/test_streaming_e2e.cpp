// Input that arrives as it comes: a pipe whose writer keeps it open after the
// image, data dribbled a byte at a time, a FIFO, and a header number that
// never ends. The converter must finish as soon as the image is read, and
// fail as soon as a header number is past its limit, whatever the writer
// does afterwards.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/fifo_feeder.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

using Clock = std::chrono::steady_clock;

// How long a writer keeps its end open after the image; a run that waits for
// the writer takes at least this long.
constexpr auto HOLD = std::chrono::seconds(6);
// A run that does not wait ends well within this, even under a memory checker.
constexpr auto PROMPT = std::chrono::seconds(3);

// Writes data to fd on a thread, then keeps fd open until release() or the
// hold time runs out, then closes it. byte_by_byte makes one write per byte.
class Writer {
public:
    Writer(int fd, std::string data, bool byte_by_byte = false) : fd_(fd), data_(std::move(data))
    {
        thread_ = std::thread([this, byte_by_byte] {
            const size_t step = byte_by_byte ? 1 : data_.size();
            for (size_t done = 0; done < data_.size();) {
                const ssize_t n = write(fd_, data_.data() + done, std::min(step, data_.size() - done));
                if (n <= 0)
                    break;  // the reader has gone
                done += static_cast<size_t>(n);
                // A pause after each of the first bytes, so the reader sees
                // them one at a time: the header and the first rows.
                if (byte_by_byte && done < 512)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::unique_lock<std::mutex> hold(lock_);
            released_.wait_for(hold, HOLD, [this] { return done_; });
            close(fd_);
        });
    }
    ~Writer()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        released_.notify_all();
        thread_.join();
    }

private:
    int fd_;
    std::string data_;
    std::mutex lock_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread thread_;
};

struct StreamCase {
    const char* name;
    char magic;
    unsigned maxval;
    int width;
    int height;
};

class Streaming : public testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override
    {
        const StreamCase& c = GetParam();
        image = patterned_image(c.width, c.height, pnm_channels(c.magic), c.maxval);
        pnm = to_pnm(image, c.magic);
        if (c.magic <= '3')
            pnm += "\n";  // a plain number ends at white space, so the writer must send it
        expected = reference_jpeg(rescaled_to_8_bits(image));
        std::signal(SIGPIPE, SIG_IGN);
    }

    TestImage image;
    std::string pnm;
    std::string expected;
};

TEST_P(Streaming, PipeHeldOpenAfterTheImage)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Writer writer(ends[1], pnm);
    const auto start = Clock::now();
    const ProgramResult result = run_program_reading(jfifenc_command({}), ends[0]);
    const auto elapsed = Clock::now() - start;
    close(ends[0]);

    EXPECT_LT(elapsed, PROMPT) << "the converter waited for the writer to close the pipe";
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == expected) << "the JPEG differs from libjpeg's on the same samples";
}

TEST_P(Streaming, DataDribbledAByteAtATime)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Writer writer(ends[1], pnm, true);
    const ProgramResult result = run_program_reading(jfifenc_command({}), ends[0]);
    close(ends[0]);

    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == expected) << "the JPEG differs from libjpeg's on the same samples";
}

TEST_P(Streaming, FifoHeldOpenAfterTheImage)
{
    char directory[] = "/tmp/jfifenc-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string fifo = std::string(directory) + "/image";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer opens the FIFO on its own thread once the program has opened
    // it for reading: without blocking, and for at most wait_for's time, so a
    // program that never opens it fails the test instead of hanging it.
    std::thread opener;
    int write_end = -1;
    std::unique_ptr<Writer> writer;
    opener = std::thread([&] {
        wait_for([&] { return (write_end = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
        if (write_end >= 0 && fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) & ~O_NONBLOCK) == 0)
            writer = std::make_unique<Writer>(write_end, pnm);
    });
    const auto start = Clock::now();
    const ProgramResult result = run_jfifenc({fifo});
    const auto elapsed = Clock::now() - start;
    opener.join();
    writer.reset();
    unlink(fifo.c_str());
    rmdir(directory);

    ASSERT_GE(write_end, 0);
    EXPECT_LT(elapsed, PROMPT) << "the converter waited for the writer to close the FIFO";
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == expected) << "the JPEG differs from libjpeg's on the same samples";
}

// Larger than a pipe's capacity, so the writer blocks while the converter works.
INSTANTIATE_TEST_SUITE_P(
    Formats, Streaming,
    testing::Values(StreamCase{"RawPixmap8", '6', 255, 200, 150}, StreamCase{"RawGraymap16", '5', 65535, 37, 7},
                    StreamCase{"RawBitmap", '4', 1, 13, 7}, StreamCase{"PlainPixmap", '3', 255, 13, 7},
                    StreamCase{"PlainBitmap", '1', 1, 13, 7}),
    case_names::by_name);

struct EndlessFieldCase {
    const char* name;
    std::string header;   // up to the endless field
    std::string message;  // literal
};

class EndlessHeaderNumber : public testing::TestWithParam<EndlessFieldCase> {};

// The digits keep coming until the converter stops reading: it must stop on
// its own once the field is past its limit.
TEST_P(EndlessHeaderNumber, FailsAtOnce)
{
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::thread writer([&] {
        std::string data = GetParam().header;
        const std::string digits(4096, '1');
        const auto start = Clock::now();
        while (write(ends[1], data.data(), data.size()) > 0 && Clock::now() - start < HOLD)
            data = digits;
        close(ends[1]);
    });
    const auto start = Clock::now();
    const ProgramResult result = run_program_reading(jfifenc_command({}), ends[0]);
    const auto elapsed = Clock::now() - start;
    close(ends[0]);
    writer.join();

    EXPECT_LT(elapsed, PROMPT) << "the converter read digits until the writer stopped";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EndlessHeaderNumber,
    testing::Values(
        EndlessFieldCase{"Width", "P5\n", "width 111111111111111111111111... in the header is out of range 1..2147483647"},
        EndlessFieldCase{"Height", "P6 3\n", "height 111111111111111111111111... in the header is out of range 1..2147483647"},
        EndlessFieldCase{"Maxval", "P2 3 2\n", "maxval 111111111111111111111111... in the header is out of range 1..65535"}),
    case_names::by_name);

}  // namespace

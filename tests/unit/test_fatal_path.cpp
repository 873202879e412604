// A fatal error once compression has started takes the compressor down
// before the process ends: a large progressive image cut short must not
// leave its coefficient buffers allocated at exit.
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "driver/program.h"
#include "support/heap_in_use.h"
#include "support/temp_files.h"

namespace {

// 4000 x 4000 progressive colour: libjpeg holds every coefficient, some
// 48 MB, from the first row on.
constexpr size_t LEFT_BEHIND_LIMIT = 16 * 1024 * 1024;

// Runs last among the exit handlers: those of the conversion were
// registered after it.
void check_nothing_large_is_left()
{
    if (heap_in_use() > LEFT_BEHIND_LIMIT)
        _exit(3);
}

TEST(FatalPath, DestroysTheCompressorBeforeExit)
{
    std::string image = "P6\n4000 4000\n255\n";
    image.append(4000 * 3 * 2, '\x40');  // two rows of the 4000
    const TempFile input(image);
    TempDir dir;
    std::vector<std::string> words = {"jfifenc", "--progressive", "--output=" + dir.file("out.jpg"), input.path()};
    std::vector<char*> vector;
    for (std::string& word : words)
        vector.push_back(word.data());

    EXPECT_EXIT(
        {
            std::atexit(check_nothing_large_is_left);
            std::exit(run_program(static_cast<int>(vector.size()), vector.data()));
        },
        testing::ExitedWithCode(1), "premature end of file in row 2");
}

}  // namespace

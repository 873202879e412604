// LeakSanitizer, when the test program is built with it, checks the test
// process at its exit but not the copies of it that death tests fork: such a
// copy is ended in mid-run on purpose, so what its heap holds then says
// nothing about the code under test, and the check took most of each death
// test's time. The converter itself, run by the end-to-end tests, is checked
// at every exit.
#include <sys/types.h>
#include <unistd.h>

namespace {

const pid_t test_process = getpid();

}  // namespace

// Looked up by the sanitizer runtime before its leak check at exit.
extern "C" int __lsan_is_turned_off()
{
    return getpid() != test_process;
}

#include <new>

#include "driver/program.h"
#include "toolkit/messages.h"

int main(int argc, char** argv)
{
    // Out of memory before a conversion began, or between them: nothing was
    // written, and a conversion under way has said so and cleaned up itself.
    try {
        return run_program(argc, argv);
    } catch (const std::bad_alloc&) {
        pm_out_of_memory();
        return 1;
    }
}

#include "driver/program.h"

#include <cstdlib>

#include "driver/batch.h"
#include "driver/conversion.h"
#include "driver/file_list.h"
#include "driver/options.h"
#include "driver/output_among_inputs.h"
#include "driver/usage.h"
#include "toolkit/init.h"
#include "toolkit/messages.h"
#include "toolkit/standard_descriptors.h"

void run_program(int count, char** vector)
{
    // First of all: no file opened below may take descriptor 0, 1 or 2.
    const StandardDescriptors closed = pm_guard_standard_descriptors();
    pnm_init(&count, vector, jfifenc_identity());

    RunRequest request;
    interpret_command_line(count, vector, &request);

    if (is_batch_run(request)) {
        const std::vector<std::string> inputs =
            request.files0_from ? read_file_list(request.files0_from) : request.inputs;
        const std::vector<ImageJob> jobs = plan_batch(request, inputs);
        std::exit(run_batch(request, jobs));
    }

    // Before anything is read: a refusal must not consume the input.
    refuse_output_among_inputs(request.options);
    Conversion conversion;
    conversion.options = &request.options;
    conversion.input_path = request.options.input_path;
    conversion.output_path = request.options.output_path;
    conversion.standard_output_closed = closed.output_closed;
    conversion.threads = request.jobs;
    std::exit(convert_file(conversion));
}

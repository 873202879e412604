#include "driver/program.h"

#include <string_view>
#include <utility>
#include <vector>

#include "compressor/setup.h"
#include "driver/batch.h"
#include "driver/camera_pairing.h"
#include "driver/conversion.h"
#include "markers/extra_markers.h"
#include "driver/file_list.h"
#include "driver/folder_walk.h"
#include "driver/options.h"
#include "output/output_among_inputs.h"
#include "output/output_file.h"
#include "output/output_in_metadata_folder.h"
#include "driver/usage.h"
#include "toolkit/init.h"
#include "toolkit/messages.h"
#include "toolkit/standard_descriptors.h"

namespace {

// What the run read of the files its options name, once, before the first
// image: every conversion of the run reads it, on whatever thread.
struct RunFiles {
    ParameterFiles parameters;
    MarkerFiles markers;
};

// Reads the files and points the options at what was read. A file that
// cannot be used prints nothing here: each image reports it where it would
// use the file, as it always has.
void read_run_files(ConversionOptions& options, RunFiles& files, CameraFolder cameras = {})
{
    files.parameters = read_parameter_files(options);
    files.markers = read_marker_files(options, std::move(cameras));
    options.parameter_files = &files.parameters;
    options.marker_files = &files.markers;
}

// The inputs a batch plans: those a walk could look at.
std::vector<BatchInput> readable_inputs(const std::vector<BatchInput>& inputs)
{
    std::vector<BatchInput> readable;
    readable.reserve(inputs.size());
    for (const BatchInput& input : inputs)
        if (input.unreadable.empty())
            readable.push_back(input);
    return readable;
}

// The jobs planned for the readable inputs (one each, in order), with each
// unreadable one back at its place, to fail there.
std::vector<ImageJob> with_unreadable_inputs(const std::vector<ImageJob>& planned,
                                             const std::vector<BatchInput>& inputs)
{
    std::vector<ImageJob> jobs;
    jobs.reserve(inputs.size());
    size_t next = 0;
    for (const BatchInput& input : inputs) {
        if (input.unreadable.empty()) {
            jobs.push_back(planned.at(next++));
            continue;
        }
        ImageJob job;
        job.input = input.path;
        job.unreadable = input.unreadable;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace

int run_program(int count, char** vector)
{
    // First of all: no file opened below may take descriptor 0, 1 or 2.
    const StandardDescriptors closed = pm_guard_standard_descriptors();
    pnm_init(&count, vector, jfifenc_identity());

    RunRequest request;
    interpret_command_line(count, vector, &request);
    RunFiles files;

    if (is_batch_run(request)) {
        const std::vector<BatchInput> inputs = expand_folders(
            request.files0_from ? read_file_list(request.files0_from) : request.inputs, request.options.verbose);
        std::vector<ImageJob> planned = plan_batch(request, readable_inputs(inputs));
        CameraFolder cameras = pair_camera_jpegs(planned, request.options);
        const std::vector<ImageJob> jobs = with_unreadable_inputs(planned, inputs);
        read_run_files(request.options, files, std::move(cameras));
        return run_batch(request, jobs);
    }

    // Before anything is read: a refusal must not consume the input, nor a
    // pipe an option names.
    refuse_output_among_inputs(request.options, request.inputs.front().c_str(), request.output_path);
    refuse_output_in_metadata_folder(request.options.metadata_path, request.output_path);
    refuse_replacing_an_image(request.output_path);
    const char* const output = request.output_path;
    if (!output || std::string_view(output) == "-")
        refuse_unusable_standard_output(closed.output_closed);
    read_run_files(request.options, files);

    Conversion conversion;
    conversion.options = &request.options;
    conversion.input_path = request.inputs.front();
    conversion.output_path = request.output_path;
    conversion.standard_output_closed = closed.output_closed;
    conversion.threads = request.jobs;
    return convert_file(conversion);
}

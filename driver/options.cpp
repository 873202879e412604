/*
 * Turns the command line into a filled RunRequest or ends the run with a message.
 * interpret_command_line sets defaults, then lets the option parser write through a table of
 * addresses: plain values go straight into the request, while others are kept as texts that the
 * interpret functions turn into numbers, colours and kinds. The arguments left over become the
 * inputs. Checks that span several options come after that, because they depend on the inputs and
 * the converted values. Errors go through pm_error, which does not return, so code after a check
 * may rely on it.
 */
#include "driver/options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>
#include <string_view>
#include <vector>

#include "driver/folder_walk.h"
#include "driver/habit_hints.h"
#include "markers/extra_markers.h"
#include "output/output_names.h"
#include "driver/size_limit.h"
#include "toolkit/decimal_number.h"
#include "toolkit/messages.h"
#include "toolkit/option_parser.h"
#include "toolkit/shown_name.h"

namespace {

// No text means "int", the default. The match is exact, case included, so "Fast" is refused. No
// return follows the last call because pm_error does not come back.
J_DCT_METHOD interpret_dct(const char* text)
{
    if (!text || std::strcmp(text, "int") == 0)
        return JDCT_ISLOW;
    if (std::strcmp(text, "fast") == 0)
        return JDCT_IFAST;
    if (std::strcmp(text, "float") == 0)
        return JDCT_FLOAT;
    pm_error("Invalid value for the --dct option: '%s'.", text);
}

// The number counts thousands of bytes, or millions with an "m" right after
// it; anything else after the number is ignored. A sign is refused: a limit
// cannot be negative, and -1 would silently mean "no limit".
long interpret_maxmemory(const char* text)
{
    // -1 stands for an option not given. No accepted text can yield it, since signs are refused
    // below.
    if (!text)
        return -1;
    const DecimalNumber count = read_decimal(text);
    // The sign is looked for in the text as typed, so "+5" is refused too, although its value
    // would fit. typed is indexed only once a number was found.
    if (!count.found || !count.fits || count.typed[0] == '+' || count.typed[0] == '-')
        pm_error("Invalid value for --maxmemory option: '%s'.", text);
    // "64" gives 64 * 1000 = 64000 bytes, and "5m" gives 5 * 1000000 = 5000000.
    const char suffix = *count.end;
    const long unit = (suffix == 'm' || suffix == 'M') ? 1000L * 1000L : 1000L;
    long bytes;
    // A plain signed product that overflows would be undefined behaviour; the builtin reports it
    // instead, and the value is refused like a malformed one.
    if (__builtin_mul_overflow(count.value, unit, &bytes))
        pm_error("Invalid value for --maxmemory option: '%s'.", text);
    return bytes;
}

// Returns 0 to 15, or -1 for a character that is no hex digit; the caller has to test for that
// before adding the result up.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "#rrggbb", "#rgb" (each digit doubled, as in CSS), "white" or "black".
bool read_colour(const char* text, PnmBackground* colour)
{
    if (strcasecmp(text, "white") == 0) {
        *colour = PnmBackground{255, 255, 255};
        return true;
    }
    if (strcasecmp(text, "black") == 0) {
        *colour = PnmBackground{0, 0, 0};
        return true;
    }
    if (text[0] != '#')
        return false;
    // The length is settled before any digit is read, so the indexes below stay within the text. A
    // lone "#" counts 0 digits and is refused.
    const size_t digits = std::strlen(text + 1);
    if (digits != 3 && digits != 6)
        return false;
    const size_t per_channel = digits / 3;
    // The channels are gathered here first, so a bad digit halfway returns false with *colour
    // untouched.
    int channels[3] = {};
    for (size_t channel = 0; channel < 3; ++channel) {
        int value = 0;
        for (size_t k = 0; k < per_channel; ++k) {
            // In "#ff8000" per_channel is 2, so channel 1 reads text[3] and text[4], '8' and '0',
            // and its value becomes 8 * 16 + 0 = 128.
            const int digit = hex_digit(text[1 + channel * per_channel + k]);
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        // Multiplying by 17 doubles a hex digit: 8 becomes 136, which is 0x88, and f becomes 255.
        channels[channel] = per_channel == 1 ? value * 17 : value;
    }
    *colour = PnmBackground{static_cast<unsigned char>(channels[0]), static_cast<unsigned char>(channels[1]),
                            static_cast<unsigned char>(channels[2])};
    return true;
}

// Without a text, the colour is whatever a default PnmBackground holds.
PnmBackground interpret_background(const char* text)
{
    PnmBackground colour;
    if (text && !read_colour(text, &colour))
        pm_error("Invalid value for the --background option: '%s' (a colour as #rrggbb, #rgb, white or black).",
                 text);
    return colour;
}

// Changes nothing when the option was not given, so the caller has to set restart_kind beforehand.
void interpret_restart(const char* text, ConversionOptions* options)
{
    if (!text)
        return;
    const DecimalNumber count = read_decimal(text);
    if (!count.found) {
        // Only a text without a number gets here, such as "-o" after a -r that was meant as
        // recursive; the hint then replaces the general message.
        const std::string hint = restart_habit_hint(text);
        if (!hint.empty())
            pm_error("%s", hint.c_str());
        pm_error("Invalid value for the --restart option : '%s'.", text);
    }
    // Negative numbers are out of range too; the range test comes before the
    // suffix test.
    if (!count.fits || count.value < 0 || count.value > 65535)
        pm_error("--restart value %.*s is out of range.", static_cast<int>(count.typed.size()),
                 count.typed.data());
    // "10" counts rows and "10b" counts blocks. The b must be the last character, so "10bx" is
    // refused.
    const char* suffix = count.end;
    if (*suffix == '\0') {
        options->restart_kind = RESTART_IN_ROWS;
    } else if ((*suffix == 'b' || *suffix == 'B') && suffix[1] == '\0') {
        options->restart_kind = RESTART_IN_BLOCKS;
    } else {
        pm_error("Invalid --restart value '%s'.", text);
    }
    // The cast loses nothing: the range test left 0 to 65535, the most that the 16-bit restart
    // interval of a JPEG can hold.
    options->restart_count = static_cast<unsigned>(count.value);
}

uint64_t interpret_size(const char* text)
{
    // 0 means no limit, which is free for that use because a typed zero is refused below.
    if (!text)
        return 0;
    const SizeLimit limit = read_size_limit(text);
    // The cases for faults need no break, as pm_error does not return; only SizeFault::none
    // reaches the code after the switch.
    switch (limit.fault) {
    case SizeFault::none:
        break;
    case SizeFault::malformed:
        pm_error("option --size needs a number of bytes, with k or M for thousands or millions "
                 "(200000, 200k, 2M), not '%s'", text);
    case SizeFault::zero:
        pm_error("option --size needs a number of bytes from 1 up, not '%s'", text);
    case SizeFault::too_large:
        pm_error("option --size value '%s' is too large (at most %ju bytes)", text,
                 static_cast<uintmax_t>(MAX_SIZE_LIMIT));
    }
    return limit.bytes;
}

// One number serves every quantization slot, as it always did; a list gives
// slot k its k-th number, the last one repeating.
void interpret_qualities(const OptionNumberList& qualities, ConversionOptions* options)
{
    // -1 marks a quality not given. "80" sets quality to 80 and leaves each slot at -1; "90,70"
    // sets quality to 90 and the four slots to 90, 70, 70 and 70.
    options->quality = qualities.count > 0 ? qualities.values[0] : -1;
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot)
        options->slot_quality[slot] =
            qualities.count > 1 ? qualities.values[std::min(slot, qualities.count - 1)] : -1;
}

// The FILE arguments. One or none is the classic form; several convert each.
// An argument that names a JPEG is most likely meant as the output of the
// first: the hint, and nothing is converted.
void interpret_inputs(int remaining, char** arguments, RunRequest* request)
{
    // Entry 0 is the program's own name, so the file names start at 1.
    for (int i = 1; i < remaining; ++i)
        request->inputs.emplace_back(arguments[i]);
    if (request->files0_from) {
        if (!request->inputs.empty())
            pm_error("file names are given both as arguments and by --files0-from=%s",
                     pm_shown_name(request->files0_from).c_str());
        // Leaves inputs empty: the names come from the list later, and the "-" added below for a
        // missing name must not join them.
        return;
    }
    // "jfifenc a.ppm a.jpg" is the classic form mistyped; among more names,
    // or after a folder, a JPEG is rather one of a camera folder's files.
    const bool output_meant = request->inputs.size() == 2 && !names_a_folder(request->inputs[0]);
    // The first name is not tested here; the hint is about a second name taken for the output.
    for (size_t i = 1; i < request->inputs.size(); ++i) {
        const std::string& argument = request->inputs[i];
        if (names_a_jpeg(argument)) {
            const std::string shown = pm_shown_name(argument);
            // refuse_named_jpeg ends the run, so the --output advice below is given only for the
            // two-name form.
            if (!output_meant)
                refuse_named_jpeg(argument);
            pm_message("to write the JPEG to '%s', use --output=%s or > %s", shown.c_str(), shown.c_str(),
                       shown.c_str());
            pm_error("'%s' names a JPEG, not an image to convert; nothing was converted", shown.c_str());
        }
    }
    // No name at all means standard input. From here on, inputs is empty only with --files0-from.
    if (request->inputs.empty())
        request->inputs.emplace_back("-");
}

// The options that cannot mean anything when several images are converted.
void check_batch_options(const RunRequest& request)
{
    const ConversionOptions& options = request.options;
    // This runs for batch runs only. Once --outdir is ruled out below, a single input without
    // --files0-from can therefore only be a folder, which is what the message says.
    const size_t given = request.inputs.size();
    if (request.output_path) {
        if (request.outdir)
            pm_error("--output names one file and --outdir a directory; give one of them");
        pm_error("--output names one file, and %s; use --outdir=DIR, or one image per run",
                 request.files0_from ? "--files0-from names the images"
                 : given == 1        ? "a folder is given"
                                     : "several images are given");
    }
    if (given > 1 && std::find(request.inputs.begin(), request.inputs.end(), "-") != request.inputs.end())
        pm_error("standard input ('-') cannot be one of several images");
    // A single "-" reaches this point only through --outdir, because names_a_folder answers false
    // for it.
    if (given == 1 && request.inputs.front() == "-" && !request.files0_from)
        pm_error("--outdir needs the image's file name to name the JPEG; standard input has none");
    // The names in a list are not known yet, so --files0-from counts as several even if it will
    // turn out to hold one.
    const bool several = given > 1 || request.files0_from;
    if (several && options.exif_path && std::strcmp(options.exif_path, "-") == 0)
        pm_error("--exif=- reads standard input once, and several images are converted; name a file");
    if (several && options.icc_path && std::strcmp(options.icc_path, "-") == 0)
        pm_error("--icc=- reads standard input once, and several images are converted; name a file");
    if (several && options.xmp_path && std::strcmp(options.xmp_path, "-") == 0)
        pm_error("--xmp=- reads standard input once, and several images are converted; name a file");
    if (several && options.metadata_path && std::strcmp(options.metadata_path, "-") == 0)
        pm_error("--metadata=- reads standard input once, and several images are converted; name a file");
}

}  // namespace

bool is_batch_run(const RunRequest& request)
{
    // The size test comes first: it is true for the empty inputs of --files0-from, and it leaves
    // front() to be called only when there is exactly one. The folder test, which asks the file
    // system, comes last.
    return request.inputs.size() != 1 || request.outdir || request.files0_from ||
           names_a_folder(request.inputs.front());
}

void refuse_named_jpeg(const std::string& name)
{
    pm_error("%s names a JPEG, not an image to convert; nothing was converted "
             "(name a folder to convert only the images in it)",
             pm_quoted_name(name).c_str());
}

void interpret_command_line(int count, char** vector, RunRequest* request)
{
    ConversionOptions* options = &request->options;
    // The parser compacts the vector it is given; it works on a copy so the
    // caller's vector stays as it was.
    std::vector<char*> arguments(vector, vector + count);
    // Goes in as the full count and comes back from the parser as the number of arguments left,
    // the program's name included.
    int remaining = count;

    // Each of these stays null unless its option is given, and the interpret functions take null
    // as "use the default".
    const char* dct_text = nullptr;
    const char* maxmemory_text = nullptr;
    const char* restart_text = nullptr;
    const char* background_text = nullptr;
    const char* size_text = nullptr;
    OptionNumberList qualities;

    // Each row ties a name to the variable that receives its value. Rows with the same target are
    // spellings of one option, as grayscale and greyscale are, and the row without a name ends the
    // table. A new option needs its row here and, where its field has no initial value, a default
    // below.
    const OptionEntry table[] = {
        {"verbose", OPT_FLAG, &options->verbose, 0},
        {"quality", OPT_UINT_LIST, &qualities, 0},
        {"baseline", OPT_FLAG, &options->force_baseline, 0},
        {"progressive", OPT_FLAG, &options->progressive, 0},
        {"arithmetic", OPT_FLAG, &options->arithmetic, 0},
        {"dct", OPT_STRING, &dct_text, 0},
        {"grayscale", OPT_FLAG, &options->grayscale, 0},
        {"greyscale", OPT_FLAG, &options->grayscale, 0},
        {"maxmemory", OPT_STRING, &maxmemory_text, 0},
        {"tracelevel", OPT_UINT, &options->trace_level, 0},
        {"qslots", OPT_STRING, &options->slot_spec, 0},
        {"qtables", OPT_STRING, &options->quant_table_path, 0},
        {"sample", OPT_STRING, &options->sample_spec, 0},
        {"scans", OPT_STRING, &options->scan_script_path, 0},
        {"smooth", OPT_UINT, &options->smoothing, 0},
        {"optimize", OPT_FLAG, &options->optimize, 0},
        {"optimise", OPT_FLAG, &options->optimize, 0},
        {"restart", OPT_STRING, &restart_text, 0},
        {"comment", OPT_STRING, &options->comment, 0},
        {"exif", OPT_STRING, &options->exif_path, 0},
        {"icc", OPT_STRING, &options->icc_path, 0},
        {"xmp", OPT_STRING, &options->xmp_path, 0},
        {"output", OPT_STRING, &request->output_path, 0},
        {"progress", OPT_FLAG, &options->progress, 0},
        {"size", OPT_STRING, &size_text, 0},
        // Names added later whose shortenings would take away older ones'
        // (--m for --maxmemory, --ba for --baseline, --out for --output) are
        // taken in full only.
        {"metadata", OPT_STRING, &options->metadata_path, OPT_IN_FULL},
        {"background", OPT_STRING, &background_text, OPT_IN_FULL},
        {"outdir", OPT_STRING, &request->outdir, OPT_IN_FULL},
        {"adaptive", OPT_FLAG, &options->adaptive, OPT_IN_FULL},
        {"upright", OPT_FLAG, &options->upright, OPT_IN_FULL},
        {"update", OPT_FLAG, &request->update, OPT_IN_FULL},
        {"overwrite", OPT_FLAG, &request->overwrite, OPT_IN_FULL},
        {"log", OPT_STRING, &request->log_path, OPT_IN_FULL},
        {"files0-from", OPT_STRING, &request->files0_from, 0},
        {"jobs", OPT_UINT, &request->jobs, 0},
        // The spellings that other JPEG tools, and most programs, take.
        {"o", OPT_STRING, &request->output_path, OPT_ALIAS},
        {"outfile", OPT_STRING, &request->output_path, OPT_ALIAS},
        {"q", OPT_UINT_LIST, &qualities, OPT_ALIAS},
        {"v", OPT_FLAG, &options->verbose, OPT_ALIAS},
        {"prog", OPT_FLAG, &options->progressive, OPT_ALIAS},
        {nullptr, OPT_END, nullptr, 0},
    };

    // The table already points at these fields, so they must be set before the parser runs;
    // setting them afterwards would wipe out what the user gave.
    options->verbose = 0;
    options->force_baseline = 0;
    options->progressive = 0;
    options->arithmetic = 0;
    options->grayscale = 0;
    options->trace_level = 0;
    options->slot_spec = nullptr;
    options->quant_table_path = nullptr;
    options->sample_spec = nullptr;
    options->scan_script_path = nullptr;
    // -1 marks smoothing as not given, which 0 could not, being a value one can type.
    options->smoothing = -1;
    options->optimize = 0;
    options->adaptive = 0;
    options->comment = nullptr;
    options->exif_path = nullptr;
    options->icc_path = nullptr;
    options->xmp_path = nullptr;
    options->metadata_path = nullptr;
    options->upright = 0;
    request->output_path = nullptr;
    options->progress = 0;
    // Lets a typed 0 be told from no --jobs at all: further down, 0 is refused and -1 is turned
    // into 0.
    request->jobs = -1;

    // habit_hint is handed over to supply the message for names the table does not hold.
    optParseOptions2(&remaining, arguments.data(), OptionSettings{table, habit_hint});
    interpret_qualities(qualities, options);

    interpret_inputs(remaining, arguments.data(), request);

    options->dct_method = interpret_dct(dct_text);
    // The text has been checked by now, so a misspelt --dct is fatal even with --adaptive, while a
    // valid one only brings the message.
    options->dct_ignored = options->adaptive && dct_text;
    if (options->dct_ignored)
        pm_message("--dct does not apply with --adaptive, which makes its own DCT");
    options->max_memory_bytes = interpret_maxmemory(maxmemory_text);
    // Must come before interpret_restart, which returns early without --restart and would leave
    // the kind unset.
    options->restart_kind = RESTART_NOT_GIVEN;
    interpret_restart(restart_text, options);
    options->background = interpret_background(background_text);
    options->size_limit = interpret_size(size_text);
    // The search sets the quality that --quality would, one for every
    // table; one --quality is the highest it may choose, while a list of
    // qualities would leave it nothing sound to choose.
    if (options->size_limit > 0 && qualities.count > 1)
        pm_error("--size chooses one quality for every table; give --size with one --quality (the highest it may "
                 "choose), not a list");

    if (request->output_path && *request->output_path == '\0')
        pm_error("Invalid value for the --output option: ''.");
    if (request->outdir && *request->outdir == '\0')
        pm_error("Invalid value for the --outdir option: ''.");
    if (request->files0_from && *request->files0_from == '\0')
        pm_error("Invalid value for the --files0-from option: ''.");
    if (request->jobs == 0)
        pm_error("option --jobs needs a number of conversions from 1 up, not '0'");
    // A typed 0 was refused just above, so from here on 0 can only mean that --jobs was not given.
    if (request->jobs < 0)
        request->jobs = 0;

    // Refused here, before anything is read, rather than by libjpeg once
    // compression has started.
    if (options->comment) {
        // The length leaves out the ending NUL, and a text of exactly kMaxCommentBytes still
        // passes.
        const size_t length = std::strlen(options->comment);
        if (length > kMaxCommentBytes)
            pm_error("--comment text of %zu bytes is longer than a comment marker holds (%zu bytes)", length,
                     kMaxCommentBytes);
    }

    // Only the upper end needs a test; the -1 for "not given" passes.
    if (options->smoothing > 100)
        pm_error("Smoothing factor %d is greater than 100 (%%).", options->smoothing);

    if (request->log_path && *request->log_path == '\0')
        pm_error("Invalid value for the --log option: ''.");
    // Needs the inputs, so it has to follow interpret_inputs. For a single image, the three
    // batch-only options are refused instead; if more than one was given, the message names the
    // first in the order --update, --log, --overwrite.
    if (is_batch_run(*request))
        check_batch_options(*request);
    else if (request->update || request->log_path || request->overwrite)
        pm_error("%s applies to several images (a folder, several files, --outdir or --files0-from); "
                 "for one image, add --outdir=DIR",
                 request->update ? "--update" : request->log_path ? "--log" : "--overwrite");

    // Each option wins over --metadata for its own kind; with all three
    // given, the file would be read for nothing.
    if (options->metadata_path && options->exif_path && options->icc_path && options->xmp_path)
        pm_error("--metadata=%s has nothing left to copy: --exif, --icc and --xmp are all given",
                 pm_shown_name(options->metadata_path).c_str());

    // Standard input can be read for one of them only. The first three
    // checks keep the order and texts they always had.
    struct StdinReader {
        const char* what;
        bool from_stdin;
    };
    // A null path, for an option not given, counts as not reading standard input.
    const auto dash = [](const char* path) { return path && std::strcmp(path, "-") == 0; };
    // The order of the rows decides which clash is reported first and which name comes first in
    // the message. The first row covers both an image and a --files0-from list read from standard
    // input; it checks for empty inputs before it calls front().
    const StdinReader readers[] = {
        {"input image",
         (!request->inputs.empty() && request->inputs.front() == "-") || (request->files0_from && std::strcmp(request->files0_from, "-") == 0)},
        {"exif header", dash(options->exif_path)},
        {"ICC profile", dash(options->icc_path)},
        {"XMP packet", dash(options->xmp_path)},
        {"metadata file", dash(options->metadata_path)},
    };
    constexpr size_t kReaders = std::size(readers);
    // Takes each pair once, ten for the five readers, and stops at the first clash: --exif=- with
    // --icc=- gives "Cannot have both exif header and ICC profile be from Standard Input."
    for (size_t first = 0; first < kReaders; ++first)
        for (size_t second = first + 1; second < kReaders; ++second)
            if (readers[first].from_stdin && readers[second].from_stdin)
                pm_error("Cannot have both %s and %s be from Standard Input.", readers[first].what,
                         readers[second].what);
}

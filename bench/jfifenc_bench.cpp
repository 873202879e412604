// Measures what the converter adds on top of libjpeg's own compression.
//
// The floor is libjpeg compressing, from memory into memory, exactly the
// 8-bit samples the converter would hand it, with the converter's default
// settings; that the settings match is checked, not assumed: the floor's
// JPEG must equal the converter's byte for byte. The converter runs as a
// process reading a file from the page cache and writing to /dev/null. Runs
// alternate between the two, each going first every other time, so that both
// see the same machine; each figure is the median of the runs.
//
// Instructions are counted too, under valgrind's callgrind: those of the
// whole converter process against those of one libjpeg compression of the
// same samples (the floor alone, toggled on around it in a process that only
// reads the samples and compresses them). Unlike times, the counts do not
// move with the load of a shared machine. Given --portable-converter, a build
// with JFIFENC_NO_SIMD (what architectures without the x86 vector code run)
// is counted beside the converter.
//
// Wall-clock time decides the time targets. CPU time (user plus system) is shown
// beside it: it leaves out time spent waiting for a processor, which the
// wall clock counts when the machine is oversubscribed. Neither removes the
// noise of a processor shared with other work; the ratio of the fastest runs
// is shown too, as the least disturbed estimate.
//
// Two more tables measure whole processes against a floor process
// (floor_process.c: the least a C program can do to turn the same file into
// the same JPEG): one small image converted by one process, start-up
// included; and many files, 1,000 copies of the small sample and 20 pictures
// of 2000 x 1500, converted by one jfifenc process (one job, then every core)
// against a shell loop and an xargs -P of the floor process, one process an
// image.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "bench_images.h"
#include "callgrind_count.h"

namespace {

using Clock = std::chrono::steady_clock;

extern "C" char** environ;

const char* const default_photograph = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A destination that throws the compressed bytes away, as /dev/null does for
// the converter, so neither side pays for growing an output buffer.
struct DiscardDestination {
    jpeg_destination_mgr manager;
    JOCTET buffer[65536];
};

void discard_init(j_compress_ptr info)
{
    auto* d = reinterpret_cast<DiscardDestination*>(info->dest);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = sizeof d->buffer;
}

boolean discard_empty(j_compress_ptr info)
{
    discard_init(info);
    return TRUE;
}

void discard_term(j_compress_ptr) {}

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double rusage_cpu_seconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Timing {
    double seconds = 0;      // wall clock
    double cpu_seconds = 0;  // user plus system
};

// Compresses the picture; the JPEG is kept in *jpeg when it is given (an
// untimed run), else thrown away.
[[gnu::noinline]] Timing floor_run(const Picture& p, bool progressive, std::string* jpeg = nullptr,
                                   int restart_rows = 0)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    static DiscardDestination destination;
    destination.manager.init_destination = discard_init;
    destination.manager.empty_output_buffer = discard_empty;
    destination.manager.term_destination = discard_term;
    unsigned char* kept = nullptr;
    unsigned long kept_size = 0;
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_seconds();
    if (jpeg)
        jpeg_mem_dest(&info, &kept, &kept_size);
    else
        info.dest = &destination.manager;
    info.image_width = static_cast<JDIMENSION>(p.width);
    info.image_height = static_cast<JDIMENSION>(p.height);
    info.input_components = p.components;
    info.in_color_space = p.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_default_colorspace(&info);
    jpeg_set_quality(&info, 75, FALSE);
    if (progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = restart_rows;
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(p.width) * static_cast<size_t>(p.components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(p.samples.data()) + stride * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Timing timing;
    timing.seconds = seconds_since(start);
    timing.cpu_seconds = thread_cpu_seconds() - cpu_start;
    jpeg_destroy_compress(&info);
    if (jpeg) {
        jpeg->assign(reinterpret_cast<const char*>(kept), kept_size);
        std::free(kept);
    }
    return timing;
}

struct ProcessRun {
    double seconds = 0;
    double cpu_seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// For the peak memory only. A child made by fork starts with a copy of the
// parent's page tables; its peak counts the parent's resident pages, and the
// copying costs time that grows with the parent (milliseconds for the
// pictures this process holds). So it is used only while this process is
// still small, and never for timing.
ProcessRun run_converter_forked(const std::string& converter, const std::vector<std::string>& args)
{
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv = argument_vector(converter, args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ProcessRun run;
    run.seconds = seconds_since(start);
    run.cpu_seconds = rusage_cpu_seconds(usage);
    run.peak_kib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Starts argv (looked up in PATH with search) and waits for it: wall and
// processor time, peak memory and exit status (-1 when it could not start or
// did not exit).
ProcessRun spawn_and_wait(bool search, const std::vector<char*>& argv, const posix_spawn_file_actions_t& actions,
                          char* const* environment)
{
    ProcessRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment)
                               : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = seconds_since(start);
    run.cpu_seconds = rusage_cpu_seconds(usage);
    run.peak_kib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// For timing: posix_spawn starts the child without copying this process's
// page tables, so the cost of starting it does not depend on how much memory
// the benchmark holds. Standard output goes to output ("/dev/null" to discard).
ProcessRun run_converter(const std::string& converter, const std::vector<std::string>& args,
                         const std::string& output = "/dev/null")
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = argument_vector(converter, args);
    const ProcessRun run = spawn_and_wait(false, argv, actions, environ);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::string file_contents(const std::string& path)
{
    std::string contents;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return contents;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        contents.append(buffer, got);
    std::fclose(f);
    return contents;
}

bool exists(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// Leaves the file in the page cache the way reading it from disk does. The
// pages of a file that was just written are cached in pieces the size of the
// writes, and the kernel copies those out much more slowly than the large
// pieces its readahead caches (three times more slowly for the 107 MB input,
// measured): the converter would otherwise pay for the way the benchmark
// happened to make its input, and for whether that was since the last boot.
void warm_page_cache(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);  // only clean pages can be dropped
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {}
    close(fd);
}

struct Case {
    const char* label;
    InputKind kind;
    const char* file;
    bool progressive;
    double target;              // wall-time ratio
    double instruction_target;  // instruction ratio
    double portable_target;     // instruction ratio of a build without vector code
};

Picture load_source(const std::string& photograph, std::string* description)
{
    Picture picture;
    if (load_photograph(photograph, &picture)) {
        *description = "photograph " + photograph;
    } else {
        picture = generated_picture(5640, 3172);
        *description = "GENERATED picture (photograph " + photograph +
                       " not found: install mate-backgrounds)";
    }
    return picture;
}

const Case cases[] = {
    {"raw P6, maxval 255", InputKind::RawPixmap8, "p6-8.ppm", false, 1.10, 1.03, 1.03},
    {"raw P5, maxval 255", InputKind::RawGraymap8, "p5-8.pgm", false, 1.10, 1.03, 1.03},
    {"raw P6, maxval 65535", InputKind::RawPixmap16, "p6-16.ppm", false, 1.20, 1.15, 1.20},
    {"raw P6, maxval 1023", InputKind::RawPixmap1023, "p6-1023.ppm", false, 1.20, 1.15, 1.20},
    {"raw P4", InputKind::RawBitmap, "p4.pbm", false, 1.10, 1.05, 1.05},
    {"plain P3, maxval 255", InputKind::PlainPixmap8, "p3-8.ppm", false, 5.0, 3.0, 5.0},
    {"progressive, raw P6", InputKind::RawPixmap8, "p6-8.ppm", true, 1.05, 1.02, 1.02},
    {"PAM RGB, maxval 255", InputKind::PamRgb8, "p7-rgb.pam", false, 1.10, 1.03, 1.03},
    // Four bytes in, three out: x86-64's baseline has no byte shuffle, so the
    // portable loop stays scalar there (2.06 measured); vector units with
    // interleaved loads and stores, and AVX2, take it whole.
    {"PAM RGB_ALPHA, maxval 255", InputKind::PamRgbAlpha8, "p7-rgba.pam", false, 1.25, 1.20, 2.15},
};
constexpr int tall_heights[2] = {1000, 20000};

std::string tall_path(const std::string& cache, int height)
{
    return cache + "/tall-" + std::to_string(height) + ".ppm";
}

// Writes every input file that is not cached yet.
void prepare_inputs(const Picture& picture, const std::string& cache)
{
    for (const Case& c : cases) {
        const std::string path = cache + "/" + c.file;
        if (!exists(path))
            write_pnm(picture, c.kind, path);
    }
    for (int height : tall_heights)
        if (!exists(tall_path(cache, height)))
            write_pnm(picture, InputKind::RawPixmap8, tall_path(cache, height), height);
}

// The child of the instruction count: compresses samples read from a file.
int floor_once(const std::string& path, int width, int height, int components, bool progressive)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.components = components;
    const std::string bytes = file_contents(path);
    p.samples.assign(bytes.begin(), bytes.end());
    if (p.samples.size() != static_cast<size_t>(width) * height * components)
        return 1;
    floor_run(p, progressive);
    return 0;
}

// The instruction table: each input once, converter against floor; with a
// portable build (one without vector code, as architectures other than
// x86-64 get), that one too.
void instruction_table(const std::string& self, const std::string& converter, const std::string& portable,
                       const std::string& cache, const Picture& picture)
{
    std::printf("\n| input | converter instructions (M) | floor instructions (M) | ratio | target | "
                "one thread (M) | ratio on one thread |%s\n",
                portable.empty() ? "" : " portable (M) | portable ratio | portable target |");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: |%s\n",
                portable.empty() ? "" : " ---: | ---: | ---: |");
    bool all_met = true;
    for (const Case& c : cases) {
        const Picture pixels = samples_for(picture, c.kind);
        const std::string samples_path = cache + "/floor-samples.raw";
        {
            FILE* f = std::fopen(samples_path.c_str(), "wb");
            if (!f)
                return;
            std::fwrite(pixels.samples.data(), 1, pixels.samples.size(), f);
            std::fclose(f);
        }
        std::vector<std::string> args;
        if (c.progressive)
            args.push_back("--progressive");
        args.push_back(cache + "/" + c.file);
        // Both threads' instructions count; the run on one thread shows what
        // handing rows between them costs.
        const long long converter_count = count_instructions(converter, args, cache);
        setenv("JFIFENC_THREADS", "1", 1);
        const long long single_count = count_instructions(converter, args, cache);
        unsetenv("JFIFENC_THREADS");
        const long long portable_count = portable.empty() ? 0 : count_instructions(portable, args, cache);
        const long long floor_count = count_instructions(
            self,
            {"--floor-once", samples_path, std::to_string(pixels.width), std::to_string(pixels.height),
             std::to_string(pixels.components), c.progressive ? "1" : "0"},
            cache, "*floor_run*");
        std::remove(samples_path.c_str());
        if (converter_count <= 0 || floor_count <= 0) {
            std::printf("| %s | could not count (is valgrind installed?) | | | |\n", c.label);
            all_met = false;
            continue;
        }
        const double ratio = static_cast<double>(converter_count) / static_cast<double>(floor_count);
        all_met = all_met && ratio <= c.instruction_target;
        std::printf("| %s | %.1f | %.1f | %.3f | %.2f%s | %.1f | %.3f |", c.label, converter_count / 1e6,
                    floor_count / 1e6, ratio, c.instruction_target, ratio <= c.instruction_target ? "" : " (missed)",
                    single_count / 1e6, static_cast<double>(single_count) / static_cast<double>(floor_count));
        if (!portable.empty()) {
            if (portable_count <= 0) {
                std::printf(" could not count | | |");
                all_met = false;
            } else {
                const double portable_ratio = static_cast<double>(portable_count) / static_cast<double>(floor_count);
                all_met = all_met && portable_ratio <= c.portable_target;
                std::printf(" %.1f | %.3f | %.2f%s |", portable_count / 1e6, portable_ratio, c.portable_target,
                            portable_ratio <= c.portable_target ? "" : " (missed)");
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\nInstruction targets: %s\n", all_met ? "all met" : "some missed");
}


// ---------------------------------------------------------------------------
// Whole processes: one small image, and many files.

constexpr int small_copies = 1000;
constexpr int large_count = 20;
constexpr int large_width = 2000;
constexpr int large_height = 1500;
constexpr double small_instruction_target = 1.10;
constexpr double small_wall_target = 1.15;
constexpr double loop_target = 8.0;    // small files: shell loop of the floor / jfifenc on every core
constexpr double xargs_target = 4.0;   // small files: xargs -P of the floor / jfifenc on every core
constexpr double jobs_target = 1.8;    // large files: jfifenc --jobs=1 / jfifenc on every core

// What jfifenc takes by default for --jobs, and xargs -P is given: the
// processors this process may run on.
int available_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// Runs argv (argv[0] looked up in PATH) to its end, standard input from
// input ("" for /dev/null), both outputs to /dev/null.
ProcessRun run_command(const std::vector<std::string>& command, const std::string& input = "",
                       const std::vector<std::string>& settings = {})
{
    std::vector<char*> environment;
    for (const std::string& setting : settings)
        environment.push_back(const_cast<char*>(setting.c_str()));
    for (char** e = environ; *e; ++e)
        environment.push_back(*e);
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const ProcessRun run = spawn_and_wait(true, argv, actions, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::string numbered(const std::string& dir, const char* stem, int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%04d.ppm", stem, i);
    return dir + name;
}

std::string small_dir(const std::string& cache) { return cache + "/many-small"; }
std::string large_dir(const std::string& cache) { return cache + "/many-large"; }

std::vector<std::string> small_inputs(const std::string& cache)
{
    std::vector<std::string> paths;
    for (int i = 0; i < small_copies; ++i)
        paths.push_back(numbered(small_dir(cache), "small", i));
    return paths;
}

std::vector<std::string> large_inputs(const std::string& cache)
{
    std::vector<std::string> paths;
    for (int i = 0; i < large_count; ++i)
        paths.push_back(numbered(large_dir(cache), "large", i));
    return paths;
}

// The copies of the sample, rewritten when the sample changed; the large
// pictures, each cut from another place of the source picture.
void prepare_many_files(const Picture& picture, const std::string& sample, const std::string& cache)
{
    const std::string bytes = file_contents(sample);
    if (!bytes.empty()) {
        mkdir(small_dir(cache).c_str(), 0755);
        for (const std::string& path : small_inputs(cache)) {
            if (file_contents(path) == bytes)
                continue;
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
                throw std::runtime_error("cannot write " + path);
            std::fclose(f);
        }
    }
    mkdir(large_dir(cache).c_str(), 0755);
    const std::vector<std::string> large = large_inputs(cache);
    for (int i = 0; i < large_count; ++i) {
        if (exists(large[i]))
            continue;
        const Picture source = picture.width >= large_width && picture.height >= large_height
                                   ? picture
                                   : generated_picture(large_width, large_height);
        const int x = (i * 181) % (source.width - large_width + 1);
        const int y = (i * 83) % (source.height - large_height + 1);
        write_pnm(cropped(source, x, y, large_width, large_height), InputKind::RawPixmap8, large[i]);
    }
}

// Empties a directory of output files (made when missing), so every run
// writes new files as a first run does.
void clear_directory(const std::string& dir)
{
    mkdir(dir.c_str(), 0755);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* entry = readdir(d))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            std::remove((dir + "/" + entry->d_name).c_str());
    closedir(d);
}

// DIR/BASENAME.jpg, as --outdir names the JPEG of an input.
std::string output_for(const std::string& dir, const std::string& input)
{
    std::string base = input.substr(input.rfind('/') + 1);
    base = base.substr(0, base.rfind('.'));
    return dir + "/" + base + ".jpg";
}

// Whether the converter takes many files with --outdir (the batch command
// line); tried on two of the inputs.
bool converter_takes_many_files(const std::string& converter, const std::vector<std::string>& inputs,
                                const std::string& cache)
{
    const std::string dir = cache + "/many-probe";
    clear_directory(dir);
    const ProcessRun run = run_command({converter, "--outdir=" + dir, "--jobs=1", inputs[0], inputs[1]});
    const bool taken = run.status == 0 && exists(output_for(dir, inputs[0])) && exists(output_for(dir, inputs[1]));
    clear_directory(dir);
    rmdir(dir.c_str());
    return taken;
}

// Writes names NUL-separated, for xargs -0.
void write_name_list(const std::string& path, const std::vector<std::string>& names)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    for (const std::string& name : names)
        std::fwrite(name.c_str(), 1, name.size() + 1, f);
    std::fclose(f);
}

// One way of converting a set of files: the command, and its input for xargs.
struct Method {
    std::string label;
    std::string out_dir;
    std::vector<std::string> command;
    std::string input;  // "" for none
    std::vector<std::string> settings = {};  // added to the environment
};

// A shell loop starting program once for each file, each writing
// OUT/BASENAME.jpg: as the floor is given the output (IN OUT), or as jfifenc
// (--output=OUT IN) when it stands in for its own batch command line.
Method shell_loop(const std::string& label, const std::string& program, bool output_option,
                  const std::string& out_dir, const std::vector<std::string>& inputs)
{
    const std::string body = output_option ? "\"$program\" --output=\"$out/${b%.*}.jpg\" \"$f\""
                                           : "\"$program\" \"$f\" \"$out/${b%.*}.jpg\"";
    Method m{label, out_dir,
             {"sh", "-c", "program=$1 out=$2; shift 2; for f; do b=${f##*/}; " + body + " || exit 1; done", "sh",
              program, out_dir},
             ""};
    m.command.insert(m.command.end(), inputs.begin(), inputs.end());
    return m;
}

// xargs -P starting program once for each file, jobs at a time.
Method xargs_run(const std::string& label, const std::string& program, bool output_option, int jobs,
                 const std::string& out_dir, const std::vector<std::string>& inputs, const std::string& list)
{
    std::vector<std::string> names;
    for (const std::string& input : inputs) {
        if (output_option) {
            names.push_back("--output=" + output_for(out_dir, input));
            names.push_back(input);
        } else {
            names.push_back(input);
            names.push_back(output_for(out_dir, input));
        }
    }
    write_name_list(list, names);
    return {label, out_dir, {"xargs", "-0", "-n", "2", "-P", std::to_string(jobs), program}, list};
}

Method jfifenc_batch(const std::string& label, const std::string& converter, const char* jobs,
                     const std::string& out_dir, const std::vector<std::string>& inputs)
{
    Method m{label, out_dir, {converter, "--outdir=" + out_dir}, ""};
    if (jobs)
        m.command.push_back(jobs);
    m.command.insert(m.command.end(), inputs.begin(), inputs.end());
    return m;
}

bool same_outputs(const std::string& dir, const std::string& reference, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs) {
        const std::string a = file_contents(output_for(dir, input));
        if (a.empty() || a != file_contents(output_for(reference, input)))
            return false;
    }
    return true;
}

// Wall and CPU seconds of each method on the files (median of runs, the
// methods taking turns, each starting a round in its turn). Every output
// of the first round is compared with the first method's.
struct SetTimes {
    std::vector<double> seconds, cpu_seconds;
    bool ok = true;
    bool same = true;
};

SetTimes time_methods(const std::vector<Method>& methods, const std::vector<std::string>& inputs, int runs)
{
    const size_t n = methods.size();
    std::vector<std::vector<double>> wall(n), cpu(n);
    SetTimes times;
    for (const std::string& input : inputs)
        warm_page_cache(input);
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < n; ++k) {
            const Method& m = methods[(k + static_cast<size_t>(r)) % n];
            const size_t index = (k + static_cast<size_t>(r)) % n;
            clear_directory(m.out_dir);
            const ProcessRun run = run_command(m.command, m.input, m.settings);
            if (run.status != 0) {
                std::fprintf(stderr, "%s failed (status %d)\n", m.label.c_str(), run.status);
                times.ok = false;
            }
            wall[index].push_back(run.seconds);
            cpu[index].push_back(run.cpu_seconds);
            if (r == 0 && index != 0)
                times.same = times.same && same_outputs(m.out_dir, methods[0].out_dir, inputs);
        }
    for (size_t k = 0; k < n; ++k) {
        times.seconds.push_back(median(wall[k]));
        times.cpu_seconds.push_back(median(cpu[k]));
    }
    return times;
}

const char* met(bool ok)
{
    return ok ? "met" : "MISSED";
}

// One process converting the small sample, start-up included, against the
// floor process: instructions under callgrind, and wall time of runs that
// alternate between the two.
void small_image_table(const std::string& converter, const std::string& floor, const std::string& sample,
                       const std::string& cache, bool instructions, bool times)
{
    std::printf("\nOne small image (%s), whole processes, jfifenc against the floor process:\n\n",
                sample.c_str());
    const std::string kept = cache + "/small-converter.jpg", floor_kept = cache + "/small-floor.jpg";
    const bool converted = run_converter(converter, {sample}, kept).status == 0;
    const bool floored = run_converter(floor, {sample}, floor_kept).status == 0;
    const bool same = converted && floored && file_contents(kept) == file_contents(floor_kept) &&
                      !file_contents(kept).empty();
    std::remove(kept.c_str());
    std::remove(floor_kept.c_str());
    std::printf("| measure | jfifenc | floor process | ratio | target |\n| --- | ---: | ---: | ---: | ---: |\n");
    if (instructions) {
        const long long converter_count = count_instructions(converter, {sample}, cache);
        const long long floor_count = count_instructions(floor, {sample}, cache);
        const long long version_count = count_instructions(converter, {"--version"}, cache);
        if (converter_count > 0 && floor_count > 0) {
            const double ratio = static_cast<double>(converter_count) / static_cast<double>(floor_count);
            std::printf("| instructions (M) | %.3f | %.3f | %.3f | %.2f (%s) |\n", converter_count / 1e6,
                        floor_count / 1e6, ratio, small_instruction_target,
                        met(ratio <= small_instruction_target));
            std::printf("| instructions of `jfifenc --version` (M) | %.3f | | | |\n", version_count / 1e6);
        } else {
            std::printf("| instructions | could not count (is valgrind installed?) | | | |\n");
        }
    }
    if (times) {
        std::vector<double> converter_wall, floor_wall, converter_cpu, floor_cpu;
        for (int r = 0; r < 201; ++r) {
            const bool converter_first = r % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                const bool is_converter = (k == 0) == converter_first;
                const ProcessRun run = run_converter(is_converter ? converter : floor, {sample});
                (is_converter ? converter_wall : floor_wall).push_back(run.seconds);
                (is_converter ? converter_cpu : floor_cpu).push_back(run.cpu_seconds);
            }
        }
        const double ratio = median(converter_wall) / median(floor_wall);
        std::printf("| wall ms, median of 201 alternating runs | %.2f | %.2f | %.3f | %.2f (%s) |\n",
                    median(converter_wall) * 1e3, median(floor_wall) * 1e3, ratio, small_wall_target,
                    met(ratio <= small_wall_target));
        std::printf("| CPU ms (user + system) | %.2f | %.2f | %.3f | |\n", median(converter_cpu) * 1e3,
                    median(floor_cpu) * 1e3, median(converter_cpu) / median(floor_cpu));
    }
    std::printf("\nSame JPEG as the floor process: %s\n", same ? "yes" : "NO");
    std::fflush(stdout);
}

// The many-files table: each set converted by a shell loop and an xargs -P
// of the floor process, and by jfifenc on one job and on every core.
void many_files_table(const std::string& converter, const std::string& floor, const std::string& cache, int runs)
{
    const int cores = available_cores();
    const std::vector<std::string> small = small_inputs(cache), large = large_inputs(cache);
    const bool have_small = exists(small.back());
    const bool batch = converter_takes_many_files(converter, have_small ? small : large, cache);
    const std::string out = cache + "/many-out";
    mkdir(out.c_str(), 0755);
    std::printf("\nMany files: %d copies of the small sample, %d pictures of %d x %d (raw P6); %d cores; "
                "wall seconds, median of %d runs taking turns (CPU seconds, all processes, in brackets)%s\n\n",
                small_copies, large_count, large_width, large_height, cores, runs,
                batch ? "" : ".\nSTAND-IN: this jfifenc has no batch command line; its columns run it once "
                             "per file, in a shell loop (one job) and under xargs -P (every core)");
    std::printf("| files | floor, shell loop | floor, xargs -P%d | jfifenc --jobs=1 | jfifenc, every core | "
                "same JPEGs |\n| --- | ---: | ---: | ---: | ---: | :---: |\n",
                cores);
    struct Row {
        const char* label;
        const std::vector<std::string>* inputs;
        SetTimes times;
    };
    std::vector<Row> rows;
    if (have_small)
        rows.push_back({"1000 small (160 x 96)", &small, {}});
    rows.push_back({"20 large (2000 x 1500)", &large, {}});
    for (Row& row : rows) {
        const std::vector<std::string>& inputs = *row.inputs;
        std::vector<Method> methods = {
            shell_loop("floor, shell loop", floor, false, out + "/loop", inputs),
            xargs_run("floor, xargs -P", floor, false, cores, out + "/xargs", inputs, out + "/xargs.list"),
            batch ? jfifenc_batch("jfifenc --jobs=1", converter, "--jobs=1", out + "/jobs1", inputs)
                  : shell_loop("jfifenc one job (stand-in)", converter, true, out + "/jobs1", inputs),
            batch ? jfifenc_batch("jfifenc, every core", converter, nullptr, out + "/all", inputs)
                  : xargs_run("jfifenc every core (stand-in)", converter, true, cores, out + "/all", inputs,
                              out + "/all.list"),
        };
        row.times = time_methods(methods, inputs, runs);
        const SetTimes& t = row.times;
        std::printf("| %s | %.3f (%.3f) | %.3f (%.3f) | %.3f (%.3f) | %.3f (%.3f) | %s |\n", row.label,
                    t.seconds[0], t.cpu_seconds[0], t.seconds[1], t.cpu_seconds[1], t.seconds[2], t.cpu_seconds[2],
                    t.seconds[3], t.cpu_seconds[3], !t.ok ? "FAILED" : t.same ? "yes" : "NO");
        std::fflush(stdout);
    }
    std::printf("\n| ratio | value | target |\n| --- | ---: | ---: |\n");
    bool all_met = true;
    for (const Row& row : rows) {
        const SetTimes& t = row.times;
        if (row.inputs == &small) {
            const double loop = t.seconds[0] / t.seconds[3], xargs = t.seconds[1] / t.seconds[3];
            std::printf("| small files: floor shell loop / jfifenc every core | %.2f | %.1f (%s) |\n", loop,
                        loop_target, met(loop >= loop_target));
            std::printf("| small files: floor xargs -P%d / jfifenc every core | %.2f | %.1f (%s) |\n", cores, xargs,
                        xargs_target, met(xargs >= xargs_target));
            all_met = all_met && loop >= loop_target && xargs >= xargs_target;
        } else {
            const double jobs = t.seconds[2] / t.seconds[3];
            std::printf("| large files: jfifenc --jobs=1 / jfifenc every core | %.2f | %.1f (%s) |\n", jobs,
                        jobs_target, met(jobs >= jobs_target));
            all_met = all_met && jobs >= jobs_target;
        }
        all_met = all_met && t.ok && t.same;
    }
    if (!have_small)
        std::printf("(no small files: the sample was not found; give --sample PATH)\n");
    std::printf("\nMany-files targets: %s%s\n", all_met ? "all met" : "some missed",
                batch ? "" : " (STAND-IN figures, not jfifenc's batch command line)");
    for (const char* dir : {"/loop", "/xargs", "/jobs1", "/all"}) {
        clear_directory(out + dir);
        rmdir((out + dir).c_str());
    }
    std::fflush(stdout);
}

}  // namespace

// One large image with a restart marker after every MCU row, which lets the
// converter compress bands of it on every core: the whole process, on every
// core and on one thread (JFIFENC_THREADS=1), against the floor, libjpeg on
// one thread compressing the preloaded samples with the same restart
// interval; and the peak memory of the banded run for two heights.
// The peaks of converting the tall images with --restart=1, measured while
// this process is still small (see main).
std::vector<long> band_peaks(const std::string& converter, const std::string& cache)
{
    std::vector<long> peaks;
    for (int height : tall_heights)
        peaks.push_back(run_converter_forked(converter, {"--restart=1", tall_path(cache, height)}).peak_kib);
    return peaks;
}

void bands_table(const std::string& converter, const std::string& cache, const Picture& picture, int runs,
                 const std::vector<long>& peaks)
{
    const std::string path = cache + "/p6-8.ppm";
    warm_page_cache(path);
    const Picture pixels = samples_for(picture, InputKind::RawPixmap8);
    const std::vector<std::string> args = {"--restart=1", path};
    std::string floor_jpeg;
    floor_run(pixels, false, &floor_jpeg, 1);
    const std::string kept = cache + "/converter-output.jpg";
    const bool same_jpeg = run_converter(converter, args, kept).status == 0 && file_contents(kept) == floor_jpeg;
    setenv("JFIFENC_THREADS", "1", 1);
    const bool same_one_thread = run_converter(converter, args, kept).status == 0 && file_contents(kept) == floor_jpeg;
    unsetenv("JFIFENC_THREADS");
    std::remove(kept.c_str());

    std::vector<double> every_core, one_thread, floor_times, every_core_cpu;
    for (int r = 0; r < runs; ++r) {
        // Each goes first in turn.
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
            case 0: {
                const ProcessRun run = run_converter(converter, args);
                every_core.push_back(run.seconds);
                every_core_cpu.push_back(run.cpu_seconds);
                break;
            }
            case 1:
                setenv("JFIFENC_THREADS", "1", 1);
                one_thread.push_back(run_converter(converter, args).seconds);
                unsetenv("JFIFENC_THREADS");
                break;
            default:
                floor_times.push_back(floor_run(pixels, false, nullptr, 1).seconds);
                break;
            }
        }
    }
    const double floor_ms = median(floor_times) * 1e3;
    const double every_ms = median(every_core) * 1e3;
    const double one_ms = median(one_thread) * 1e3;
    const double target = 0.60;
    std::printf("\nOne image in bands (raw P6, --restart=1), whole process on %d cores against the floor on one "
                "thread, median of %d interleaved runs:\n\n",
                available_cores(), runs);
    std::printf("| run | wall ms | ÷ floor | target | same JPEG as the floor |\n| --- | ---: | ---: | ---: | :---: |\n");
    std::printf("| floor: libjpeg, one thread, samples in memory | %.1f | 1.000 | | |\n", floor_ms);
    std::printf("| jfifenc, every core (CPU %.1f ms) | %.1f | %.3f | %.2f%s | %s |\n", median(every_core_cpu) * 1e3,
                every_ms, every_ms / floor_ms, target, every_ms / floor_ms <= target ? "" : " (missed)",
                same_jpeg ? "yes" : "NO");
    std::printf("| jfifenc, JFIFENC_THREADS=1 | %.1f | %.3f | | %s |\n", one_ms, one_ms / floor_ms,
                same_one_thread ? "yes" : "NO");

    std::printf("\n| rows (width %d, raw P6, --restart=1, every core) | peak resident KiB |\n| ---: | ---: |\n",
                picture.width);
    for (int i = 0; i < 2; ++i)
        std::printf("| %d | %ld |\n", tall_heights[i], peaks[i]);
    const bool memory_met = peaks[0] <= 8 * 1024 && peaks[1] <= 8 * 1024 && std::labs(peaks[1] - peaks[0]) <= 1024;
    std::printf("\nBands memory target (at most 8 MiB, 20000 rows within 1 MiB of 1000 rows): %s\n",
                memory_met ? "met" : "missed");
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    std::string converter = JFIFENC_BINARY;
    std::string portable;
    std::string cache = "bench/cache";
    std::string photograph = default_photograph;
    std::string floor = JFIFENC_FLOOR_BINARY;
    std::string sample = "docs/examples/sample.ppm";
    int runs = 5;
    int many_runs = 3;
    bool instructions = true;
    bool times = true;
    bool whole_processes_only = false;
    bool bands_only = false;
    if (argc == 7 && std::strcmp(argv[1], "--floor-once") == 0)
        return floor_once(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6][0] == '1');
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--instructions-only") == 0) {
            times = false;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        } else if (std::strcmp(argv[i], "--times-only") == 0) {
            instructions = false;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        } else if (std::strcmp(argv[i], "--bands-only") == 0) {
            bands_only = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        } else if (std::strcmp(argv[i], "--whole-processes-only") == 0) {
            whole_processes_only = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--converter") converter = argv[i + 1];
        else if (key == "--portable-converter") portable = argv[i + 1];
        else if (key == "--cache") cache = argv[i + 1];
        else if (key == "--photograph") photograph = argv[i + 1];
        else if (key == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--many-runs") many_runs = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--floor-process") floor = argv[i + 1];
        else if (key == "--sample") sample = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 1;
        }
    }
    mkdir(cache.c_str(), 0755);

    // A child prepares the files, so that this process is still small when
    // it measures the converter's peak memory: a child started by fork counts
    // its parent's resident pages towards its own peak.
    const pid_t preparer = fork();
    if (preparer == 0) {
        std::string description;
        const Picture source = load_source(photograph, &description);
        prepare_inputs(source, cache);
        prepare_many_files(source, sample, cache);
        _exit(0);
    }
    int prepared = 0;
    waitpid(preparer, &prepared, 0);
    if (!WIFEXITED(prepared) || WEXITSTATUS(prepared) != 0) {
        std::fprintf(stderr, "could not write the input files into %s\n", cache.c_str());
        return 1;
    }

    // The small image and the many files: whole processes only.
    const auto whole_processes = [&] {
        // A program just built sits in the page cache as it was written, in
        // small pieces: each start would fault more of it in than a program
        // installed and read from disk does.
        warm_page_cache(converter);
        warm_page_cache(floor);
        small_image_table(converter, floor, sample, cache, instructions, times);
        if (times)
            many_files_table(converter, floor, cache, many_runs);
    };
    if (whole_processes_only) {
        whole_processes();
        return 0;
    }

    const std::vector<long> peaks_in_bands = band_peaks(converter, cache);
    if (bands_only) {
        std::string description;
        bands_table(converter, cache, load_source(photograph, &description), std::max(runs, 11), peaks_in_bands);
        return 0;
    }

    const ProcessRun baseline = run_converter_forked("/bin/true", {});
    long peaks[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        peaks[i] = run_converter_forked(converter, {tall_path(cache, tall_heights[i])}).peak_kib;

    // What starting any process costs here, for reading the ratios: a
    // minimal program, and the converter on a one-pixel image.
    const std::string one_pixel = cache + "/one-pixel.pgm";
    {
        FILE* f = std::fopen(one_pixel.c_str(), "wb");
        if (f) {
            std::fputs("P5\n1 1\n255\n\x80", f);
            std::fclose(f);
        }
    }
    std::vector<double> true_times, tiny_times;
    for (int r = 0; r < 21; ++r) {
        true_times.push_back(run_converter("/bin/true", {}).seconds);
        tiny_times.push_back(run_converter(converter, {one_pixel}).seconds);
    }

    std::string description;
    const Picture picture = load_source(photograph, &description);
    std::printf("Source: %s, %d x %d (%.1f megapixels); %d runs each, median\n",
                description.c_str(), picture.width, picture.height,
                picture.width * picture.height / 1e6, runs);
    std::printf("Starting a process: /bin/true %.1f ms, the converter on a one-pixel image %.1f ms\n\n",
                median(true_times) * 1e3, median(tiny_times) * 1e3);
    // valgrind starts this program again for the floor: by its real name.
    char self_path[4096] = {};
    const ssize_t self_length = readlink("/proc/self/exe", self_path, sizeof self_path - 1);
    const std::string self = self_length > 0 ? std::string(self_path, static_cast<size_t>(self_length)) : argv[0];
    if (!times) {
        instruction_table(self, converter, portable, cache, picture);
        whole_processes();
        return 0;
    }

    std::printf("| input | file MB | converter ms | floor ms | ratio | target | CPU ms: converter, floor | CPU ratio | "
                "ratio of fastest | same JPEG |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | :---: |\n");
    bool all_met = true;
    bool all_same = true;
    for (const Case& c : cases) {
        const std::string path = cache + "/" + c.file;
        warm_page_cache(path);
        const Picture pixels = samples_for(picture, c.kind);
        std::vector<std::string> args;
        if (c.progressive)
            args.push_back("--progressive");
        args.push_back(path);

        // The floor is only a floor if it does the converter's work: same
        // settings, same pixels, hence the same bytes.
        std::string floor_jpeg;
        floor_run(pixels, c.progressive, &floor_jpeg);
        const std::string kept = cache + "/converter-output.jpg";
        const ProcessRun check = run_converter(converter, args, kept);
        const bool same_jpeg = check.status == 0 && file_contents(kept) == floor_jpeg;
        std::remove(kept.c_str());

        std::vector<double> converter_times, floor_times, converter_cpu, floor_cpu;
        for (int r = 0; r < runs; ++r) {
            ProcessRun run;
            Timing floor_timing;
            if (r % 2 == 0) {
                floor_timing = floor_run(pixels, c.progressive);
                run = run_converter(converter, args);
            } else {
                run = run_converter(converter, args);
                floor_timing = floor_run(pixels, c.progressive);
            }
            if (run.status != 0) {
                std::fprintf(stderr, "converter failed on %s (status %d)\n", path.c_str(), run.status);
                return 1;
            }
            converter_times.push_back(run.seconds);
            converter_cpu.push_back(run.cpu_seconds);
            floor_times.push_back(floor_timing.seconds);
            floor_cpu.push_back(floor_timing.cpu_seconds);
        }
        struct stat s;
        stat(path.c_str(), &s);
        const double conv = median(converter_times), flo = median(floor_times);
        const double conv_cpu = median(converter_cpu), flo_cpu = median(floor_cpu);
        const double fastest_ratio = *std::min_element(converter_times.begin(), converter_times.end()) /
                                     *std::min_element(floor_times.begin(), floor_times.end());
        const double ratio = conv / flo;
        all_met = all_met && ratio <= c.target;
        all_same = all_same && same_jpeg;
        std::printf("| %s | %.0f | %.1f | %.1f | %.3f | %.2f%s | %.1f, %.1f | %.3f | %.3f | %s |\n", c.label,
                    s.st_size / 1e6, conv * 1e3, flo * 1e3, ratio, c.target,
                    ratio <= c.target ? "" : " (missed)", conv_cpu * 1e3, flo_cpu * 1e3,
                    conv_cpu / flo_cpu, fastest_ratio, same_jpeg ? "yes" : "NO");
        std::fflush(stdout);
    }

    std::printf("\n| rows (width %d, raw P6) | peak resident KiB |\n| ---: | ---: |\n", picture.width);
    for (int i = 0; i < 2; ++i)
        std::printf("| %d | %ld |\n", tall_heights[i], peaks[i]);
    std::printf("(/bin/true started the same way peaks at %ld KiB)\n", baseline.peak_kib);
    const bool memory_met = peaks[1] <= 4 * 1024 && peaks[1] - peaks[0] <= 256;
    std::printf("\nMemory target (at most 4 MiB, 20000 rows within 256 KiB of 1000 rows): %s\n",
                memory_met ? "met" : "missed");
    std::printf("Speed targets: %s\n", all_met ? "all met" : "some missed");
    if (!all_same)
        std::printf("WARNING: the floor's JPEG differs from the converter's for some input: "
                    "the floor does not do the same work, so its ratio means nothing\n");
    bands_table(converter, cache, picture, std::max(runs, 11), peaks_in_bands);
    if (instructions)
        instruction_table(self, converter, portable, cache, picture);
    whole_processes();
    return 0;
}

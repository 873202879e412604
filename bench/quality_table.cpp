// The quality table: bytes against visual distance for two sets of the
// converter's flags, a reference (libjpeg's own quantization, --optimize)
// and a candidate (--adaptive), on a fixed set of pictures.
//
// Each picture is compressed by the converter, as a process, at each
// quality with both sets of flags; each JPEG is decoded here with libjpeg
// and compared with the picture by butteraugli (its 3-norm) and SSIMULACRA,
// the command-line tools of Debian's libjxl-devtools, two processes at a
// time. For each picture and metric the BD-rate (bd_rate.h) gives the mean
// change in bytes at equal distance; the overall figure is the plain mean
// of the pictures' BD-rates, so that each picture weighs the same whatever
// its size in bytes. The metrics of a JPEG already measured are kept in the
// cache, keyed by the bytes of the picture and of the JPEG, so a run that
// changes only the candidate measures only the candidate.
//
// Then, on one thread (JFIFENC_THREADS=1) under callgrind: the instructions
// of the candidate against the reference at quality 75, and those of a
// --size search against one compression at the quality it chose, with the
// check that this quality is the highest whose JPEG fits.
//
// The pictures (quality_images.h) are photographs from mate-backgrounds,
// reduced, and artwork drawn here; --images=DIR takes every PPM and PGM in
// DIR instead.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <jpeglib.h>

#include "bd_rate.h"
#include "callgrind_count.h"
#include "child_jobs.h"
#include "quality_images.h"
#include "support/pnm_header_text.h"

namespace {

// Filled once by parse_options and read-only from then on. After that, qualities is never empty
// and ascends without duplicates; extend_curves takes its front as the lowest quality, and the
// tables use a position in it as the index of a point in a curve.
struct Options {
    std::string converter = JFIFENC_BINARY;
    std::string cache = "bench/cache/quality";
    std::string images_dir;  // empty: the set of quality_images.h
    std::string reference_flags = "--optimize";
    std::string candidate_flags = "--adaptive";
    std::vector<int> qualities;
    bool quick = false;
    bool instructions = true;
    bool size_search = true;
    int jobs = 2;
};

constexpr int instruction_quality = 75;
constexpr double instruction_target = 3.0;       // candidate / reference, one thread
constexpr double size_instruction_target = 5.0;  // a --size search / one compression
// The allowed distance of a quality's mean butteraugli ratio from 1, on either side: mean ratios
// from 0.85 to 1.15 pass in print_per_quality.
constexpr double distance_ratio_tolerance = 0.15;
// Two qualities times two margins give up to four searches a picture. With 100000 bytes at quality
// 60 the targets are 97000, which the JPEG of quality 60 itself just misses, and 103000, which it
// just fits, so the search is tested on both sides of a known size.
constexpr int size_qualities[] = {60, 85};       // targets: the candidate's bytes there...
constexpr double size_margins[] = {0.97, 1.03};  // ...times these

// unique_ptr calls its deleter for a non-null pointer only, so a failed fopen can be put straight
// into one and tested afterwards without fclose ever seeing null.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// A file that cannot be opened gives the same empty string as an empty file. Callers build on
// that: prepare_set sees a difference and writes the picture, and the metric parsers turn the
// empty text into NAN.
std::string file_contents(const std::string& path)
{
    std::string contents;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return contents;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f.get())) > 0)
        contents.append(buffer, got);
    return contents;
}

// Replaces whatever the file held. False means that it could not be opened or that fwrite took
// fewer bytes than given.
bool write_file(const std::string& path, const std::string& bytes)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    return f && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

uint64_t fnv1a(const std::string& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Splits at runs of spaces and tabs and knows no quoting, so a single flag cannot contain a blank.
// For the last word end is npos: substr then takes the rest, and the next search starts at npos,
// finds nothing and ends the loop.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        const size_t end = text.find_first_of(" \t", at);
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Used for the source pictures and for the decoded JPEGs alike, so the metric tools compare two
// files of the same form. The samples are appended as they lie in memory, which takes them to be
// 8-bit, interleaved and without padding between rows.
std::string pnm_bytes(const Picture& p)
{
    std::string bytes = pnm_header_text(p.components == 1 ? '5' : '6', p.width, p.height, 255);
    bytes.append(reinterpret_cast<const char*>(p.samples.data()), p.samples.size());
    return bytes;
}

// ---------------------------------------------------------------------------
// The pictures.

struct TableImage {
    std::string name;
    std::string source;
    std::string path;  // the PNM file the converter and the metrics read
    int width = 0, height = 0;
    uint64_t hash = 0;  // of the file's bytes
};

// Width and height from the header of a raw PPM or PGM file (P6 or P5,
// what the metrics read), comments skipped.
bool pnm_size(const std::string& bytes, int* width, int* height)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return false;
    // Scanning starts after the two magic characters. In "P6\n# x\n640 480\n255\n" the first pass
    // skips the newline and the comment and reads 640, the second skips the blank and reads 480;
    // the maximum value after them is not looked at.
    size_t at = 2;
    int values[2] = {0, 0};
    for (int& v : values) {
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            // A comment without a closing newline sets at to npos. That fails the bounds test of
            // both the loop and the check below it, so the header is refused instead of being read
            // past its end.
            if (bytes[at] == '#')
                at = bytes.find('\n', at);
            else
                ++at;
        }
        if (at >= bytes.size() || !std::isdigit(static_cast<unsigned char>(bytes[at])))
            return false;
        // atoi stops at the first character that is not a digit, at the latest at the string's
        // terminating null, so the number needs no copy of its own; the loop after it moves at
        // past the same digits.
        v = std::atoi(bytes.c_str() + at);
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
            ++at;
    }
    *width = values[0];
    *height = values[1];
    // A zero side is refused here, which keeps bits_per_pixel from dividing by zero for pictures
    // from a directory.
    return *width > 0 && *height > 0;
}

// A directory that cannot be opened gives an empty list, which main reports as having no pictures.
// A file whose header cannot be read is named on stderr and skipped, and the rest are still
// measured.
std::vector<TableImage> images_from_directory(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            const size_t dot = name.rfind('.');
            // The dot stays in the extension, and the comparison is case-sensitive: "sky.ppm" is
            // taken, "sky.PPM" is not. A name without a dot gets an empty extension and matches
            // none.
            const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
            if (ext == ".ppm" || ext == ".pgm" || ext == ".pnm")
                names.push_back(name);
        }
        closedir(d);
    }
    // readdir gives entries in no defined order. Sorting keeps the table's rows, and the two
    // pictures counted_images picks, the same from run to run.
    std::sort(names.begin(), names.end());
    std::vector<TableImage> images;
    for (const std::string& name : names) {
        TableImage image;
        image.name = name.substr(0, name.rfind('.'));
        image.source = dir + "/" + name;
        image.path = dir + "/" + name;
        const std::string bytes = file_contents(image.path);
        if (!pnm_size(bytes, &image.width, &image.height)) {
            std::fprintf(stderr, "quality_table: %s is not a raw PPM or PGM file; left out\n", image.path.c_str());
            continue;
        }
        // Hashing the contents and not the name lets a renamed picture keep its known metrics,
        // while an edited one is measured again.
        image.hash = fnv1a(bytes);
        images.push_back(image);
    }
    return images;
}

// The set, written into the cache (a file is rewritten only when its bytes
// change, so the cache stays valid from run to run).
std::vector<TableImage> prepare_set(const Options& o)
{
    std::vector<std::string> missing;
    std::vector<SetPicture> set = set_photographs(o.quick, &missing);
    for (SetPicture& art : set_artwork(o.quick))
        set.push_back(std::move(art));
    for (const std::string& path : missing)
        std::printf("(photograph %s not found: install mate-backgrounds; left out)\n", path.c_str());
    const std::string dir = o.cache + "/images";
    // The result is not checked, because the directory usually exists already. If it could not be
    // made, writing the first picture below fails and ends the run with a message.
    mkdir(dir.c_str(), 0755);
    std::vector<TableImage> images;
    for (const SetPicture& s : set) {
        TableImage image{s.name, s.source, dir + "/" + s.name + (s.picture.components == 1 ? ".pgm" : ".ppm"),
                         s.picture.width, s.picture.height, 0};
        const std::string bytes = pnm_bytes(s.picture);
        // The write is attempted only when the stored bytes differ, and a failed write ends the
        // program, since the converter and the metric tools read the picture from this path and
        // not from memory.
        if (file_contents(image.path) != bytes && !write_file(image.path, bytes)) {
            std::fprintf(stderr, "quality_table: cannot write %s\n", image.path.c_str());
            std::exit(1);
        }
        image.hash = fnv1a(bytes);
        images.push_back(image);
    }
    return images;
}

// ---------------------------------------------------------------------------
// Compressions and their distances.

struct Point {
    int quality = 0;
    long bytes = 0;
    // NAN stands for "not measured" and remains when the JPEG does not decode or a tool fails.
    // extreme_distance and the per-quality means pass over such values, and they are not stored in
    // the cache.
    double butteraugli = NAN;  // 3-norm
    double ssimulacra = NAN;
};

// Throughout, index 0 is the reference and 1 the candidate: in sides, in results[image][side] and
// in Request::side. The label also becomes part of the work file names, which keeps the two sides'
// JPEGs apart.
struct Side {
    const char* label;  // "reference" or "candidate"
    std::vector<std::string> flags;
};

// The quality comes after the side's own flags and the input comes last. No output file is named
// here: the caller gives the job the path in which the JPEG is collected.
std::vector<std::string> converter_command(const Options& o, const Side& side, int quality, const std::string& input)
{
    std::vector<std::string> command = {o.converter};
    for (const std::string& f : side.flags)
        command.push_back(f);
    command.push_back("--quality=" + std::to_string(quality));
    command.push_back(input);
    return command;
}

// Metrics kept from earlier runs: "picture hash, JPEG hash" -> the two.
using MetricCache = std::map<std::string, std::pair<double, double>>;

// Two hashes of 16 hex digits and a hyphen make 33 characters, well inside the buffer. The key
// must stay free of blanks, because load_metric_cache reads it back with %s.
std::string cache_key(uint64_t image_hash, const std::string& jpeg)
{
    char key[64];
    std::snprintf(key, sizeof key, "%016llx-%016llx", static_cast<unsigned long long>(image_hash),
                  static_cast<unsigned long long>(fnv1a(jpeg)));
    return key;
}

// A missing file gives an empty cache, so a first run needs no special case. Reading stops at the
// first line that does not match and keeps the entries before it; a key that occurs twice takes
// its last values.
MetricCache load_metric_cache(const std::string& path)
{
    MetricCache cache;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "r"));
    // The width 63 in the fscanf format leaves room for the terminating null; the two must be
    // changed together.
    char key[64];
    double b = 0, s = 0;
    while (f && std::fscanf(f.get(), "%63s %lf %lf", key, &b, &s) == 3)
        cache[key] = {b, s};
    return cache;
}

// Rewrites the whole file, so the map passed in has to hold the loaded entries as well as the new
// ones, or earlier measurements would be lost. If the file cannot be opened nothing is said: the
// cost is only that the pictures are measured again next time.
void save_metric_cache(const std::string& path, const MetricCache& cache)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "w"));
    if (!f)
        return;
    for (const auto& [key, values] : cache)
        std::fprintf(f.get(), "%s\t%.9g\t%.9g\n", key.c_str(), values.first, values.second);
}

// butteraugli_main prints the max-norm, then "3-norm: X".
double parse_butteraugli(const std::string& text)
{
    // The 7 is the length of "3-norm:", and strtod skips the blank after it, so "3-norm: 1.25"
    // gives 1.25. Text without the label, such as the empty output of a failed run, gives NAN.
    const size_t at = text.find("3-norm:");
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + 7, nullptr);
}

// ssimulacra_main prints the distance alone.
double parse_ssimulacra(const std::string& text)
{
    // strtod returns 0 when it finds no number, which would pass for a perfect match. An end
    // pointer that has not moved reveals that case, and NAN is returned instead.
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? NAN : v;
}

// One stem for each picture, side and quality, for example
// "bench/cache/quality/work/dune-candidate-q75", so jobs running side by side do not write to the
// same file. The flags are not part of it: a run with other flags overwrites the files of the run
// before.
std::string work_stem(const Options& o, const TableImage& image, const Side& side, int quality)
{
    return o.cache + "/work/" + image.name + "-" + side.label + "-q" + std::to_string(quality);
}

// One compression to make and measure: a picture, a side, a quality.
struct Request {
    // An index into the vector of images, not a pointer; results and extended use the same index.
    size_t image;
    int side;
    int quality;
};

// Compresses the pictures as asked, then measures each JPEG (or takes its
// distances from the cache). Returns the points in the order asked, or
// nothing, having said why, when the converter fails.
std::optional<std::vector<Point>> measure_points(const Options& o, const std::vector<TableImage>& images,
                                                 const Side sides[2], const std::vector<Request>& requests)
{
    mkdir((o.cache + "/work").c_str(), 0755);
    // All compressions finish before any measuring starts, because the metric jobs depend on the
    // bytes of the finished JPEGs. Job k belongs to request k, and both loops derive the same stem
    // with work_stem.
    std::vector<Job> compressions;
    for (const Request& r : requests) {
        const std::string stem = work_stem(o, images[r.image], sides[r.side], r.quality);
        compressions.push_back(
            {converter_command(o, sides[r.side], r.quality, images[r.image].path), stem + ".jpg", stem + ".err"});
    }
    run_jobs(compressions, o.jobs);
    // The first failed compression ends the whole measurement, since a curve with a hole would no
    // longer line up with the list of qualities. The full command and the converter's own error
    // text are printed so that the run can be repeated by hand.
    for (const Job& job : compressions)
        if (job.status != 0) {
            std::string command;
            for (const std::string& w : job.argv)
                command += (command.empty() ? "" : " ") + w;
            std::fprintf(stderr, "quality_table: `%s` failed (status %d): %s", command.c_str(), job.status,
                         file_contents(job.err_path).c_str());
            std::fprintf(stderr, "quality_table: give other flags with --reference=\"...\" or --candidate=\"...\"\n");
            return std::nullopt;
        }

    const std::string cache_path = o.cache + "/metrics.tsv";
    // Loaded and saved within each call. measure_curves calls this function once and extend_curves
    // once for each quality it adds, and the file carries what one call learned to the next.
    MetricCache cache = load_metric_cache(cache_path);
    std::vector<Job> metrics;
    // Ties a point to its two metric jobs. Indices are kept and not pointers, because points and
    // metrics still grow while these entries are made and may move in memory.
    struct Pending {
        size_t point;
        std::string key;
        size_t first_job;
        std::string decoded_path;  // removed once measured
    };
    std::vector<Pending> pending;
    std::vector<Point> points;
    for (const Request& r : requests) {
        const TableImage& image = images[r.image];
        const std::string stem = work_stem(o, image, sides[r.side], r.quality);
        const std::string jpeg = file_contents(stem + ".jpg");
        Point point;
        point.quality = r.quality;
        point.bytes = static_cast<long>(jpeg.size());
        const std::string key = cache_key(image.hash, jpeg);
        const auto known = cache.find(key);
        if (known != cache.end()) {
            point.butteraugli = known->second.first;
            point.ssimulacra = known->second.second;
        } else {
            Picture decoded;
            if (decode_jpeg(jpeg, &decoded)) {
                const std::string decoded_path = stem + (decoded.components == 1 ? ".pgm" : ".ppm");
                write_file(decoded_path, pnm_bytes(decoded));
                // points.size() is the index this point will get when it is pushed at the end of
                // the loop body, and metrics.size() that of the butteraugli job pushed next. The
                // ssimulacra job must follow directly, as it is looked up at first_job + 1.
                pending.push_back({points.size(), key, metrics.size(), decoded_path});
                metrics.push_back({{"butteraugli_main", image.path, decoded_path, "--pnorm", "3"},
                                   stem + ".butteraugli", ""});
                metrics.push_back({{"ssimulacra_main", image.path, decoded_path}, stem + ".ssimulacra", ""});
            } else {
                // The point is still pushed, with its size but with NAN distances, so that points
                // keeps one entry for each request, in the same order.
                std::fprintf(stderr, "quality_table: %s.jpg does not decode\n", stem.c_str());
            }
        }
        points.push_back(point);
    }
    std::fprintf(stderr, "quality_table: %zu compressions, %zu JPEGs to measure (%zu known from earlier runs)\n",
                 compressions.size(), pending.size(), compressions.size() - pending.size());
    run_jobs(metrics, o.jobs, "metric runs");
    bool tools_missing = false;
    for (const Pending& p : pending) {
        Point& point = points[p.point];
        const Job& b = metrics[p.first_job];
        const Job& s = metrics[p.first_job + 1];
        // A negative status is taken to mean that the tool could not be run at all, as opposed to
        // running and failing. It is collected over all the jobs so that the hint about installing
        // the tools appears once.
        tools_missing = tools_missing || b.status < 0 || s.status < 0;
        point.butteraugli = b.status == 0 ? parse_butteraugli(file_contents(b.out_path)) : NAN;
        point.ssimulacra = s.status == 0 ? parse_ssimulacra(file_contents(s.out_path)) : NAN;
        // A pair is stored only when both distances are finite. After a failed tool run the key
        // therefore stays unknown, and the JPEG is measured again next time instead of keeping a
        // gap for good.
        if (std::isfinite(point.butteraugli) && std::isfinite(point.ssimulacra))
            cache[p.key] = {point.butteraugli, point.ssimulacra};
        // Only the decoded picture is removed, being uncompressed and thus large; the JPEG and the
        // tools' output stay in the work directory.
        std::remove(p.decoded_path.c_str());
    }
    if (tools_missing)
        std::printf("(butteraugli_main or ssimulacra_main did not run: install libjxl-devtools, as "
                    "scripts/install-deps.sh --bench does)\n");
    save_metric_cache(cache_path, cache);
    return points;
}

// Compresses every picture at every quality with both sides' flags, then
// measures each JPEG. results[image][side] holds the points by quality.
// Returns false, having said why, when the converter fails.
bool measure_curves(const Options& o, const std::vector<TableImage>& images, const Side sides[2],
                    std::vector<std::array<std::vector<Point>, 2>>* results)
{
    // For each picture and side the qualities are requested in the order of o.qualities, and the
    // points are handed out in that same order below. So results[i][s][k] belongs to
    // o.qualities[k], which print_curves and print_per_quality depend on.
    std::vector<Request> requests;
    for (size_t i = 0; i < images.size(); ++i)
        for (int s = 0; s < 2; ++s)
            for (int q : o.qualities)
                requests.push_back({i, s, q});
    const std::optional<std::vector<Point>> points = measure_points(o, images, sides, requests);
    if (!points)
        return false;
    results->assign(images.size(), {});
    for (size_t k = 0; k < requests.size(); ++k)
        (*results)[requests[k].image][requests[k].side].push_back((*points)[k]);
    return true;
}

// The smallest or largest distance of a curve on a metric.
double extreme_distance(const std::vector<Point>& curve, bool ssimulacra, bool largest)
{
    // An empty curve, or one with no measured point, gives 0 as its largest and infinity as its
    // smallest distance. The running extreme must stay the first argument of max and min: their
    // comparison with NAN is false and returns the first, so unmeasured points drop out, whereas
    // the other order would let NAN take over.
    double extreme = largest ? 0 : INFINITY;
    for (const Point& p : curve) {
        const double d = ssimulacra ? p.ssimulacra : p.butteraugli;
        extreme = largest ? std::max(extreme, d) : std::min(extreme, d);
    }
    return extreme;
}

// Where one side's curve shares no distance with the other's on a metric
// (the candidate stays below a floor of the reference's, as whole chroma
// does below 4:2:0's on drawings: better at its lowest quality than the
// reference at its highest), the BD-rate would have no range to be taken
// over. That side's curve is then extended below the lowest quality, 5 at a
// time (down to 5), until it reaches the other's largest distance. The
// extra points go into extended[image][side], lowest quality last; the
// tables of points and of the qualities show only the qualities asked for.
bool extend_curves(const Options& o, const std::vector<TableImage>& images, const Side sides[2],
                   const std::vector<std::array<std::vector<Point>, 2>>& results,
                   std::vector<std::array<std::vector<Point>, 2>>* extended)
{
    extended->assign(images.size(), {});
    // [image][side][metric]: the curve stops short of the other's distances.
    std::vector<std::array<std::array<bool, 2>, 2>> short_of(images.size());
    // A curve counts as short only when there is no overlap at all. With candidate distances of
    // 0.4 to 0.9 and reference distances of 1.1 to 2.5, 0.9 < 1.1 marks the candidate; the
    // reference is not marked, as 2.5 < 0.4 is false.
    for (size_t i = 0; i < images.size(); ++i)
        for (int s = 0; s < 2; ++s)
            for (int m = 0; m < 2; ++m)
                short_of[i][s][m] = extreme_distance(results[i][s], m == 1, true) <
                                    extreme_distance(results[i][1 - s], m == 1, false);
    // With the default lowest quality of 50 this tries 45, 40 and so on down to 5. When the lowest
    // quality is below 10 the loop does not run and the curves stay as measured.
    for (int quality = o.qualities.front() - 5; quality >= 5; quality -= 5) {
        std::vector<Request> requests;
        for (size_t i = 0; i < images.size(); ++i)
            for (int s = 0; s < 2; ++s) {
                // The curve so far includes the points added in earlier rounds, so each round
                // checks again whether they already reach far enough.
                std::vector<Point> mine = results[i][s];
                mine.insert(mine.end(), (*extended)[i][s].begin(), (*extended)[i][s].end());
                bool wanted = false;
                for (int m = 0; m < 2; ++m) {
                    // The goal here is the other side's largest distance, not its smallest as in
                    // the first test: in the example above the candidate is extended until it
                    // reaches 2.5. A flag that has turned false stays false. When neither side has
                    // a measured distance both maxima are 0, and the strict comparison stops the
                    // extension at once.
                    short_of[i][s][m] = short_of[i][s][m] && extreme_distance(mine, m == 1, true) <
                                                                 extreme_distance(results[i][1 - s], m == 1, true);
                    wanted = wanted || short_of[i][s][m];
                }
                // One request serves both metrics, since measure_points takes both distances of
                // each JPEG; it is made even if only one metric still falls short.
                if (wanted)
                    requests.push_back({i, s, quality});
            }
        if (requests.empty())
            return true;
        std::fprintf(stderr, "quality_table: %zu curves extended to quality %d\n", requests.size(), quality);
        const std::optional<std::vector<Point>> points = measure_points(o, images, sides, requests);
        if (!points)
            return false;
        for (size_t k = 0; k < requests.size(); ++k)
            (*extended)[requests[k].image][requests[k].side].push_back((*points)[k]);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Printing.

double bits_per_pixel(long bytes, const TableImage& image)
{
    // The product of the sides is formed in double, so a large picture cannot overflow an int. For
    // example, 38400 bytes at 640x480 are 307200 bits over 307200 pixels, 1.000 bit per pixel.
    return 8.0 * static_cast<double>(bytes) / (static_cast<double>(image.width) * image.height);
}

// Takes a fraction and prints it with its sign: -0.163 becomes "-16.3%" and 0.02 becomes "+2.0%".
// A missing value is shown as "n/a", not as zero.
std::string percent(std::optional<double> v)
{
    if (!v)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f%%", *v * 100);
    return text;
}

std::optional<double> image_bd_rate(const std::array<std::vector<Point>, 2>& curves,
                                    const std::array<std::vector<Point>, 2>& extended, bool ssimulacra)
{
    // Each side's asked-for points come first and its extension after them, so with the defaults
    // the qualities run 50 to 95 and then 45, 40 and down: bd_rate does not receive them in order
    // of quality.
    std::vector<RatePoint> r, c;
    for (int s = 0; s < 2; ++s)
        for (const std::vector<Point>* points : {&curves[s], &extended[s]})
            for (const Point& p : *points)
                (s == 0 ? r : c).push_back({static_cast<double>(p.bytes), ssimulacra ? p.ssimulacra : p.butteraugli});
    return bd_rate(r, c);
}

// Missing values are left out of both the sum and the count. If none is present the result is
// missing too, which prints as "n/a" and counts as a missed target.
std::optional<double> mean(const std::vector<std::optional<double>>& values)
{
    double sum = 0;
    int n = 0;
    for (const auto& v : values)
        if (v) {
            sum += *v;
            ++n;
        }
    return n ? std::optional<double>(sum / n) : std::nullopt;
}

// For display only; the commands are built from the separate words, not from this text.
std::string joined(const std::vector<std::string>& flags)
{
    std::string text;
    for (const std::string& f : flags)
        text += (text.empty() ? "" : " ") + f;
    return text.empty() ? "(no flags)" : text;
}

void print_curves(const Options& o, const std::vector<TableImage>& images,
                  const std::vector<std::array<std::vector<Point>, 2>>& results, FILE* tsv)
{
    std::printf("\n| image | Q | bpp ref | bpp cand | bytes cand/ref | butteraugli ref | butteraugli cand | "
                "SSIMULACRA ref | SSIMULACRA cand |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    // These column names also cover the rows print_extended appends to the same file without a
    // header of its own. Its format must keep the same seven columns, and it must run after this
    // function.
    std::fprintf(tsv, "image\tquality\tside\tbytes\tbpp\tbutteraugli_3norm\tssimulacra\n");
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t k = 0; k < o.qualities.size(); ++k) {
            // Index k is used for both sides and for o.qualities, so the row compares two JPEGs of
            // one picture made at the same quality.
            const Point& r = results[i][0][k];
            const Point& c = results[i][1][k];
            std::printf("| %s | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %.4f | %.4f |\n", images[i].name.c_str(),
                        r.quality, bits_per_pixel(r.bytes, images[i]), bits_per_pixel(c.bytes, images[i]),
                        static_cast<double>(c.bytes) / static_cast<double>(r.bytes), r.butteraugli, c.butteraugli,
                        r.ssimulacra, c.ssimulacra);
            for (int s = 0; s < 2; ++s) {
                const Point& p = results[i][s][k];
                std::fprintf(tsv, "%s\t%d\t%s\t%ld\t%.5f\t%.6f\t%.8f\n", images[i].name.c_str(), p.quality,
                             s == 0 ? "reference" : "candidate", p.bytes, bits_per_pixel(p.bytes, images[i]),
                             p.butteraugli, p.ssimulacra);
            }
        }
}

// The points below the qualities asked for that extend_curves added.
void print_extended(const std::vector<TableImage>& images, const Side sides[2],
                    const std::vector<std::array<std::vector<Point>, 2>>& extended, FILE* tsv)
{
    // The heading is held back until the first extended point turns up, so a run that extended
    // nothing prints no empty table.
    bool any = false;
    for (size_t i = 0; i < images.size(); ++i)
        for (int s = 0; s < 2; ++s)
            for (const Point& p : extended[i][s]) {
                if (!any)
                    std::printf("\nCurves extended below the lowest quality, to reach the other side's largest "
                                "distance (used by the BD-rates only):\n\n| image | side | Q | bpp | butteraugli | "
                                "SSIMULACRA |\n| --- | --- | ---: | ---: | ---: | ---: |\n");
                any = true;
                std::printf("| %s | %s | %d | %.3f | %.3f | %.4f |\n", images[i].name.c_str(), sides[s].label,
                            p.quality, bits_per_pixel(p.bytes, images[i]), p.butteraugli, p.ssimulacra);
                std::fprintf(tsv, "%s\t%d\t%s\t%ld\t%.5f\t%.6f\t%.8f\n", images[i].name.c_str(), p.quality,
                             sides[s].label, p.bytes, bits_per_pixel(p.bytes, images[i]), p.butteraugli,
                             p.ssimulacra);
            }
}

// The set's two kinds, reported apart: photographs and the artwork drawn
// here (--images=DIR counts every picture as a photograph).
bool is_artwork(const TableImage& image)
{
    // rfind with position 0 tests for a prefix. The prefix is the start of the source texts in
    // set_artwork: a new piece whose text begins differently would be counted among the
    // photographs.
    return image.source.rfind("drawn here", 0) == 0;
}

// Targets, BD-rate against the reference over the whole range measured:
// for the mean of the photographs and of the artwork, on each metric.
constexpr double photograph_target[2] = {-0.16, -0.12};  // butteraugli, SSIMULACRA
// Indexed like photograph_target, butteraugli first and SSIMULACRA second. The values are
// fractions, and lower is better: -0.30 is met by a mean of 30% fewer bytes or better.
constexpr double artwork_target[2] = {-0.30, -0.30};

// BD-rates per picture, the mean of each kind and overall; returns whether
// the targets are met.
bool print_bd_rates(const std::vector<TableImage>& images,
                    const std::vector<std::array<std::vector<Point>, 2>>& results,
                    const std::vector<std::array<std::vector<Point>, 2>>& extended, FILE* summary)
{
    std::printf("\nBD-rate, candidate against reference: the mean change in bytes at equal distance over the "
                "distances both curves cover (negative: the candidate is smaller).\n\n");
    std::printf("| image | BD-rate, butteraugli 3-norm | BD-rate, SSIMULACRA |\n| --- | ---: | ---: |\n");
    std::vector<std::optional<double>> butteraugli(images.size()), ssimulacra(images.size());
    bool none_worse = true;
    for (size_t i = 0; i < images.size(); ++i) {
        butteraugli[i] = image_bd_rate(results[i], extended[i], false);
        ssimulacra[i] = image_bd_rate(results[i], extended[i], true);
        // A missing BD-rate is replaced by 1, that is +100%, so a picture that could not be
        // compared fails the "no image above 0%" target and does not slip through.
        none_worse = none_worse && butteraugli[i].value_or(1) <= 0 && ssimulacra[i].value_or(1) <= 0;
    }
    bool targets_met = true;
    std::string verdicts;
    // Pass 0 prints the photographs and pass 1 the artwork, each followed by its own mean. The
    // rates were computed beforehand in the order of images, so the overall mean below can use
    // them whatever the grouping.
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<std::optional<double>> b, s;
        for (size_t i = 0; i < images.size(); ++i) {
            if (is_artwork(images[i]) != (kind == 1))
                continue;
            std::printf("| %s | %s | %s |\n", images[i].name.c_str(), percent(butteraugli[i]).c_str(),
                        percent(ssimulacra[i]).c_str());
            std::fprintf(summary, "bd_rate\t%s\t%.6f\t%.6f\n", images[i].name.c_str(), butteraugli[i].value_or(NAN),
                         ssimulacra[i].value_or(NAN));
            b.push_back(butteraugli[i]);
            s.push_back(ssimulacra[i]);
        }
        // A kind without pictures gets no mean row and no verdict and leaves targets_met as it
        // was, so a directory of pictures is not held to the artwork target.
        if (b.empty())
            continue;
        const char* label = kind == 0 ? "photographs" : "artwork";
        const std::optional<double> mean_b = mean(b), mean_s = mean(s);
        std::printf("| *mean of the %s* | *%s* | *%s* |\n", label, percent(mean_b).c_str(), percent(mean_s).c_str());
        std::fprintf(summary, "bd_rate\tmean-%s\t%.6f\t%.6f\n", label, mean_b.value_or(NAN), mean_s.value_or(NAN));
        const double* target = kind == 0 ? photograph_target : artwork_target;
        // Each mean is tested for presence before it is dereferenced; a missing one makes the
        // target count as missed.
        const bool met = mean_b && *mean_b <= target[0] && mean_s && *mean_s <= target[1];
        targets_met = targets_met && met;
        char verdict[160];
        std::snprintf(verdict, sizeof verdict, "%s at most %.0f%% / %.0f%%: %s; ", label, target[0] * 100,
                      target[1] * 100, met ? "met" : "MISSED");
        verdicts += verdict;
    }
    // The mean over the pictures, not over the two kind means. In the full set of 9 photographs
    // and 6 pieces of artwork, kind means of -20% and -40% give (9 x -20 + 6 x -40) / 15 = -28%,
    // not -30%.
    const std::optional<double> overall_b = mean(butteraugli), overall_s = mean(ssimulacra);
    std::printf("| **overall (mean of the images)** | **%s** | **%s** |\n", percent(overall_b).c_str(),
                percent(overall_s).c_str());
    std::fprintf(summary, "bd_rate\toverall\t%.6f\t%.6f\n", overall_b.value_or(NAN), overall_s.value_or(NAN));
    std::printf("\nTargets (butteraugli / SSIMULACRA, means): %sno image above 0%% on either: %s\n", verdicts.c_str(),
                none_worse ? "met" : "MISSED");
    return targets_met && none_worse;
}

// Per quality, means over the pictures; returns whether every quality's
// butteraugli ratio is within the tolerance.
bool print_per_quality(const Options& o, const std::vector<TableImage>& images,
                       const std::vector<std::array<std::vector<Point>, 2>>& results, FILE* summary)
{
    std::printf("\nPer quality, means over the images: bits per pixel, and the candidate's butteraugli distance "
                "÷ the reference's (target: within ±%.0f%%).\n\n", distance_ratio_tolerance * 100);
    std::printf("| Q | bpp ref | bpp cand | bytes cand/ref | butteraugli cand/ref | SSIMULACRA cand/ref | within ±%.0f%% |\n",
                distance_ratio_tolerance * 100);
    std::printf("| ---: | ---: | ---: | ---: | ---: | ---: | :---: |\n");
    bool all_within = true;
    for (size_t k = 0; k < o.qualities.size(); ++k) {
        // The ratios are formed for each picture and then averaged, so ratios of 1.10 and 0.90
        // give 1.00 and pass. Sizes are divided by the number of images, while distances have
        // counts of their own because some may be unmeasured.
        double bpp[2] = {0, 0}, bytes_ratio = 0, b_ratio = 0, s_ratio = 0;
        int b_count = 0, s_count = 0;
        for (size_t i = 0; i < images.size(); ++i) {
            const Point& r = results[i][0][k];
            const Point& c = results[i][1][k];
            bpp[0] += bits_per_pixel(r.bytes, images[i]) / static_cast<double>(images.size());
            bpp[1] += bits_per_pixel(c.bytes, images[i]) / static_cast<double>(images.size());
            bytes_ratio += static_cast<double>(c.bytes) / static_cast<double>(r.bytes) / static_cast<double>(images.size());
            // Testing the quotient covers several cases at once: NAN on either side and a
            // reference distance of 0, which would give infinity or NAN. Such a picture is left
            // out of this mean only.
            if (std::isfinite(c.butteraugli / r.butteraugli)) {
                b_ratio += c.butteraugli / r.butteraugli;
                ++b_count;
            }
            if (std::isfinite(c.ssimulacra / r.ssimulacra)) {
                s_ratio += c.ssimulacra / r.ssimulacra;
                ++s_count;
            }
        }
        // Without a single usable picture the mean is NAN. The comparison with the tolerance is
        // then false, so the quality is reported as "NO" and not as within range.
        b_ratio = b_count ? b_ratio / b_count : NAN;
        s_ratio = s_count ? s_ratio / s_count : NAN;
        const bool within = std::fabs(b_ratio - 1) <= distance_ratio_tolerance;
        all_within = all_within && within;
        std::printf("| %d | %.3f | %.3f | %.3f | %.3f | %.3f | %s |\n", o.qualities[k], bpp[0], bpp[1], bytes_ratio,
                    b_ratio, s_ratio, within ? "yes" : "NO");
        std::fprintf(summary, "quality\t%d\t%.5f\t%.5f\t%.5f\t%.5f\t%.5f\n", o.qualities[k], bpp[0], bpp[1],
                     bytes_ratio, b_ratio, s_ratio);
    }
    std::printf("\nTarget: butteraugli cand/ref within ±%.0f%% at every quality: %s\n",
                distance_ratio_tolerance * 100, all_within ? "met" : "MISSED");
    return all_within;
}

// The pictures whose instructions are counted: the first photograph and the
// first piece of artwork of the set (the first two of another set).
std::vector<size_t> counted_images(const Options& o, const std::vector<TableImage>& images)
{
    std::vector<size_t> chosen;
    if (o.images_dir.empty()) {
        for (size_t i = 0; i < images.size(); ++i)
            if (images[i].source.rfind("mate-backgrounds", 0) == 0) {
                chosen.push_back(i);
                break;
            }
        for (size_t i = 0; i < images.size(); ++i)
            if (is_artwork(images[i])) {
                chosen.push_back(i);
                break;
            }
    }
    // Fills up to two, in order, whatever the step above did not find: both for a directory of
    // pictures, the second piece of artwork when no photograph is installed. A single picture
    // gives a list of one.
    for (size_t i = 0; chosen.size() < 2 && i < images.size(); ++i)
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end())
            chosen.push_back(i);
    return chosen;
}

// On one thread: a second thread would add the cost of handing rows over,
// which is not the candidate's.
long long one_thread_instructions(const Options& o, const std::vector<std::string>& command)
{
    // The variable is set in this process and reaches the converter by inheritance. It is taken
    // away again right after the count, so later compressions are not held to one thread.
    setenv("JFIFENC_THREADS", "1", 1);
    // The first word is the program, which count_instructions takes separately from its arguments.
    const std::vector<std::string> args(command.begin() + 1, command.end());
    const long long count = count_instructions(command[0], args, o.cache);
    unsetenv("JFIFENC_THREADS");
    return count;
}

bool print_instructions(const Options& o, const std::vector<TableImage>& images, const Side sides[2], FILE* summary)
{
    std::printf("\nInstructions on one thread (JFIFENC_THREADS=1, whole process under callgrind), quality %d:\n\n",
                instruction_quality);
    std::printf("| image | reference (M) | candidate (M) | cand/ref | target |\n| --- | ---: | ---: | ---: | ---: |\n");
    bool met = true;
    for (size_t i : counted_images(o, images)) {
        const long long r = one_thread_instructions(o, converter_command(o, sides[0], instruction_quality, images[i].path));
        const long long c = one_thread_instructions(o, converter_command(o, sides[1], instruction_quality, images[i].path));
        // A count of zero or less is treated as a failed one. The row says so, the target counts
        // as missed, and no ratio is formed, which also rules out a division by zero.
        if (r <= 0 || c <= 0) {
            std::printf("| %s | could not count (is valgrind installed?) | | | |\n", images[i].name.c_str());
            met = false;
            continue;
        }
        const double ratio = static_cast<double>(c) / static_cast<double>(r);
        met = met && ratio <= instruction_target;
        std::printf("| %s | %.1f | %.1f | %.2f | %.1f%s |\n", images[i].name.c_str(), r / 1e6, c / 1e6, ratio,
                    instruction_target, ratio <= instruction_target ? "" : " (missed)");
        std::fprintf(summary, "instructions\t%s\t%lld\t%lld\t%.4f\n", images[i].name.c_str(), r, c, ratio);
        // Running under callgrind is slow, so each row is pushed out as soon as it is known.
        std::fflush(stdout);
    }
    return met;
}

// ---------------------------------------------------------------------------
// --size.

struct SizeRun {
    size_t image;
    long target;
    int status = -1;
    int chosen = 0;        // the quality the converter says it chose, 0 if none
    int compressions = 0;  // as it reports them, 0 if it does not
    long bytes = 0;
    // These stay 0 for pictures outside counted_images and under --no-instructions; the ratio's
    // cell in the table is then left blank.
    long long instructions = 0, one_compression = 0;
};

// The candidate's bytes at a quality, compressed once and remembered.
struct CandidateSizes {
    // Keyed by image index and quality; -1 records a compression that failed. Only the candidate's
    // sizes belong here, as the key does not name a side.
    std::map<std::pair<size_t, int>, long> bytes;
};

void fill_candidate_sizes(const Options& o, const std::vector<TableImage>& images, const Side& candidate,
                          const std::vector<std::pair<size_t, int>>& wanted, CandidateSizes* sizes)
{
    std::vector<Job> jobs;
    std::vector<std::pair<size_t, int>> asked;
    for (const auto& w : wanted) {
        // Passes over qualities outside 1 to 100, sizes already known and repeats within this
        // call. Repeats matter because two jobs for the same pair could write the same work file
        // at the same time. What remains goes into asked and jobs together, so index k means the
        // same pair in both.
        if (w.second < 1 || w.second > 100 || sizes->bytes.count(w) ||
            std::find(asked.begin(), asked.end(), w) != asked.end())
            continue;
        asked.push_back(w);
        jobs.push_back({converter_command(o, candidate, w.second, images[w.first].path),
                        work_stem(o, images[w.first], candidate, w.second) + ".jpg", ""});
    }
    run_jobs(jobs, o.jobs);
    for (size_t k = 0; k < jobs.size(); ++k)
        sizes->bytes[asked[k]] = jobs[k].status == 0 ? static_cast<long>(file_contents(jobs[k].out_path).size()) : -1;
}

std::vector<std::string> size_command(const Options& o, const Side& candidate, long target, const std::string& input)
{
    std::vector<std::string> command = {o.converter};
    for (const std::string& f : candidate.flags)
        command.push_back(f);
    command.push_back("--size=" + std::to_string(target));
    // Needed by parse_size_report: the verbose text holds the chosen quality and the number of
    // compressions, which the JPEG itself does not tell.
    command.push_back("--verbose");
    command.push_back(input);
    return command;
}

// The line of --verbose that reports the search, e.g. "--size=200000:
// quality 83, 198765 bytes, after 4 compressions"; read loosely, so that a
// change of wording elsewhere in the line does not lose the figures.
void parse_size_report(const std::string& text, SizeRun* run)
{
    // Static, so the expressions are compiled once and not for each run's report.
    static const std::regex after(R"(after\s+(\d+)\s+compressions?)");
    static const std::regex quality(R"(quality\s+(\d+))");
    std::smatch m;
    size_t begin = 0;
    while (begin < text.size()) {
        // The last line may lack a newline; find then gives npos, which min turns into the end of
        // the text. If several lines match, the last one decides.
        const size_t end = std::min(text.find('\n', begin), text.size());
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!std::regex_search(line, m, after))
            continue;
        // Must be read before the next search, which overwrites m. For the example line above this
        // gives 4 compressions and then quality 83; if the line names no quality, chosen stays 0
        // and the run is shown as "not reported".
        run->compressions = std::stoi(m[1]);
        if (std::regex_search(line, m, quality))
            run->chosen = std::stoi(m[1]);
    }
}

bool print_size_searches(const Options& o, const std::vector<TableImage>& images, const Side& candidate,
                         FILE* summary)
{
    std::printf("\n`--size=N` with the candidate's flags: targets of the candidate's bytes at qualities %d and %d, "
                "%.0f%% and %.0f%% of them.\n\n", size_qualities[0], size_qualities[1], size_margins[0] * 100,
                size_margins[1] * 100);
    // Does the converter know --size?
    {
        // One trial search on the first picture, which exists because main stops when there are
        // none. Only a failure whose message names --size as an unknown option skips the section,
        // and that is not counted as a miss; any other failure goes on and shows up in the rows of
        // the table.
        std::vector<Job> probe = {{size_command(o, candidate, 1000000, images[0].path), "",
                                   o.cache + "/work/size-probe.err"}};
        run_jobs(probe, 1);
        const std::string said = file_contents(probe[0].err_path);
        if (probe[0].status != 0 && said.find("--size") != std::string::npos &&
            said.find("unknown option") != std::string::npos) {
            std::printf("(skipped: this converter does not know --size: %s)\n",
                        said.substr(0, said.find('\n')).c_str());
            return true;
        }
    }
    CandidateSizes sizes;
    std::vector<std::pair<size_t, int>> wanted;
    for (size_t i = 0; i < images.size(); ++i)
        for (int q : size_qualities)
            wanted.push_back({i, q});
    fill_candidate_sizes(o, images, candidate, wanted, &sizes);

    std::vector<SizeRun> runs;
    std::vector<Job> jobs;
    for (size_t i = 0; i < images.size(); ++i)
        for (int q : size_qualities)
            for (double margin : size_margins) {
                // Zero or less means that the plain compression failed, so there is no size to
                // derive a target from and both margins are skipped.
                const long base = sizes.bytes[{i, q}];
                if (base <= 0)
                    continue;
                SizeRun run;
                run.image = i;
                // Rounded to whole bytes: 198765 bytes times 0.97 is 192802.05 and gives a target
                // of 192802. The target is part of the work file's name, which keeps a picture's
                // searches apart.
                run.target = std::lround(static_cast<double>(base) * margin);
                const std::string stem = o.cache + "/work/" + images[i].name + "-size-" + std::to_string(run.target);
                // The run and its job are added together, so the same index k joins them after
                // run_jobs.
                runs.push_back(run);
                jobs.push_back({size_command(o, candidate, run.target, images[i].path), stem + ".jpg", stem + ".err"});
            }
    run_jobs(jobs, o.jobs);
    // The list is used again for a second round that checks the answers. A choice of 83 asks for
    // qualities 83 to 100, 18 sizes, less those already known; all of them are needed because a
    // JPEG's size need not grow with every step of quality.
    wanted.clear();
    for (size_t k = 0; k < runs.size(); ++k) {
        runs[k].status = jobs[k].status;
        runs[k].bytes = static_cast<long>(file_contents(jobs[k].out_path).size());
        parse_size_report(file_contents(jobs[k].err_path), &runs[k]);
        // The quality chosen and every one above it: none of those may fit.
        for (int q = runs[k].chosen; runs[k].chosen > 0 && q <= 100; ++q)
            wanted.push_back({runs[k].image, q});
    }
    fill_candidate_sizes(o, images, candidate, wanted, &sizes);

    // Instructions of the searches on the pictures counted above.
    const std::vector<size_t> counted = o.instructions ? counted_images(o, images) : std::vector<size_t>{};
    for (SizeRun& run : runs)
        if (run.chosen > 0 && std::find(counted.begin(), counted.end(), run.image) != counted.end()) {
            // The search and a single compression at the quality it chose are counted in the same
            // way, so their ratio tells how many plain compressions the search is worth.
            run.instructions = one_thread_instructions(o, size_command(o, candidate, run.target, images[run.image].path));
            run.one_compression =
                one_thread_instructions(o, converter_command(o, candidate, run.chosen, images[run.image].path));
        }

    std::printf("| image | target bytes | quality chosen | bytes | bytes at Q+1 | highest that fits | compressions "
                "reported | instructions ÷ one compression |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | :---: | ---: | ---: |\n");
    bool all_highest = true;
    double compressions_sum = 0, ratio_sum = 0;
    int compressions_count = 0, ratio_count = 0;
    for (const SizeRun& run : runs) {
        const TableImage& image = images[run.image];
        // A failed search, or one whose report gave no quality, cannot be checked and counts
        // against "chosen every time".
        if (run.status != 0 || run.chosen == 0) {
            std::printf("| %s | %ld | %s | | | NO | | |\n", image.name.c_str(), run.target,
                        run.status != 0 ? "failed" : "not reported");
            all_highest = false;
            continue;
        }
        const long at_q = sizes.bytes[{run.image, run.chosen}];
        // At quality 100 there is no next size; -1 makes the table print "(Q 100)" in its place.
        const long at_next = run.chosen < 100 ? sizes.bytes[{run.image, run.chosen + 1}] : -1;
        // The output must be the candidate's JPEG at that quality, fit, and
        // no higher quality's may.
        bool higher_fits = false;
        for (int q = run.chosen + 1; q <= 100; ++q)
            higher_fits = higher_fits || sizes.bytes[{run.image, q}] <= run.target;
        // Three conditions: the output has the same length as a plain compression at the chosen
        // quality, it is within the target, and no higher quality fits. At quality 100 the loop
        // above has nothing to test, so the first two decide.
        const bool highest = at_q == run.bytes && run.bytes <= run.target && !higher_fits;
        all_highest = all_highest && highest;
        if (run.compressions > 0) {
            compressions_sum += run.compressions;
            ++compressions_count;
        }
        std::string ratio_text;
        if (run.instructions > 0 && run.one_compression > 0) {
            const double ratio = static_cast<double>(run.instructions) / static_cast<double>(run.one_compression);
            ratio_sum += ratio;
            ++ratio_count;
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", ratio);
            ratio_text = text;
        }
        // The strings made by to_string are temporaries that live until the end of this full
        // expression, so their c_str() is valid for the printf but must not be kept in a variable
        // for later use.
        std::printf("| %s | %ld | %d | %ld | %s | %s | %s | %s |\n", image.name.c_str(), run.target, run.chosen,
                    run.bytes, at_next < 0 ? "(Q 100)" : std::to_string(at_next).c_str(), highest ? "yes" : "NO",
                    run.compressions > 0 ? std::to_string(run.compressions).c_str() : "?", ratio_text.c_str());
        std::fprintf(summary, "size\t%s\t%ld\t%d\t%ld\t%d\t%d\t%lld\t%lld\n", image.name.c_str(), run.target,
                     run.chosen, run.bytes, highest ? 1 : 0, run.compressions, run.instructions, run.one_compression);
    }
    // The mean covers only the searches whose instructions were counted; with none it is NAN, and
    // ratio_count is tested first wherever it is compared.
    const double mean_ratio = ratio_count ? ratio_sum / ratio_count : NAN;
    const auto figure = [](int count, double sum) {
        char text[32] = "n/a";
        if (count)
            std::snprintf(text, sizeof text, "%.2f", sum / count);
        return std::string(text);
    };
    std::printf("\nMean compressions reported: %s; mean instructions of a search ÷ one compression: %s "
                "(target at most %.1f): %s; the highest quality that fits chosen every time: %s\n",
                figure(compressions_count, compressions_sum).c_str(), figure(ratio_count, ratio_sum).c_str(),
                size_instruction_target,
                ratio_count == 0 ? "not counted" : mean_ratio <= size_instruction_target ? "met" : "MISSED",
                all_highest ? "yes" : "NO");
    // Instructions that were not counted do not make this fail, but a wrongly chosen quality does.
    return all_highest && (ratio_count == 0 || mean_ratio <= size_instruction_target);
}

// ---------------------------------------------------------------------------

std::vector<int> parse_qualities(const std::string& text)
{
    std::vector<int> qualities;
    // The test is <= so that an empty piece after a trailing comma is still looked at: atoi makes
    // it 0, which is out of range and ends the program, as does the gap in "50,,60".
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find(',', at), text.size());
        const int q = std::atoi(text.substr(at, end - at).c_str());
        if (q < 1 || q > 100) {
            std::fprintf(stderr, "quality_table: qualities run from 1 to 100: '%s'\n", text.c_str());
            std::exit(2);
        }
        qualities.push_back(q);
        at = end + 1;
    }
    // The order typed does not matter and repeats are dropped, so "80,50,80" becomes 50, 80.
    // extend_curves needs the lowest quality at the front.
    std::sort(qualities.begin(), qualities.end());
    qualities.erase(std::unique(qualities.begin(), qualities.end()), qualities.end());
    return qualities;
}

const char* const usage =
    "usage: quality_table [--converter PATH] [--reference=FLAGS] [--candidate=FLAGS]\n"
    "                     [--quick] [--images=DIR] [--qualities=Q,Q,...] [--cache DIR]\n"
    "                     [--jobs N] [--no-instructions] [--no-size]\n"
    "  --converter PATH   the jfifenc to measure (default: this build's)\n"
    "  --reference=FLAGS  the reference's flags (default \"--optimize\")\n"
    "  --candidate=FLAGS  the candidate's flags (default \"--adaptive\")\n"
    "  --quick            3 photographs and 1 piece of artwork at qualities 50,65,80,95\n"
    "  --images=DIR       every raw .ppm, .pgm or .pnm file in DIR instead of the set\n"
    "  --qualities=LIST   qualities to compress at (default 50,55,...,95)\n"
    "  --cache DIR        pictures, JPEGs, known metrics and the TSV files\n"
    "                     (default bench/cache/quality)\n"
    "  --jobs N           processes side by side (default 2)\n";

Options parse_options(int argc, char** argv)
{
    Options o;
    std::string qualities;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        const size_t eq = arg.find('=');
        // Accepts both "--jobs=4" and "--jobs 4"; the second form moves i on by reference so that
        // the loop does not see the value as an option. The next argument is taken as it is, even
        // when it starts with dashes, as flags for --reference do.
        const auto take = [&]() -> std::string {
            if (eq != std::string::npos)
                return arg.substr(eq + 1);
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quality_table: %s needs a value\n%s", arg.c_str(), usage);
                std::exit(2);
            }
            return argv[++i];
        };
        // Without an equals sign eq is npos and the name is the whole argument. The switches
        // without a value are compared with arg instead, so "--quick=1" is refused as unknown.
        const std::string name = arg.substr(0, eq);
        if (name == "--converter") o.converter = take();
        else if (name == "--reference") o.reference_flags = take();
        else if (name == "--candidate") o.candidate_flags = take();
        else if (name == "--images") o.images_dir = take();
        else if (name == "--qualities") qualities = take();
        else if (name == "--cache") o.cache = take();
        else if (name == "--jobs") o.jobs = std::max(1, std::atoi(take().c_str()));
        else if (arg == "--quick") o.quick = true;
        else if (arg == "--no-instructions") o.instructions = false;
        else if (arg == "--no-size") o.size_search = false;
        else if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "quality_table: unknown option %s\n%s", arg.c_str(), usage);
            std::exit(2);
        }
    }
    // A list given by hand wins over the shorter one of --quick, which then still reduces the set
    // of pictures.
    if (!qualities.empty())
        o.qualities = parse_qualities(qualities);
    else if (o.quick)
        o.qualities = {50, 65, 80, 95};
    else
        for (int q = 50; q <= 95; q += 5)
            o.qualities.push_back(q);
    return o;
}

void make_directories(const std::string& path)
{
    // Creates each parent in turn: "bench", "bench/cache", then the full path after the loop. The
    // search starts at 1 so that the leading slash of an absolute path does not yield an empty
    // name. Results are ignored because existing directories are the normal case.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

}  // namespace

int main(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    const Options o = parse_options(argc, argv);
    make_directories(o.cache);
    const Side sides[2] = {{"reference", words(o.reference_flags)}, {"candidate", words(o.candidate_flags)}};

    std::printf("Quality table: reference `%s`, candidate `%s`, converter %s\n", joined(sides[0].flags).c_str(),
                joined(sides[1].flags).c_str(), o.converter.c_str());
    const std::vector<TableImage> images = o.images_dir.empty() ? prepare_set(o) : images_from_directory(o.images_dir);
    if (images.empty()) {
        std::fprintf(stderr, "quality_table: no pictures to measure\n");
        return 1;
    }
    std::printf("\nImages (%zu):\n\n", images.size());
    for (const TableImage& image : images)
        std::printf("- %s (%dx%d): %s\n", image.name.c_str(), image.width, image.height, image.source.c_str());
    std::string list;
    for (int q : o.qualities)
        list += (list.empty() ? "" : ",") + std::to_string(q);
    std::printf("\nQualities: %s. Distances: butteraugli_main --pnorm 3 (its 3-norm) and ssimulacra_main, each "
                "JPEG decoded with libjpeg; lower is better for both.\n", list.c_str());
    // Pushes out the heading and the list of pictures before the long measurement begins.
    std::fflush(stdout);

    std::vector<std::array<std::vector<Point>, 2>> results;
    if (!measure_curves(o, images, sides, &results))
        return 1;
    // Opened only after the curves have been measured, so a run that stops on a failing converter
    // leaves the previous run's TSV files as they were.
    std::unique_ptr<FILE, FileCloser> points(std::fopen((o.cache + "/quality_points.tsv").c_str(), "w"));
    std::unique_ptr<FILE, FileCloser> summary(std::fopen((o.cache + "/quality_summary.tsv").c_str(), "w"));
    if (!points || !summary) {
        std::fprintf(stderr, "quality_table: cannot write the TSV files into %s\n", o.cache.c_str());
        return 1;
    }
    // The lines starting with # record which flags the figures belong to. Each row after them
    // begins with its kind (bd_rate, quality, instructions or size), which tells how to read its
    // columns.
    std::fprintf(summary.get(), "# reference\t%s\n# candidate\t%s\n", joined(sides[0].flags).c_str(),
                 joined(sides[1].flags).c_str());
    print_curves(o, images, results, points.get());
    std::vector<std::array<std::vector<Point>, 2>> extended;
    // Runs after the main table has been printed, so that table is already out if an extra
    // compression fails. The extra points must exist before print_bd_rates, which uses them.
    if (!extend_curves(o, images, sides, results, &extended))
        return 1;
    print_extended(images, sides, extended, points.get());
    print_bd_rates(images, results, extended, summary.get());
    print_per_quality(o, images, results, summary.get());
    std::fflush(stdout);
    if (o.instructions)
        print_instructions(o, images, sides, summary.get());
    if (o.size_search)
        print_size_searches(o, images, sides[1], summary.get());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\nMachine-readable: %s/quality_points.tsv and %s/quality_summary.tsv. Took %.0f s.\n",
                o.cache.c_str(), o.cache.c_str(), seconds);
    // The exit status says that the tables were made, not that the targets were met; a missed
    // target shows only in the printed text.
    return 0;
}

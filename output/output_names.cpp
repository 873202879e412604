/*
 * Tells images and JPEGs by the ending of their names and turns an image's name into its JPEG's.
 * These functions work on text alone and look at no file.
 */
#include "output/output_names.h"

#include <algorithm>
#include <cctype>

#include "toolkit/files.h"

namespace {

bool ends_with_folded(std::string_view name, std::string_view ending)
{
    // Strictly longer, so ".ppm" alone does not match. Only name is folded: ending must be given
    // in lower case.
    return name.size() > ending.size() &&
           std::equal(ending.begin(), ending.end(), name.end() - ending.size(), [](char e, char n) {
               return e == std::tolower(static_cast<unsigned char>(n));
           });
}

constexpr std::string_view image_endings[] = {".pbm", ".pgm", ".ppm", ".pnm", ".pam"};

}  // namespace

bool names_a_jpeg(std::string_view name)
{
    constexpr std::string_view endings[] = {".jpg", ".jpeg", ".jfif"};
    return std::any_of(std::begin(endings), std::end(endings),
                       [&](std::string_view ending) { return ends_with_folded(name, ending); });
}

bool names_an_image(std::string_view name)
{
    const std::string_view base = pm_base_of(name);
    return std::any_of(std::begin(image_endings), std::end(image_endings),
                       [&](std::string_view ending) { return ends_with_folded(base, ending); });
}

std::string jpeg_name_for(std::string_view input, const char* outdir)
{
    // "in/a.PPM" becomes "out/a.jpg" with outdir "out", and "in/a.jpg" without one.
    return jpeg_name_under(outdir ? pm_base_of(input) : input, outdir);
}

std::string jpeg_name_under(std::string_view relative, const char* outdir)
{
    std::string_view stem = relative;
    // The ending must follow a name: "dir/.ppm" is a name of its own.
    for (std::string_view ending : image_endings) {
        if (ends_with_folded(pm_base_of(stem), ending)) {
            stem.remove_suffix(ending.size());
            // One ending at most is removed: "a.ppm.pgm" becomes "a.ppm.jpg", where going on would
            // also strip ".ppm".
            break;
        }
    }
    std::string name;
    if (outdir) {
        name = outdir;
        if (name.back() != '/')
            name += '/';
    }
    name += stem;
    name += ".jpg";
    return name;
}

#include "output/output_names.h"

#include <algorithm>
#include <cctype>

#include "toolkit/files.h"

namespace {

bool ends_with_folded(std::string_view name, std::string_view ending)
{
    return name.size() > ending.size() &&
           std::equal(ending.begin(), ending.end(), name.end() - ending.size(), [](char e, char n) {
               return e == std::tolower(static_cast<unsigned char>(n));
           });
}

}  // namespace

bool names_a_jpeg(std::string_view name)
{
    constexpr std::string_view endings[] = {".jpg", ".jpeg", ".jfif"};
    return std::any_of(std::begin(endings), std::end(endings),
                       [&](std::string_view ending) { return ends_with_folded(name, ending); });
}

std::string jpeg_name_for(std::string_view input, const char* outdir)
{
    std::string_view stem = outdir ? pm_base_of(input) : input;
    // The ending must follow a name: "dir/.ppm" is a name of its own.
    for (std::string_view ending : {".pbm", ".pgm", ".ppm", ".pnm", ".pam"}) {
        if (ends_with_folded(pm_base_of(stem), ending)) {
            stem.remove_suffix(ending.size());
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

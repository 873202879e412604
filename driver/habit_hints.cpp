/*
 * Compares an option's name, and for some its value, with a fixed set of spellings and builds a
 * sentence that points to jfifenc's own option. The first match returns; an empty string means no
 * hint. A size is rewritten and then tried with read_size_limit, so a hint repeats only a size
 * that --size accepts.
 */
#include "driver/habit_hints.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "driver/size_limit.h"

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    // Equal sizes are required first, so strncasecmp stays within both views, which need not end
    // in a NUL.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string instead(std::string_view shown, std::string_view what)
{
    std::string text = "'";
    text.append(shown).append("' is not an option here; ").append(what);
    return text;
}

// "200kb", "200KB", "2mb": the sizes that tool writes, as --size takes them
// (k for thousands, M for millions); "" when --size would take none.
std::string size_as_jfifenc_takes_it(std::string_view extent)
{
    std::string size(extent);
    // The b goes only after a k or m: "200KB" becomes "200K", while "200b" keeps its b and is left
    // to read_size_limit.
    if (size.size() >= 2 && (size.back() == 'b' || size.back() == 'B') &&
        std::strchr("kKmM", size[size.size() - 2]) != nullptr)
        size.pop_back();
    // "2mb" is "2m" by now and becomes "2M".
    if (!size.empty() && size.back() == 'm')
        size.back() = 'M';
    return read_size_limit(size).fault == SizeFault::none ? size : "";
}

}  // namespace

std::string habit_hint(std::string_view shown, std::string_view name, const char* value)
{
    const std::string_view given = value ? value : "";
    if (name == "sampling-factor")
        return instead(shown, given.empty() ? std::string("--sample does that")
                                            : std::string("--sample=").append(given).append(" does that"));
    if (name == "colorspace" && (equal_ignoring_case(given, "gray") || equal_ignoring_case(given, "grey")))
        return instead(shown, "--grayscale does that");
    if (name == "interlace" && !given.empty()) {
        if (equal_ignoring_case(given, "none"))
            return instead(shown, "jfifenc writes sequential JPEGs unless --progressive is given");
        return instead(shown, "--progressive does that");
    }
    constexpr std::string_view extent = "jpeg:extent=";
    // "jpeg:extent=200kb" leads to "--size=200k does that"; a size that --size would refuse is
    // left out of the message.
    if (name == "define" && given.starts_with(extent)) {
        const std::string size = size_as_jfifenc_takes_it(given.substr(extent.size()));
        return instead(shown, size.empty() ? std::string("--size does that")
                                      : std::string("--size=").append(size).append(" does that"));
    }
    if (name == "strip")
        return instead(shown, "jfifenc adds no metadata unless asked (--comment, --exif, --xmp, --icc, "
                              "--metadata), so there is nothing to strip");
    if (name == "resize" || name == "scale")
        return instead(shown, "jfifenc converts without resizing: the JPEG has the image's own size");
    return "";
}

std::string restart_habit_hint(const char* value)
{
    // A minus before a digit starts a negative number, not an option, so "-5" gets no hint, nor
    // does a lone "-".
    if (!value || value[0] != '-' || value[1] == '\0' || std::isdigit(static_cast<unsigned char>(value[1])))
        return "";
    std::string text = "-r is --restart, which takes a number, not '";
    text.append(value).append("'; folders are converted recursively anyway, so leave out -r");
    return text;
}

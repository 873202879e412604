#include "quality_images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

constexpr int side = 512;  // each picture is side x side
const std::string backgrounds = "/usr/share/backgrounds/mate/";

// Where each photograph comes from and which part of it is kept: the centre
// of the crop, as fractions of the reduced picture's width and height. The
// package holds no portrait; the warm tones of dune and dandelion are the
// nearest to skin.
struct Photograph {
    const char* name;
    const char* file;  // below backgrounds
    const char* content;
    double centre_x, centre_y;
    bool grey;
    bool quick;
};

constexpr Photograph photographs[] = {
    {"dune", "nature/Dune.jpg", "sky, sea and backlit dry grass", 0.5, 0.4, false, true},
    {"meadow", "nature/GreenMeadow.jpg", "dense young grass: foliage", 0.5, 0.5, false, true},
    {"storm", "nature/Storm.jpg", "storm clouds over a road: a dark scene", 0.5, 0.62, false, true},
    {"aqua", "nature/Aqua.jpg", "a drop splashing into water: smooth grey gradients", 0.68, 0.6, false, false},
    {"ladybird", "nature/LadyBird.jpg", "a ladybird on a stem among small blue flowers, blurred behind", 0.78,
     0.45, false, false},
    {"dandelion", "nature/TwoWings.jpg", "two dandelion seeds before an orange blur: fine filaments", 0.55, 0.5,
     false, false},
    {"yellow-flower", "nature/YellowFlower.jpg", "a yellow flower on black: saturated colour, dark areas", 0.75,
     0.6, false, false},
    {"elephants", "abstract/Elephants_5640x3172.jpg", "a painting of elephants: brush texture in blues and reds",
     0.5, 0.5, false, false},
    {"wood-grey", "nature/Wood.jpg", "weathered wood grain, made grey", 0.5, 0.5, true, false},
};

using Rgb = std::array<uint8_t, 3>;

Picture blank(Rgb colour)
{
    Picture p{side, side, 3, {}};
    p.samples.resize(static_cast<size_t>(side) * side * 3);
    for (size_t i = 0; i < p.samples.size(); ++i)
        p.samples[i] = colour[i % 3];
    return p;
}

// Mixes colour into the pixel by coverage (0 leaves it, 1 replaces it).
void paint(Picture& p, int x, int y, Rgb colour, double coverage = 1)
{
    if (x < 0 || y < 0 || x >= p.width || y >= p.height || coverage <= 0)
        return;
    coverage = std::min(coverage, 1.0);
    uint8_t* px = p.samples.data() + (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 3;
    for (int c = 0; c < 3; ++c)
        px[c] = static_cast<uint8_t>(std::lround(px[c] + (colour[c] - px[c]) * coverage));
}

void fill(Picture& p, int x0, int y0, int x1, int y1, Rgb colour)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            paint(p, x, y, colour);
}

// An anti-aliased stroke of the given width from (ax, ay) to (bx, by).
void stroke(Picture& p, double ax, double ay, double bx, double by, double width, Rgb colour)
{
    const double reach = width / 2 + 1;
    const int x0 = static_cast<int>(std::floor(std::min(ax, bx) - reach));
    const int x1 = static_cast<int>(std::ceil(std::max(ax, bx) + reach));
    const int y0 = static_cast<int>(std::floor(std::min(ay, by) - reach));
    const int y1 = static_cast<int>(std::ceil(std::max(ay, by) + reach));
    const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double t = length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0;
            const double distance = std::hypot(px - (ax + t * dx), py - (ay + t * dy));
            paint(p, x, y, colour, width / 2 + 0.5 - distance);
        }
}

// A line of made-up glyphs, each a 5 x 7 grid of cells scale pixels wide,
// drawn from the random stream: text-like strokes without a font.
void glyphs(Picture& p, int x, int y, int count, int scale, Rgb colour, std::mt19937& random)
{
    for (int g = 0; g < count; ++g) {
        if (random() % 6 == 0) {  // a space between words
            x += 4 * scale;
            continue;
        }
        const uint32_t bits = random();
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                // A vertical stem on the left and a bar on top or bottom in
                // most glyphs, random cells elsewhere.
                const bool stem = column == 0 && (bits & 1);
                const bool bar = (row == 0 && (bits & 2)) || (row == 6 && (bits & 4));
                const bool cell = (bits >> (3 + (row * 5 + column) % 29)) & 1 && (row + column) % 2 == 0;
                if (stem || bar || cell)
                    fill(p, x + column * scale, y + row * scale, x + (column + 1) * scale, y + (row + 1) * scale,
                         colour);
            }
        x += 6 * scale;
    }
}

// Flat colour areas with sharp edges, and text: a page of a report with a
// heading band, a bar chart on axes, captions and body text in black and in
// red on white.
Picture chart()
{
    Picture p = blank({255, 255, 255});
    std::mt19937 random(29);
    fill(p, 0, 0, side, 56, {30, 60, 120});
    glyphs(p, 16, 14, 30, 4, {255, 255, 255}, random);
    const Rgb bars[] = {{220, 40, 40}, {40, 90, 220}, {30, 160, 70}, {250, 160, 20}, {140, 60, 170}};
    stroke(p, 40, 90, 40, 300, 2, {0, 0, 0});
    stroke(p, 40, 300, 300, 300, 2, {0, 0, 0});
    for (int i = 0; i < 5; ++i) {
        const int height = 40 + static_cast<int>(random() % 170);
        fill(p, 56 + i * 48, 300 - height, 88 + i * 48, 299, bars[i]);
        glyphs(p, 56 + i * 48, 308, 3, 2, {60, 60, 60}, random);
    }
    // A legend: colour swatches with labels.
    for (int i = 0; i < 5; ++i) {
        fill(p, 330, 100 + i * 30, 350, 120 + i * 30, bars[i]);
        glyphs(p, 358, 103 + i * 30, 10, 2, {0, 0, 0}, random);
    }
    for (int line = 0; line < 9; ++line)
        glyphs(p, 16, 340 + line * 18, 40, 2, line == 4 ? Rgb{200, 0, 0} : Rgb{20, 20, 20}, random);
    return p;
}

// Smooth gradients, where blocking and banding show first: a sky-like
// vertical ramp, a radial glow, and a shaded sphere with a soft shadow.
Picture gradients()
{
    Picture p = blank({0, 0, 0});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double fy = y / static_cast<double>(side), fx = x / static_cast<double>(side);
            Rgb c = {static_cast<uint8_t>(40 + 120 * fy), static_cast<uint8_t>(90 + 100 * fy),
                     static_cast<uint8_t>(200 - 40 * fy + 30 * fx)};
            paint(p, x, y, c);
            const double glow = std::exp(-(std::pow(fx - 0.25, 2) + std::pow(fy - 0.25, 2)) / 0.02);
            paint(p, x, y, {255, 230, 160}, glow);
            const double shadow = std::exp(-(std::pow(fx - 0.66, 2) / 0.02 + std::pow(fy - 0.86, 2) / 0.002));
            paint(p, x, y, {10, 20, 40}, 0.6 * shadow);
            const double r = std::hypot(fx - 0.62, fy - 0.6) / 0.22;
            if (r < 1) {
                // Lit from the top left.
                const double nz = std::sqrt(1 - r * r);
                const double nx = (fx - 0.62) / 0.22, ny = (fy - 0.6) / 0.22;
                const double light = std::max(0.0, (-0.5 * nx - 0.5 * ny + 0.7 * nz) / std::sqrt(0.99));
                const Rgb sphere = {static_cast<uint8_t>(30 + 200 * light), static_cast<uint8_t>(20 + 60 * light),
                                    static_cast<uint8_t>(40 + 50 * light)};
                paint(p, x, y, sphere, std::min(1.0, (1 - r) * side * 0.22));
            }
        }
    return p;
}

// A line drawing: thin dark strokes on paper white, curves, hatching and
// fine diagonals, where ringing around edges shows.
Picture drawing()
{
    Picture p = blank({250, 248, 240});
    const Rgb ink = {25, 25, 35};
    constexpr double pi = 3.14159265358979323846;
    // A spiral.
    double px = 150, py = 150;
    for (int i = 1; i <= 720; ++i) {
        const double a = i * pi / 90, r = 4 + i * 0.16;
        const double x = 150 + r * std::cos(a), y = 150 + r * std::sin(a);
        stroke(p, px, py, x, y, 1.5, ink);
        px = x;
        py = y;
    }
    // Circles of falling width.
    for (int k = 0; k < 6; ++k) {
        const double r = 30 + k * 18, w = 3.0 - k * 0.45;
        for (int i = 0; i < 180; ++i) {
            const double a = i * pi / 90, b = (i + 1) * pi / 90;
            stroke(p, 370 + r * std::cos(a), 150 + r * std::sin(a), 370 + r * std::cos(b), 150 + r * std::sin(b),
                   w, ink);
        }
    }
    // Hatching at three angles, then fine diagonals.
    for (int i = 0; i < 24; ++i) {
        stroke(p, 30 + i * 8, 300, 30 + i * 8, 480, 1, ink);
        if (i % 2 == 0)
            stroke(p, 30, 300 + i * 8, 220, 300 + i * 8, 1, ink);
    }
    for (int i = 0; i < 40; ++i)
        stroke(p, 260 + i * 6, 300, 300 + i * 6, 490, 0.8, ink);
    // A roof in red: thin saturated strokes, where subsampled chroma shows.
    stroke(p, 90, 290, 150, 240, 2, {150, 30, 30});
    stroke(p, 150, 240, 210, 290, 2, {150, 30, 30});
    return p;
}


// A disc of radius r at (cx, cy), its edge anti-aliased over a pixel.
void disc(Picture& p, double cx, double cy, double r, Rgb colour)
{
    for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y)
        for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x)
            paint(p, x, y, colour, r + 0.5 - std::hypot(x + 0.5 - cx, y + 0.5 - cy));
}

// A saturated illustration, the kind of poster or game art people turn
// into JPEGs: a dark night sky with stars of one to three pixels and a few
// that sparkle, a glowing magenta planet, hard-edged mountains in saturated
// purple and orange, and a title in yellow and red with a line of small
// white text below it.
Picture illustration()
{
    Picture p = blank({0, 0, 0});
    std::mt19937 random(41);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double fy = y / static_cast<double>(side);
            paint(p, x, y, {static_cast<uint8_t>(10 + 50 * fy), static_cast<uint8_t>(5 + 10 * fy),
                            static_cast<uint8_t>(40 + 60 * fy)});
        }
    for (int i = 0; i < 260; ++i) {
        const int x = static_cast<int>(random() % side), y = static_cast<int>(random() % 330);
        const int size = random() % 7 == 0 ? 3 : random() % 3 == 0 ? 2 : 1;
        const Rgb colour = random() % 4 == 0 ? Rgb{255, 240, 150} : Rgb{255, 255, 255};
        fill(p, x, y, x + size, y + size, colour);
        if (size == 3) {  // a sparkle: a cross of thin rays
            stroke(p, x - 6, y + 1.5, x + 9, y + 1.5, 1, colour);
            stroke(p, x + 1.5, y - 6, x + 1.5, y + 9, 1, colour);
        }
    }
    for (int y = 60; y < 260; ++y)
        for (int x = 280; x < 480; ++x) {
            const double d = std::hypot(x - 380.0, y - 160.0);
            if (d > 70)
                paint(p, x, y, {255, 40, 200}, 0.5 * std::exp(-(d - 70) / 12));
        }
    disc(p, 380, 160, 70, {230, 20, 160});
    disc(p, 355, 140, 18, {170, 0, 120});
    stroke(p, 280, 190, 480, 130, 5, {255, 210, 0});  // a ring
    for (int x = 0; x < side; ++x) {
        const int far_ridge = 330 - static_cast<int>(60 * std::fabs(std::sin(x / 70.0)) + 20 * std::sin(x / 23.0));
        const int near_ridge = 420 - static_cast<int>(50 * std::fabs(std::cos(x / 90.0 + 1)));
        fill(p, x, far_ridge, x + 1, side, {110, 20, 170});
        fill(p, x, near_ridge, x + 1, side, {255, 110, 0});
    }
    glyphs(p, 40, 440, 14, 4, {255, 230, 0}, random);
    glyphs(p, 44, 444, 14, 4, {220, 0, 0}, random);  // a red shadow, offset
    glyphs(p, 40, 490, 70, 1, {255, 255, 255}, random);
    return p;
}

// A screenshot: a desktop in flat teal with a window over it, a title bar
// with its three coloured buttons, a side bar of small text, and a month's
// calendar, a grid of thin lines with the day numbers in glyphs of 5 x 7
// pixels, the weekends in red and today white on blue; a task bar below.
Picture screenshot()
{
    Picture p = blank({0, 110, 120});
    std::mt19937 random(53);
    fill(p, 24, 20, 496, 470, {250, 250, 250});
    for (int y = 20; y < 48; ++y)
        fill(p, 24, y, 496, y + 1, {static_cast<uint8_t>(235 - (y - 20) * 2), static_cast<uint8_t>(235 - (y - 20) * 2),
                                    static_cast<uint8_t>(240 - (y - 20) * 2)});
    disc(p, 40, 34, 6, {255, 95, 86});
    disc(p, 58, 34, 6, {255, 189, 46});
    disc(p, 76, 34, 6, {39, 201, 63});
    glyphs(p, 200, 30, 12, 1, {40, 40, 40}, random);
    fill(p, 24, 48, 150, 470, {236, 238, 242});
    for (int line = 0; line < 20; ++line)
        glyphs(p, 34, 60 + line * 14, 8 + static_cast<int>(random() % 10), 1,
               line == 3 ? Rgb{255, 255, 255} : Rgb{50, 50, 60}, random);
    fill(p, 28, 98, 146, 110, {40, 110, 230});  // the side bar's selected line, under its text
    glyphs(p, 34, 100, 12, 1, {255, 255, 255}, random);
    glyphs(p, 170, 60, 10, 2, {30, 30, 30}, random);
    const int left = 166, top = 100, cell_w = 46, cell_h = 52;
    for (int row = 0; row <= 6; ++row)
        fill(p, left, top + row * cell_h, left + 7 * cell_w + 1, top + row * cell_h + 1, {200, 200, 205});
    for (int column = 0; column <= 7; ++column)
        fill(p, left + column * cell_w, top, left + column * cell_w + 1, top + 6 * cell_h + 1, {200, 200, 205});
    for (int day = 0; day < 35; ++day) {
        const int x = left + (day % 7) * cell_w, y = top + (day / 7) * cell_h;
        const bool today = day == 17, weekend = day % 7 >= 5;
        if (today)
            fill(p, x + 3, y + 3, x + 22, y + 15, {30, 100, 220});
        glyphs(p, x + 5, y + 5, 2, 1, today ? Rgb{255, 255, 255} : weekend ? Rgb{210, 30, 30} : Rgb{30, 30, 30},
               random);
        if (random() % 4 == 0) {  // an event: a coloured strip with its name
            const Rgb strip = random() % 2 ? Rgb{255, 200, 80} : Rgb{140, 200, 255};
            fill(p, x + 2, y + 24, x + cell_w - 1, y + 36, strip);
            glyphs(p, x + 4, y + 26, 6, 1, {20, 20, 20}, random);
        }
    }
    fill(p, 0, 482, side, side, {30, 30, 36});
    for (int i = 0; i < 8; ++i)
        fill(p, 12 + i * 34, 488, 36 + i * 34, 506, {static_cast<uint8_t>(60 + 25 * i), 120, static_cast<uint8_t>(220 - 20 * i)});
    glyphs(p, 440, 493, 5, 1, {230, 230, 230}, random);
    return p;
}

// A smooth gradient behind a hard-edged logo, as on a title slide: a
// diagonal ramp from orange to deep purple, a white rounded badge with a
// saturated red and blue mark drawn without anti-aliasing, and a bold name
// in white beneath it.
Picture logo()
{
    Picture p = blank({0, 0, 0});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double t = (x + y) / (2.0 * side);
            paint(p, x, y, {static_cast<uint8_t>(250 - 170 * t), static_cast<uint8_t>(140 - 110 * t),
                            static_cast<uint8_t>(40 + 120 * t)});
        }
    for (int y = 120; y < 330; ++y)
        for (int x = 150; x < 362; ++x) {
            // A square with corners rounded to a radius of 30, hard-edged.
            const double dx = std::max({0.0, 180.0 - x, x - 331.0}), dy = std::max({0.0, 150.0 - y, y - 299.0});
            if (dx * dx + dy * dy <= 30.0 * 30)
                paint(p, x, y, {255, 255, 255});
        }
    for (int y = 160; y < 290; ++y)
        for (int x = 190; x < 322; ++x) {
            const bool red = std::hypot(x - 232.0, y - 225.0) < 42;
            const bool blue = x >= 250 && x < 320 && y >= 190 && y < 260 && !red;
            if (red)
                paint(p, x, y, {230, 0, 30});
            else if (blue)
                paint(p, x, y, {0, 60, 220});
        }
    std::mt19937 random(67);
    glyphs(p, 150, 360, 9, 4, {255, 255, 255}, random);
    glyphs(p, 170, 410, 24, 1, {255, 235, 210}, random);
    return p;
}

}  // namespace

Picture box_reduced(const Picture& picture, int factor)
{
    Picture out{picture.width / factor, picture.height / factor, picture.components, {}};
    const size_t c = static_cast<size_t>(picture.components);
    out.samples.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * c);
    const unsigned area = static_cast<unsigned>(factor * factor);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (size_t k = 0; k < c; ++k) {
                unsigned sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += picture.samples[(static_cast<size_t>(y * factor + dy) * static_cast<size_t>(picture.width) +
                                                static_cast<size_t>(x * factor + dx)) * c + k];
                out.samples[(static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)) * c + k] =
                    static_cast<uint8_t>((sum + area / 2) / area);
            }
    return out;
}

std::vector<SetPicture> set_photographs(bool quick, std::vector<std::string>* missing)
{
    std::vector<SetPicture> set;
    for (const Photograph& ph : photographs) {
        if (quick && !ph.quick)
            continue;
        const std::string path = backgrounds + ph.file;
        Picture full;
        if (!load_photograph(path, &full)) {
            missing->push_back(path);
            continue;
        }
        // At least halved, and to about side pixels on the short side.
        const int factor = std::max(2, std::min(full.width, full.height) / side);
        const Picture reduced = box_reduced(full, factor);
        const int w = std::min(side, reduced.width), h = std::min(side, reduced.height);
        const int x = std::clamp(static_cast<int>(std::lround(ph.centre_x * reduced.width)) - w / 2, 0, reduced.width - w);
        const int y = std::clamp(static_cast<int>(std::lround(ph.centre_y * reduced.height)) - h / 2, 0, reduced.height - h);
        Picture kept = cropped(reduced, x, y, w, h);
        if (ph.grey)
            kept = to_grey(kept);
        const std::string source = std::string("mate-backgrounds ") + ph.file + " (" + ph.content + "), reduced 1/" +
                                   std::to_string(factor) + ", " + std::to_string(w) + "x" + std::to_string(h) +
                                   " at " + std::to_string(x) + "," + std::to_string(y) + (ph.grey ? ", grey" : "");
        set.push_back({ph.name, source, std::move(kept)});
    }
    return set;
}

std::vector<SetPicture> set_artwork(bool quick)
{
    std::vector<SetPicture> set;
    set.push_back({"chart", "drawn here: flat colours, sharp edges, text-like glyphs, red text on white", chart()});
    if (quick)
        return set;
    set.push_back({"gradients", "drawn here: smooth ramps, a glow, a shaded sphere and soft shadow", gradients()});
    set.push_back({"drawing", "drawn here: thin dark lines on paper white, hatching, circles, a spiral", drawing()});
    set.push_back({"illustration",
                   "drawn here: a saturated illustration, stars on a dark sky, a magenta planet, hard-edged "
                   "mountains, a title in yellow and red and small white text",
                   illustration()});
    set.push_back({"screenshot",
                   "drawn here: a desktop screenshot, a window with a side bar and a calendar grid of 5x7-pixel "
                   "glyphs, red weekends, today white on blue",
                   screenshot()});
    set.push_back({"logo", "drawn here: a diagonal orange-to-purple gradient behind a hard-edged white badge with a "
                           "red and blue mark, bold white letters",
                   logo()});
    return set;
}

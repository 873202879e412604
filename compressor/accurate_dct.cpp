#include "compressor/accurate_dct.h"

namespace {

// Eight floats, one per column of the block: each step of the transform
// below works on a whole row at once. On processors without 256-bit
// vectors the compiler splits each operation in two.
typedef float Row __attribute__((vector_size(32)));

// One dimension of the transform, on eight rows at once: the scaled DCT of
// Arai, Agui and Nakajima, 5 multiplications and 29 additions a column.
// Output u comes out multiplied by scale(u) = sqrt(2) cos(u pi / 16) for u > 0
// (1 for u = 0) times sqrt(8), which the caller divides out.
void scaled_dct(Row d[DCTSIZE])
{
    const Row t0 = d[0] + d[7], t7 = d[0] - d[7];
    const Row t1 = d[1] + d[6], t6 = d[1] - d[6];
    const Row t2 = d[2] + d[5], t5 = d[2] - d[5];
    const Row t3 = d[3] + d[4], t4 = d[3] - d[4];

    const Row e10 = t0 + t3, e13 = t0 - t3;
    const Row e11 = t1 + t2, e12 = t1 - t2;
    d[0] = e10 + e11;
    d[4] = e10 - e11;
    const Row z1 = (e12 + e13) * 0.707106781f;
    d[2] = e13 + z1;
    d[6] = e13 - z1;

    const Row o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const Row z5 = (o10 - o12) * 0.382683433f;
    const Row z2 = o10 * 0.541196100f + z5;
    const Row z4 = o12 * 1.306562965f + z5;
    const Row z3 = o11 * 0.707106781f;
    const Row z11 = t7 + z3, z13 = t7 - z3;
    d[5] = z13 + z2;
    d[3] = z13 - z2;
    d[1] = z11 + z4;
    d[7] = z11 - z4;
}

void transpose(Row d[DCTSIZE])
{
    float cells[DCTSIZE][DCTSIZE];
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x)
            cells[x][y] = d[y][x];
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x)
            d[y][x] = cells[y][x];
}

// What undoes the scaled transform's factors in both dimensions, giving
// the orthonormal transform's coefficients: 1 / (scale(u) scale(v)), with
// scale(u) = sqrt(2) cos(u pi / 16) (1 for u = 0) times sqrt(8). Worked out
// at compile time, so the program's start pays nothing for it.
struct Descale {
    alignas(32) float row[DCTSIZE][DCTSIZE];
};

constexpr double kScale[DCTSIZE] = {1.0,
                                    1.3870398453221475,
                                    1.3065629648763766,
                                    1.1758756024193588,
                                    1.0,
                                    0.7856949583871022,
                                    0.5411961001461971,
                                    0.2758993792829431};

constexpr Descale make_descale()
{
    Descale descale{};
    for (int u = 0; u < DCTSIZE; ++u)
        for (int v = 0; v < DCTSIZE; ++v)
            descale.row[u][v] = static_cast<float>(1.0 / (kScale[u] * kScale[v] * 8.0));
    return descale;
}

constexpr Descale descale = make_descale();

void transform(Row d[DCTSIZE], float sum, float coefficients[DCTSIZE2])
{
    scaled_dct(d);  // down the columns
    transpose(d);
    scaled_dct(d);  // along the rows
    transpose(d);
    for (int u = 0; u < DCTSIZE; ++u) {
        Row factors;
        __builtin_memcpy(&factors, descale.row[u], sizeof factors);
        const Row scaled = d[u] * factors;
        for (int v = 0; v < DCTSIZE; ++v)
            coefficients[u * DCTSIZE + v] = scaled[v];
    }
    // The samples are whole numbers: their sum, and an eighth of it, are
    // exact in single precision.
    coefficients[0] = sum / 8.0f;
}

}  // namespace

void accurate_forward_dct(const float samples[DCTSIZE2], float coefficients[DCTSIZE2])
{
    Row d[DCTSIZE];
    float sum = 0.0f;
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x) {
            d[y][x] = samples[y * DCTSIZE + x];
            sum += samples[y * DCTSIZE + x];
        }
    transform(d, sum, coefficients);
}

void accurate_forward_dct(JSAMPARRAY rows, JDIMENSION row, JDIMENSION column, float coefficients[DCTSIZE2])
{
    typedef unsigned char Bytes __attribute__((vector_size(8)));
    typedef int Ints __attribute__((vector_size(32)));
    Row d[DCTSIZE];
    Ints total = {};
    for (int y = 0; y < DCTSIZE; ++y) {
        Bytes bytes;
        __builtin_memcpy(&bytes, rows[row + y] + column, sizeof bytes);
        const Ints values = __builtin_convertvector(bytes, Ints) - CENTERJSAMPLE;
        total += values;
        d[y] = __builtin_convertvector(values, Row);
    }
    int sum = 0;
    for (int x = 0; x < DCTSIZE; ++x)
        sum += total[x];
    transform(d, static_cast<float>(sum), coefficients);
}

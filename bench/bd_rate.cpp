/*
 * Averages the gap between two interpolated ln(bytes) curves over the distances they share.
 * bd_rate filters both curves through efficient_points, whose strictly increasing distances keep
 * the divisions by interval width in the cubic helpers away from zero. It computes slopes once per
 * curve and reuses them for each evaluation; log_bytes_at recomputes them on each call and takes a
 * curve that is already filtered.
 */
#include "bd_rate.h"

#include <algorithm>
#include <cmath>

namespace {

// Slopes of the monotone cubic at each point: the secant at the ends, and
// inside a weighted harmonic mean of the neighbouring secants, zero where
// they differ in sign, which keeps each piece within its end values.
std::vector<double> hermite_slopes(const std::vector<RatePoint>& p)
{
    // Needs at least two points: n - 1 is unsigned, and secant[n - 2] is read below.
    const size_t n = p.size();
    std::vector<double> h(n - 1), secant(n - 1), slope(n);
    for (size_t k = 0; k + 1 < n; ++k) {
        h[k] = p[k + 1].distance - p[k].distance;
        secant[k] = (std::log(p[k + 1].bytes) - std::log(p[k].bytes)) / h[k];
    }
    slope[0] = secant[0];
    slope[n - 1] = secant[n - 2];
    for (size_t k = 1; k + 1 < n; ++k) {
        if (secant[k - 1] * secant[k] <= 0) {
            slope[k] = 0;
            continue;
        }
        // The shorter interval's secant weighs more. With widths 1 then 3 and secants -1 then -2,
        // w1 = 7, w2 = 5 and the slope is 12 / (-7 - 2.5), about -1.26.
        const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
        slope[k] = (w1 + w2) / (w1 / secant[k - 1] + w2 / secant[k]);
    }
    return slope;
}

double hermite_at(const std::vector<RatePoint>& p, const std::vector<double>& slope, double d)
{
    size_t k = 0;
    // Stops at the last interval, so k + 1 stays a valid index; a d on an inner knot is evaluated
    // at t = 1 of the piece to its left.
    while (k + 2 < p.size() && d > p[k + 1].distance)
        ++k;
    const double h = p[k + 1].distance - p[k].distance;
    const double t = (d - p[k].distance) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * std::log(p[k].bytes) + (t3 - 2 * t2 + t) * h * slope[k] +
           (-2 * t3 + 3 * t2) * std::log(p[k + 1].bytes) + (t3 - t2) * h * slope[k + 1];
}

}  // namespace

std::vector<RatePoint> efficient_points(std::vector<RatePoint> curve)
{
    // The negated comparison also drops NaN sizes, which would break the sort order and the
    // logarithms.
    std::erase_if(curve, [](const RatePoint& p) { return !(p.bytes > 0) || !std::isfinite(p.distance); });
    std::sort(curve.begin(), curve.end(), [](const RatePoint& a, const RatePoint& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.bytes < b.bytes;
    });
    std::vector<RatePoint> kept;
    // Cheapest comes first among equal distances, so the strict test drops the rest: (bytes,
    // distance) of (100, 1), (120, 1), (90, 2), (95, 3) leaves (100, 1) and (90, 2).
    for (const RatePoint& p : curve)
        if (kept.empty() || p.bytes < kept.back().bytes)
            kept.push_back(p);
    return kept;
}

double log_bytes_at(const std::vector<RatePoint>& efficient, double d)
{
    return hermite_at(efficient, hermite_slopes(efficient), d);
}

std::optional<double> bd_rate(const std::vector<RatePoint>& reference, const std::vector<RatePoint>& candidate)
{
    const std::vector<RatePoint> r = efficient_points(reference), c = efficient_points(candidate);
    if (r.size() < 2 || c.size() < 2)
        return std::nullopt;
    const double low = std::max(r.front().distance, c.front().distance);
    const double high = std::min(r.back().distance, c.back().distance);
    if (!(high > low))
        return std::nullopt;
    // Between two consecutive knots of either curve both are cubics, so
    // Simpson's rule integrates their difference exactly.
    std::vector<double> knots = {low, high};
    for (const auto* curve : {&r, &c})
        for (const RatePoint& p : *curve)
            if (p.distance > low && p.distance < high)
                knots.push_back(p.distance);
    std::sort(knots.begin(), knots.end());
    const std::vector<double> r_slope = hermite_slopes(r), c_slope = hermite_slopes(c);
    const auto difference = [&](double d) { return hermite_at(c, c_slope, d) - hermite_at(r, r_slope, d); };
    double integral = 0;
    for (size_t k = 0; k + 1 < knots.size(); ++k) {
        const double a = knots[k], b = knots[k + 1];
        if (b > a)
            integral += (b - a) / 6 * (difference(a) + 4 * difference((a + b) / 2) + difference(b));
    }
    // Halved bytes everywhere give a mean of ln 0.5, hence -0.5.
    return std::exp(integral / (high - low)) - 1;
}

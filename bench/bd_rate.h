// The mean change in bytes between two rate-distortion curves at equal
// distance (the Bjøntegaard delta rate), for the quality table.
#pragma once

#include <optional>
#include <vector>

struct RatePoint {
    double bytes = 0;     // size of the JPEG
    double distance = 0;  // a perceptual distance: lower is better
};

// The points of a curve that no other point beats on both counts (fewer or
// as many bytes and a smaller or equal distance), sorted by distance,
// bytes falling as distance grows. A metric is not exactly monotone in
// quality; a point that costs more bytes than another for a worse distance
// says nothing about the bytes a distance takes, and would make log(bytes)
// a non-function of distance.
std::vector<RatePoint> efficient_points(std::vector<RatePoint> curve);

// The candidate's mean change in bytes against the reference at equal
// distance: exp(mean of ln(bytes_c(d)) - ln(bytes_r(d))) - 1 over the
// distances both curves cover, so -0.20 means 20% fewer bytes. ln(bytes) is
// interpolated against distance by piecewise-cubic monotone (Fritsch-Carlson)
// Hermite curves through the efficient points, and their difference is
// integrated exactly. Nothing when either curve has fewer than two efficient
// points or the curves share no range of distances.
std::optional<double> bd_rate(const std::vector<RatePoint>& reference, const std::vector<RatePoint>& candidate);

// ln(bytes) at distance d on the monotone cubic through the efficient points
// (sorted by distance, at least two); d must lie within their range.
double log_bytes_at(const std::vector<RatePoint>& efficient, double d);

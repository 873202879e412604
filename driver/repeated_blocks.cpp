/*
 * Estimates repetition by hashing each 8 x 8 block whose samples are not all equal and counting
 * hashes already in a set that lasts for one call.
 */
#include "driver/repeated_blocks.h"

#include <cstdint>
#include <unordered_set>

namespace {

constexpr size_t BLOCK = 8;

// FNV-1a over the block's rows, and whether every sample is the same.
uint64_t block_hash(const std::vector<JSAMPROW>& rows, size_t top, size_t first, size_t length, bool* flat)
{
    uint64_t hash = 14695981039346656037ull;
    const JSAMPLE corner = rows[top][first];
    *flat = true;
    for (size_t row = top; row < top + BLOCK; ++row)
        for (size_t at = first; at < first + length; ++at) {
            const JSAMPLE sample = rows[row][at];
            *flat = *flat && sample == corner;
            hash = (hash ^ sample) * 1099511628211ull;
        }
    return hash;
}

}  // namespace

double repeated_block_share(const std::vector<JSAMPROW>& rows, size_t width, size_t components)
{
    const size_t length = BLOCK * components;
    std::unordered_set<uint64_t> seen;
    size_t blocks = 0;
    size_t repeated = 0;
    // Only whole blocks count: 20 rows give tops 0 and 8, and the last four rows are left out.
    for (size_t top = 0; top + BLOCK <= rows.size(); top += BLOCK)
        for (size_t left = 0; left + BLOCK <= width; left += BLOCK) {
            bool flat = false;
            const uint64_t hash = block_hash(rows, top, left * components, length, &flat);
            if (flat)
                continue;
            ++blocks;
            // The insert fails for a hash already present, so four identical blocks count three
            // repeats, a share of 0.75.
            repeated += seen.insert(hash).second ? 0 : 1;
        }
    return blocks == 0 ? 0.0 : static_cast<double>(repeated) / static_cast<double>(blocks);
}

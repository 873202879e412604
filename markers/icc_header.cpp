/*
 * Tells an ICC profile from other bytes by its length, its header's size field and its signature,
 * and works out how many APP2 segments a profile fills.
 */
#include "markers/icc_header.h"

#include <cstring>

namespace {

constexpr size_t kSignatureOffset = 36;
constexpr char kSignature[] = "acsp";

}  // namespace

uint32_t icc_declared_size(const JOCTET* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

Failure check_icc_profile(const std::vector<JOCTET>& bytes)
{
    Failure failure;
    failure.got = bytes.size();
    // The order matters: the size field and the signature are read after the length is known to
    // cover the header.
    if (bytes.empty())
        failure.code = FailureCode::empty;
    else if (bytes.size() > kMaxIccProfile)
        failure = Failure{.code = FailureCode::icc_too_large, .limit = kMaxIccProfile};
    else if (bytes.size() < kIccHeaderSize)
        failure = Failure{.code = FailureCode::icc_too_short, .got = bytes.size(), .limit = kIccHeaderSize};
    else if (icc_declared_size(bytes.data()) != bytes.size())
        failure = Failure{
            .code = FailureCode::icc_size_mismatch, .expected = icc_declared_size(bytes.data()), .got = bytes.size()};
    else if (std::memcmp(bytes.data() + kSignatureOffset, kSignature, 4) != 0)
        failure.code = FailureCode::icc_no_signature;
    return failure;
}

unsigned icc_segment_count(uintmax_t size)
{
    // Rounds up: 65519 bytes give 1 segment, 65520 give 2, and 0 give 0.
    return static_cast<unsigned>((size + kIccBytesPerSegment - 1) / kIccBytesPerSegment);
}

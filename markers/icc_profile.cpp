#include "markers/icc_profile.h"

#include <algorithm>
#include <cerrno>

#include "markers/jpeg_metadata.h"

namespace {

IccProfile read_icc_from_jpeg(FILE* stream)
{
    IccProfile profile;
    profile.from_jpeg = true;
    CountingReader in{stream, 2};
    JpegMetadata jpeg = gather_jpeg_metadata(in, kMetadataIcc);
    if (jpeg.failure.code != FailureCode::none) {
        profile.failure = std::move(jpeg.failure);
    } else if (!jpeg.has_icc) {
        profile.failure.code = FailureCode::icc_jpeg_without_profile;
    } else {
        profile.data = std::move(jpeg.icc);
        profile.file_size = profile.data.size();
        profile.declared_size = icc_declared_size(profile.data.data());
    }
    return profile;
}

}  // namespace

IccProfile read_icc_profile(FILE* stream)
{
    IccProfile profile;
    // The first two bytes alone, to tell a JPEG before reading on.
    size_t wanted = 2;
    for (bool first = true;; first = false) {
        const size_t before = profile.data.size();
        profile.data.resize(before + wanted);
        const size_t got = std::fread(profile.data.data() + before, 1, wanted, stream);
        if (got < wanted && std::ferror(stream)) {
            // errno before anything can change it; a stream that gives no
            // reason still must not pass for one that ended.
            profile.failure = Failure{.code = FailureCode::read_failed, .error = errno != 0 ? errno : EIO};
            profile.data = {};
            return profile;
        }
        profile.data.resize(before + got);
        if (first && got == 2 && profile.data[0] == 0xFF && profile.data[1] == 0xD8)
            return read_icc_from_jpeg(stream);
        if (got < wanted || profile.data.size() > kMaxIccProfile)
            break;
        // Read in steps, so a short file costs no large buffer.
        wanted = first ? 64 * 1024 : std::min<size_t>(profile.data.size(), kMaxIccProfile + 1 - profile.data.size());
    }
    profile.file_size = profile.data.size();
    if (profile.data.size() >= 4)
        profile.declared_size = icc_declared_size(profile.data.data());
    profile.failure = check_icc_profile(profile.data);
    if (profile.failure.code != FailureCode::none)
        profile.data = {};
    return profile;
}

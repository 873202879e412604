/*
 * Records an open image's identity, size and modification time, and later compares them with what
 * its path names. On a difference, the JPEG's modification time is moved back before the image's.
 */
#include "driver/image_dates.h"

#include <fcntl.h>

namespace {

bool earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

timespec just_before(timespec time)
{
    // Borrowing a second keeps tv_nsec in range: 5 s and 0 ns become 4 s and 999999999 ns.
    if (time.tv_nsec > 0) {
        --time.tv_nsec;
    } else {
        --time.tv_sec;
        time.tv_nsec = 999999999;
    }
    return time;
}

}  // namespace

ImageDate image_date_of(FILE* input)
{
    ImageDate date;
    struct stat status;
    if (!input || ::fstat(::fileno(input), &status) != 0 || !S_ISREG(status.st_mode))
        return date;
    date.known = true;
    date.device = status.st_dev;
    date.inode = status.st_ino;
    date.size = status.st_size;
    date.modified = status.st_mtim;
    return date;
}

bool date_jpeg_before_changed_image(const std::string& image_path, const ImageDate& opened,
                                    const std::string& jpeg_path)
{
    struct stat now;
    if (!opened.known || ::stat(image_path.c_str(), &now) != 0)
        return false;  // gone: nothing for --update to convert again
    if (now.st_dev == opened.device && now.st_ino == opened.inode && now.st_size == opened.size &&
        same_time(now.st_mtim, opened.modified))
        return false;
    // Strictly earlier than the image: --update converts what is not newer.
    const timespec before = just_before(now.st_mtim);
    // An image opened with time 100 s and saved again at 105 s dates the JPEG 100 s; were the new
    // file's time 90 s, it would be one nanosecond before 90 s. UTIME_OMIT leaves the access time
    // alone.
    const timespec times[2] = {{0, UTIME_OMIT}, earlier(opened.modified, before) ? opened.modified : before};
    return ::utimensat(AT_FDCWD, jpeg_path.c_str(), times, 0) == 0;
}

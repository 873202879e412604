// What a file already holds, told by its first bytes: an image a run must
// never write over, or a JPEG of the kind this program writes.
#pragma once

struct FileStart {
    // "PBM", "PGM", "PPM" or "PAM" by the magic number ("P1" to "P7"),
    // "JPEG" for a start of image followed by a marker; else nullptr.
    const char* image_kind = nullptr;
    // A JPEG whose first segment is a JFIF APP0, as every JPEG this program
    // writes begins; a camera's begins with its Exif APP1 instead.
    bool jfif = false;
};

// The kind of PNM or PAM image that two bytes announce, or nullptr.
const char* pnm_kind(const char (&magic)[2]);

// Fills start from the first bytes of the regular file path names, links
// followed. False when it is no regular file or cannot be read: what cannot
// be read cannot be judged.
bool read_file_start(const char* path, FileStart* start);

// The same for a descriptor open for reading on a regular file (standard
// output opened by "1<>"); false for anything else, or when the descriptor
// cannot be read from.
bool read_descriptor_start(int descriptor, FileStart* start);

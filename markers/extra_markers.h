// The optional COM, APP1 (Exif), APP1 (XMP) and APP2 (ICC profile) segments.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <jpeglib.h>

#include "markers/exif_file.h"
#include "markers/icc_profile.h"
#include "markers/jpeg_metadata.h"
#include "compressor/conversion_options.h"
#include "markers/metadata_folder.h"
#include "markers/xmp_file.h"

// The most a COM segment holds: its length field counts its own two bytes.
constexpr size_t kMaxCommentBytes = 65533;

// The segments insert_extra_markers wrote (an Exif file of length 0 asks
// for none), for the summary --verbose prints, and its one warning.
struct AddedMarkers {
    bool comment = false;
    bool exif = false;
    bool xmp = false;
    bool icc = false;
    // The --metadata file held none of the kinds left to it: the run goes on
    // and ends with status 2.
    bool metadata_warned = false;
};

// A file a marker option names, read once for the whole run: what was read
// of it, or why it could not be opened.
template <typename Content>
struct MarkerFileContent {
    int open_error = 0;  // not 0: the system's reason the file could not be opened; content is empty
    Content content;     // with the reader's own fault, if it found one
};

// The files --exif, --xmp, --icc and --metadata name, each read once before
// the first image, whatever it is (a pipe too): every conversion writes the
// same segments, or reports the same fault or warning, at the point where
// it writes them. Shared by conversions on several threads, and only read
// by them.
struct MarkerFiles {
    std::optional<MarkerFileContent<ExifBlock>> exif;
    std::optional<MarkerFileContent<XmpPacket>> xmp;
    std::optional<MarkerFileContent<IccProfile>> icc;
    // The kinds no option of their own names, from the --metadata JPEG.
    std::optional<MarkerFileContent<JpegMetadata>> metadata;
    // --metadata names a folder: each image's own camera JPEG is read for
    // it (read_image_metadata), and metadata stays empty.
    bool metadata_folder = false;
    // That folder, listed once for the run.
    CameraFolder camera_folder;
};

// The camera JPEG --metadata=DIR pairs with one image (metadata_folder.h),
// read when that image is converted, on its own thread.
struct ImageMetadata {
    std::string image;  // the image as given; "-": standard input
    std::string path;   // the camera JPEG; "": the folder holds none for the image
    MarkerFileContent<JpegMetadata> file;  // what was read of it, when there is one
    // An image of the same run that takes the same camera JPEG before this
    // one does, or "": the warning names both.
    std::string shared_with;
};

// Whether --metadata names a folder: as read_marker_files found, or, for a
// conversion made alone, found now.
bool metadata_from_folder(const ConversionOptions& options);

// Pairs image, at place (metadata_folder.h), with its camera JPEG in the
// --metadata folder, as the run listed it, or as listed now for a
// conversion made alone, and reads the kinds no option of their own names.
// Prints nothing: insert_extra_markers reports what it finds where it
// writes the segments.
ImageMetadata read_image_metadata(const ConversionOptions& options, const std::string& image,
                                  const std::string& place = "");

// Reads the files the options name. Prints nothing: a fault is kept for the
// conversions to report. Standard input ("-") is read and left open. A
// --metadata folder is kept as listed, with the subfolders of the run's
// images' places, or listed now by itself when listed is empty.
MarkerFiles read_marker_files(const ConversionOptions& options, CameraFolder listed = {});

// Writes the comment, then the Exif block, then the XMP packet, then the ICC
// profile, as the options ask: each from its own option, or else from the
// --metadata JPEG, which supplies only the kinds no option names. --verbose
// reports the profile's size. Runs after compression has started and before
// the first row. Every failure is fatal; a --metadata file without any of
// its kinds only warns, and so does an image without a camera JPEG in the
// --metadata folder. The files' content comes from options.marker_files,
// or, without it, from the files read here; an image's camera JPEG from
// options.image_metadata, which the conversion reads for its image; without it
// an image has no name to pair (as standard input).
// An Exif block from the --metadata JPEG (a file or the folder's) gets the
// image's width and height as its pixel dimensions and loses its thumbnail
// (exif_refit.h); one from --exif goes out as its file holds it. --upright
// sets the Orientation of the Exif block written to 1, and the XMP packet's
// tiff:Orientation too (xmp_orientation.h). An image that shares its camera
// JPEG with another of the run warns, naming both.
AddedMarkers insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options);

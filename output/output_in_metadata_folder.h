// With --metadata=DIR a run reads camera JPEGs from DIR while it writes its
// own: a JPEG of the run written there could replace an image's original,
// or become the camera JPEG of an image converted after it. So no JPEG of
// such a run goes into that folder, nor its log.
#pragma once

// Before anything is read: refuses an output whose directory is folder (the
// same directory by device and inode, the output's name followed through
// links as --output follows it), naming both. Standard output (nullptr or
// "-") is refused when it is a regular file in folder. A FIFO or device
// written in place passes, and so does a folder of "-", standard input.
// is_log: the output is a batch's --log, and the message says so.
void refuse_output_in_metadata_folder(const char* folder, const char* output, bool is_log = false);

/*
 * Holds the fixed texts for --help and --version and hands them out with the program's name as one
 * constant object. The version line is pieced together during compilation from macros, two of them
 * turned into strings by the helpers at the top. Nothing here prints: a caller takes a reference
 * from jfifenc_identity and reads the texts through it. The option list is prose that nothing here
 * checks against the option handling, so a changed name, default or range has to be carried into
 * it by hand.
 */
#include "driver/usage.h"

#include <cstdio>

#include <jpeglib.h>

// The # operator quotes its argument exactly as spelled, without expanding it first. Used directly
// on JPEG_LIB_VERSION it would give the text "JPEG_LIB_VERSION" instead of the number, so it is
// reached only through the macro below.
#define JFIFENC_STRINGIFY2(x) #x
// The extra level makes the preprocessor expand x before it is quoted: if JPEG_LIB_VERSION were
// 62, the result would be "62". A name that is not defined as a macro still compiles and comes out
// as the name itself, so a wrong header shows up only in the printed version.
#define JFIFENC_STRINGIFY(x) JFIFENC_STRINGIFY2(x)

namespace {

// One string made of adjacent literals, so each line needs its own \n or it runs into the next;
// the last has none, and whoever prints the text must end the line. Descriptions start after 21
// columns, and continuation lines are indented to match. The backslashes in the Exif entry are
// doubled because a real NUL there would end the string early. Some figures repeat rules kept in
// code: 75, and 0 taken as 1, match quality_as_taken in written_summary.cpp, and the k and M
// suffixes match read_size_limit. Change both together.
constexpr const char* usage_text =
    "Usage: jfifenc [options] [file] > out.jpg\n"
    "       jfifenc [options] --output=out.jpg [file]\n"
    "       jfifenc [options] [--outdir=DIR] file file...\n"
    "       jfifenc [options] [--outdir=DIR] --files0-from=LIST\n"
    "       jfifenc [options] [--outdir=DIR] [--update] [--log=FILE] folder...\n"
    "Converts a PBM, PGM or PPM image (plain or raw) or a PAM image, maxval 1..65535,\n"
    "from file, or standard input when file is \"-\" or absent, into a JPEG on\n"
    "standard output, or in the file --output names. With several files, each JPEG\n"
    "goes beside its image (.ppm, .pgm, .pbm, .pnm or .pam replaced by .jpg) or into\n"
    "--outdir. A folder stands for the PBM, PGM, PPM, PNM and PAM files beneath it.\n"
    "Options take one or two dashes; values follow \"=\" or come as the next argument;\n"
    "a name may be shortened to any beginning that fits one option only\n"
    "(but --outdir, --metadata, --background, --adaptive, --update and --log are\n"
    "taken only in full).\n"
    "Also taken, written in full with one or two dashes: -o FILE and -outfile FILE\n"
    "for --output, -q N for --quality, -v for --verbose, -prog for --progressive,\n"
    "-h for --help and -V for --version.\n"
    "\n"
    "Output quality:\n"
    "  --quality=N        compression quality 1..100 (default 75)\n"
    "                     (0 is taken as 1, and any number above 100 as 100)\n"
    "  --quality=N,N,...  up to four qualities, one per quantization slot 0..3\n"
    "                     (0 luminance, 1 chrominance), the last one repeating\n"
    "  --size=N[k|M]      the highest quality whose JPEG fits N bytes (k: thousands,\n"
    "                     M: millions, either case; 200k is 200000), every other\n"
    "                     option as given; not with --quality\n"
    "  --baseline         limit quantization values to 1..255 (baseline JPEG)\n"
    "  --smooth=N         smoothing factor 0..100 (default 0: none)\n"
    "  --optimize         optimal Huffman tables (also --optimise)\n"
    "  --adaptive         smaller file for the same look: tables shaped for the eye,\n"
    "                     each block's coefficients chosen by what they cost and\n"
    "                     show; a standard JPEG, Huffman tables optimized\n"
    "\n"
    "Coding:\n"
    "  --progressive      progressive JPEG (libjpeg's standard scan script)\n"
    "  --arithmetic       arithmetic coding instead of Huffman\n"
    "  --dct=int|fast|float  DCT method (default int)\n"
    "  --restart=N[b]     restart marker every N MCU rows, or N MCU blocks with \"b\";\n"
    "                     0 for none (default: none); lets one image use every core\n"
    "  --maxmemory=N[m]   memory limit for libjpeg in thousands (or millions) of bytes\n"
    "\n"
    "Colour:\n"
    "  --grayscale        grey JPEG from any input (also --greyscale)\n"
    "  --sample=HxV,...   sampling factors per component, e.g. 2x2,1x1,1x1\n"
    "  --sample=J:a:b     4:4:4, 4:2:2, 4:2:0, 4:4:0 or 4:1:1: luminance 1x1, 2x1,\n"
    "                     2x2, 1x2 or 4x1 with 1x1 chrominance\n"
    "  --qslots=N,...     quantization-table slot 0..3 per component, e.g. 0,1,1\n"
    "  --background=COLOR what a PAM image's transparent pixels are composited over:\n"
    "                     #rrggbb, #rgb, white or black, in any case (default white)\n"
    "\n"
    "Parameter files:\n"
    "  --qtables=FILE     quantization tables: up to four tables of 64 numbers\n"
    "  --scans=FILE       scan script: \"components[: Ss Se Ah Al];\" entries\n"
    "\n"
    "Markers:\n"
    "  --comment=TEXT     add a COM marker holding TEXT\n"
    "  --exif=FILE        add an APP1 marker with the Exif block in FILE: a JPEG,\n"
    "                     a raw \"Exif\\0\\0\" block, a bare block from its TIFF\n"
    "                     header on, or a length-prefixed block (\"-\": standard input)\n"
    "  --icc=FILE         embed the ICC profile in FILE as APP2 markers; from a\n"
    "                     JPEG, the profile its ICC_PROFILE segments hold\n"
    "                     (\"-\" for standard input)\n"
    "  --xmp=FILE         add an APP1 marker with the XMP packet in FILE (at most\n"
    "                     65502 bytes), or with the XMP of a JPEG (\"-\": standard input)\n"
    "  --metadata=JPEG    copy the Exif block, XMP packet and ICC profile that JPEG\n"
    "                     holds; --exif, --icc and --xmp win for their own kind\n"
    "                     (\"-\" for standard input)\n"
    "\n"
    "Output:\n"
    "  --output=FILE      write the JPEG to FILE, which appears only once complete\n"
    "                     (\"-\" for standard output, the default); a PBM, PGM,\n"
    "                     PPM or PAM image there is never replaced (-o is\n"
    "                     --output: write --optimize in full)\n"
    "  --outdir=DIR       write each JPEG into DIR (made when missing), named after\n"
    "                     its image; a folder's tree is mirrored there\n"
    "  --update           skip each image whose JPEG is newer than it\n"
    "  --log=FILE         a line of JSON per image in FILE (\"-\": standard output):\n"
    "                     input, output, status, message, width, height,\n"
    "                     bytes_in, bytes_out, milliseconds\n"
    "  --files0-from=LIST convert the files named in LIST, each name ended by a\n"
    "                     NUL byte as find -print0 writes them (\"-\": standard input)\n"
    "  --jobs=N           convert N images side by side, or one image with\n"
    "                     --restart on N threads (default: every core)\n"
    "\n"
    "Diagnostics:\n"
    "  --verbose          report the input header, scan script and what was written\n"
    "  --tracelevel=N     libjpeg trace level (default 0; 2 and up report each row)\n"
    "  --progress         show the share of the work done on standard error\n"
    "                     (a line rewritten on a terminal, else a line for each\n"
    "                     tenth reached); with several images, the count of\n"
    "                     images done (on a terminal with the image and the time\n"
    "                     left); with --size, the share of the image read,\n"
    "                     then 100% once written\n"
    "                     (with several images, --verbose and --progress end\n"
    "                     with a summary line)\n"
    "  --help, -h         print this help and exit\n"
    "  --version, -V      print the version and exit\n"
    "\n"
    "Photo library: jfifenc --outdir=converted --update --log=run.jsonl photos\n"
    "\n"
    "Exit status: 0 success, 2 written with warnings (libjpeg's, a scan script\n"
    "that failed to load, or a --metadata JPEG with nothing to copy), 1 fatal error\n"
    "(with several images: one failed).";

// JFIFENC_VERSION has to be a string literal already, since it is joined to its neighbours without
// being stringified; a bare number there would not compile. The two libjpeg values are the
// opposite case, bare tokens that need quoting. They come from the jpeglib.h used for compiling,
// so they describe the headers and not whichever library is loaded at run time.
constexpr const char* version_text =
    JFIFENC_VERSION " (libjpeg-turbo " JFIFENC_STRINGIFY(LIBJPEG_TURBO_VERSION)
    ", libjpeg API " JFIFENC_STRINGIFY(JPEG_LIB_VERSION) ")";

// The values are given by position: name, version, help text. All three are text, so swapping two
// could still compile and print the wrong one. Being constexpr, the object is ready before any
// dynamic initialization runs, and code that runs before main can use it too.
constexpr ProgramIdentity identity{"jfifenc", version_text, usage_text};

}  // namespace

const ProgramIdentity& jfifenc_identity()
{
    // The object has static storage, so the reference stays valid until the program ends and the
    // caller has nothing to free.
    return identity;
}

#!/usr/bin/env bash
# Installs the Debian package into a scratch root with dpkg -x and runs the
# installed program: the files the package must carry, the example files
# among them, its dependency on the libjpeg runtime (and none on the C++
# runtime, which is linked in), its version against the
# program's and the manual page's, and a JPEG of the sample image's size made
# from it.
# Usage: test_deb.sh PACKAGE.deb
set -uo pipefail
cd "$(dirname "$0")/../.."
deb=$(realpath "$1")
sample=docs/examples/sample.ppm
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

dpkg -x "$deb" "$root/install" || { echo "FAIL: dpkg -x $deb"; exit 1; }
program=$root/install/usr/bin/jfifenc
doc=$root/install/usr/share/doc/jfifenc
manual=$root/install/usr/share/man/man1/jfifenc.1.gz
for file in "$program" "$manual" "$doc/copyright"; do
    [ -f "$file" ] || fail "the package lacks ${file#"$root/install"}"
done
[ -x "$program" ] || fail "the installed program is not executable"
[ -f "$doc/README.md" ] || [ -f "$doc/README.md.gz" ] || fail "the package lacks the README"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no MIT (Expat) licence"
grep -q 'Copyright: 2026 The jfifenc developers' "$doc/copyright" || fail "the copyright file lacks the copyright line"

# The example files, as the manual page names them, uncompressed, and the
# page's commands for them run with the installed program in a copy.
examples=$doc/examples
for file in docs/examples/*; do
    case $file in *.jpg) continue ;; esac  # what the examples write
    installed=$examples/$(basename "$file")
    if [ ! -f "$installed" ]; then
        fail "the package lacks ${installed#"$root/install"}"
    elif ! cmp -s "$file" "$installed"; then
        fail "${installed#"$root/install"} differs from $file"
    fi
done
grep -q '/usr/share/doc/jfifenc/examples' docs/jfifenc.1 || fail "the manual page does not name /usr/share/doc/jfifenc/examples"
if [ -d "$examples" ]; then
    cp -r "$examples" "$root/examples"
    for options in "--qtables=tables.txt" "--progressive --scans=progressive.scans" "--exif=exif.bin"; do
        # shellcheck disable=SC2086 # the options are words
        (cd "$root/examples" && "$program" $options sample.ppm > out.jpg 2> stderr) ||
            fail "the installed program with $options on the installed examples: $(cat "$root/examples/stderr")"
    done
fi

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libjpeg62-turbo* ]] || fail "Depends names no libjpeg runtime: '$depends'"
# The C++ runtime is linked in: loading the shared one cost more than
# converting a small image.
[[ $depends != *libstdc++* && $depends != *libgcc* ]] || fail "Depends names the shared C++ runtime: '$depends'"

version=$(dpkg-deb -f "$deb" Version)
reported=$("$program" --version 2>&1 | head -n 1)
[ "${reported%% (*}" = "jfifenc $version" ] ||
    fail "the installed program reports '$reported', the package is version $version"
title=$(zcat "$manual" | grep -m1 '^\.TH')
[[ $title == *"\"jfifenc $version\""* ]] || fail "the manual page's title line '$title' is not version $version"

"$program" "$sample" > "$root/sample.jpg" 2> "$root/stderr"
status=$?
[ "$status" -eq 0 ] || fail "converting $sample ended with status $status"
[ ! -s "$root/stderr" ] || fail "converting $sample wrote to standard error: $(cat "$root/stderr")"
bytes=$(od -An -tx1 -v "$root/sample.jpg" | tr -s ' \n' ' ')
[[ $bytes == " ff d8 ff e0 "?????" 4a 46 49 46 00 "* ]] || fail "the output does not start with SOI and a JFIF APP0 segment"
[[ $bytes == *" ff d9 " ]] || fail "the output does not end with EOI"
# The frame header (SOF0 to SOF2): length, precision, height, width, components.
frame=$(grep -oE 'ff c[0-2] ([0-9a-f]{2} ){8}' <<< "$bytes" | head -n 1)
read -r -a field <<< "$frame"
# The sample's header: magic, width, height, maxval, comments left out.
read -r magic width height maxval < <(head -c 256 "$sample" | tr -c '[:print:]\n' ' ' | sed 's/#.*//' | tr -s ' \n' '\n\n' | grep . | head -n 4 | tr '\n' ' ')
if [ ${#field[@]} -lt 10 ]; then
    fail "the output has no frame header"
else
    size=$((16#${field[7]}${field[8]}))x$((16#${field[5]}${field[6]}))
    [ "$size" = "${width}x${height}" ] || fail "the frame is $size, the $magic sample (maxval $maxval) ${width}x${height}"
    [ "$((16#${field[9]}))" -eq 3 ] || fail "the frame has $((16#${field[9]})) components, a colour image 3"
fi

if [ "$failures" -ne 0 ]; then
    echo "package test: $failures checks failed on $(basename "$deb")"
    exit 1
fi
echo "package test: $(basename "$deb") installs, reports version $version, converts $sample and ships the examples"

#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree, so the build
# leaves nothing in the tree and the .deb lands in build/deb/, then checks it
# with lintian (any error fails). Usage: build-deb.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}
# What the package is made from: the tree as git would track it, and the
# build tools and libraries installed. A package already built and passed by
# lintian from the same is kept.
sources() {
    tar --exclude-vcs --exclude-vcs-ignores --exclude=./build --sort=name "$@" -cf - .
}
digest=$({ sources --mtime=@0 --owner=0 --group=0 --numeric-owner; dpkg-query -W debhelper lintian libjpeg62-turbo-dev g++ cmake 2>&1 || true; } | sha256sum | cut -d' ' -f1)
if [ -f "$out/.inputs" ] && [ "$(cat "$out/.inputs")" = "$digest" ] && ls "$out"/jfifenc_*.deb > /dev/null 2>&1; then
    echo "Built $(ls "$out"/jfifenc_*.deb) (unchanged since it passed lintian)"
    exit 0
fi
rm -rf "$out"
# dpkg-buildpackage writes beside the tree it builds: a copy in $out, always at
# the same path, so the compiler cache serves a second build.
tree=$out/jfifenc
mkdir -p "$tree"
trap 'rm -rf "$tree"' EXIT
# What git would track: no build trees, caches or fuzz output.
sources | tar -xf - -C "$tree"
# debhelper gives the build a fresh HOME; keep the usual compiler cache.
if command -v ccache > /dev/null && [ -z "${CCACHE_DIR:-}" ]; then
    CCACHE_DIR=$(ccache -k cache_dir)
    export CCACHE_DIR
fi
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=${JOBS:-2}}"
(cd "$tree" && dpkg-buildpackage -us -uc -b)
deb=$(ls "$out"/jfifenc_*.deb)
lintian --fail-on error --info "$deb"
echo "$digest" > "$out/.inputs"
echo "Built $deb"

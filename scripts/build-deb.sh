#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree, so the build
# leaves nothing in the tree and the .deb lands in build/deb/, then checks it
# with lintian (any error fails). Usage: build-deb.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}
rm -rf "$out"
# dpkg-buildpackage writes beside the tree it builds: a copy in $out, always at
# the same path, so the compiler cache serves a second build.
tree=$out/jfifenc
mkdir -p "$tree"
trap 'rm -rf "$tree"' EXIT
# What git would track: no build trees, caches or fuzz output.
tar --exclude-vcs --exclude-vcs-ignores --exclude=./build -cf - . | tar -xf - -C "$tree"
# debhelper gives the build a fresh HOME; keep the usual compiler cache.
if command -v ccache > /dev/null && [ -z "${CCACHE_DIR:-}" ]; then
    CCACHE_DIR=$(ccache -k cache_dir)
    export CCACHE_DIR
fi
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=${JOBS:-2}}"
(cd "$tree" && dpkg-buildpackage -us -uc -b)
deb=$(ls "$out"/jfifenc_*.deb)
lintian --fail-on error --info "$deb"
echo "Built $deb"

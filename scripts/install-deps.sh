#!/usr/bin/env bash
# Installs whatever build and test dependency is missing, with apt-get.
# Uses sudo only when not already root. Safe to run again: does nothing when all is present.
set -euo pipefail

# What building and testing need; each option adds the packages of one make target.
packages=(g++ cmake make libjpeg62-turbo-dev libgtest-dev groff-base)
# Building the Debian package: dpkg-buildpackage refuses to start without
# build-essential, which it always requires although debian/control does not
# name it (and which dpkg-dev does not bring along).
deb=(build-essential debhelper dpkg-dev lintian)
for group in "$@"; do
  case "$group" in
    --test) packages+=(ccache clang libclang-rt-dev parallel rsync jq "${deb[@]}") ;;  # ccache shares test objects between trees; clang builds the fuzzers; the package is built and checked; GNU parallel and rsync run the many-machines recipe; jq reads the log in the README's recipe
    --deb) packages+=("${deb[@]}") ;;
    --fuzz) packages+=(clang libclang-rt-dev) ;;
    --bench) packages+=(mate-backgrounds libjxl-devtools valgrind) ;;  # photographs; butteraugli and SSIMULACRA for the quality table; callgrind counts instructions
    --valgrind) packages+=(valgrind) ;;
    *) echo "install-deps.sh: unknown option '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

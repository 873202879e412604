#!/usr/bin/env bash
# Installs whatever build and test dependency is missing, with apt-get.
# Uses sudo only when not already root. Safe to run again: does nothing when all is present.
set -euo pipefail

packages=(g++ cmake make libjpeg62-turbo-dev libgtest-dev groff-base)
case "${1:-}" in
  --fuzz) packages+=(clang libclang-rt-dev) ;;
  --bench) packages+=(mate-backgrounds) ;;
  --valgrind) packages+=(valgrind) ;;
esac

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

#!/usr/bin/env bash
# Builds the Debian package kestrava_VERSION_ARCH.deb from a clean tree: the Release
# configuration with Debian's hardening flags (dpkg-buildflags), without the tests and
# benchmarks, in a build folder of its own, then cpack. Usage:
#   packaging/package.sh [OUTPUT_FOLDER]     (default: the current folder)
# prints the package's path. JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "${1:-.}" && pwd)
build=$(mktemp -d "${TMPDIR:-/tmp}/kestrava-package.XXXXXX")
trap 'rm -rf "$build"' EXIT

cd "$top"  # dpkg-buildflags maps the tree's paths in the debug information from here
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKESTRAVA_BUILD_TESTS=OFF -DKESTRAVA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
for package in "$build"/kestrava_*.deb; do
  cp "$package" "$out/"
  echo "$out/$(basename "$package")"
done

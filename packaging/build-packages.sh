#!/bin/sh
# Builds the Debian packages as Debian's own tools would: with the flags of dpkg-buildflags
# (hardening included: BIND_NOW, _FORTIFY_SOURCE), installed for /usr, and reproducibly: no build
# folder in what is built, SOURCE_DATE_EPOCH the release's date (CHANGELOG.md) unless given.
#   packaging/build-packages.sh BUILD_FOLDER      -> BUILD_FOLDER/quarn*_VERSION_*.deb
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
# dpkg-buildflags maps the folder it runs in to "." in what the compiler writes.
cd "$source"
export DEB_BUILD_MAINT_OPTIONS="${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}"
eval "$(dpkg-buildflags --export=sh)"
CFLAGS="$CFLAGS -ffile-prefix-map=$build=."
CXXFLAGS="$CXXFLAGS -ffile-prefix-map=$build=."
export CFLAGS CXXFLAGS
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUARN_TESTS=OFF -DQUARN_BENCH=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-4}"
cd "$build"
rm -f ./*.deb
cpack -G DEB

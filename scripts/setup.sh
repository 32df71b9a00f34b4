#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds
# into build/. Usage: scripts/setup.sh [run|test]   ("test" adds what the tests need)
set -euo pipefail
cd "$(dirname "$0")/.."

build_packages=(g++ cmake make pkg-config libsdl2-dev libimgui-dev libjpeg62-turbo-dev libpng-dev libgl-dev
  libgl1-mesa-dri libglx-mesa0 libx11-dev libfreetype-dev fonts-dejavu-core libbenchmark-dev
  googletest libgtest-dev libstb-dev nlohmann-json3-dev libegl1 libegl-mesa0 libwayland-dev
  libdecor-0-plugin-1-cairo)
test_packages=(xvfb xauth xdotool x11-xserver-utils python3 imagemagick libjpeg-turbo-progs
  clang libclang-rt-14-dev xserver-xorg-core xserver-xorg-video-dummy openbox x11-utils
  desktop-file-utils appstream groff-base dpkg-dev weston clang-format clang-tidy git
  lintian mmdebstrap diffoscope-minimal)

packages=("${build_packages[@]}")
if [ "${1:-run}" = test ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
# CI builds with warnings as errors; a user's newer compiler may warn where ours does not.
werror=OFF
if [ "${CI:-}" = true ]; then werror=ON; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUARN_WERROR=$werror -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j"$jobs"

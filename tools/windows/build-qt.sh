#!/usr/bin/env bash
# tools/windows/build-qt.sh: builds Qt for 64-bit Windows from Debian's own qt6-base source with
# mingw-w64, once, into a cache folder named by the Qt version and a hash of the configure
# options, and prints that folder. qtbase is all the programs need: the web front-end's HTTP
# service stands on Qt Network.
#
# A cached folder is used as it is. The build goes into a temporary folder beside it and is moved
# into place only when complete, so an interrupted build is never taken for a cached one.
#   ZDROJ_CACHE   where the cache lives (default ~/.cache/zdroj)
#   ZDROJ_JOBS    parallel compile jobs (default: the cores, at most 8 on a shared machine)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
toolchain=$repo/cmake/mingw-w64-x86_64.cmake

# The host tools (moc, rcc, uic) come from Debian's qt6-base-dev-tools, and must be of the very
# version that is cross-built.
debian_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
qt_version=${debian_version%%+*}
qt_version=${qt_version%%-*}

# What the programs use: Core, Gui, Widgets, Network (and Test for Windows-side test programs),
# the windows platform plugin and its style. No OpenGL (Debian's source lacks its Windows
# headers, and the window paints with the raster engine), no SQL, printing or D-Bus. Debian
# strips the wintab header, so no tablet events. Direct2D stays: without it Qt 6.4's windows
# platform plugin misses its DirectWrite font database at link time.
qtbase_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF
  -DFEATURE_xml=OFF -DFEATURE_jpeg=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
)

key=$(printf '%s\n' "$debian_version" "${qtbase_options[@]}" |
      cat - "$toolchain" | sha256sum | cut -c1-10)
cache=${ZDROJ_CACHE:-$HOME/.cache/zdroj}
prefix=$cache/qt6-windows-$qt_version-$key
if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "$prefix"
  exit 0
fi

jobs=${ZDROJ_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
mkdir -p "$cache"
work=$(mktemp -d "$cache/.qt6-windows-$qt_version-$key.XXXXXX")
trap 'rm -rf "$work"' EXIT
staged=$work/prefix
started=$(date +%s)

echo "build-qt: Qt $qt_version for Windows into $prefix, $jobs jobs" >&2
# Debian's source with its patches applied.
(cd "$work" && apt-get source -q "qt6-base=$debian_version" >&2)
source=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
cmake -S "$source" -B "$work/build-qtbase" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$staged" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${qtbase_options[@]}" >&2
cmake --build "$work/build-qtbase" --parallel "$jobs" >&2
cmake --install "$work/build-qtbase" --strip >&2
rm -rf "$work/build-qtbase"

# Qt's installed files name their places relative to the prefix (a relocatable build): the
# finished prefix moves into place whole.
rm -rf "$prefix"
mv "$staged" "$prefix"
echo "build-qt: done in $(( $(date +%s) - started )) s" >&2
echo "$prefix"

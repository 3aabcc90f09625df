#!/usr/bin/env bash
# dev.sh demo | test | windows
#   demo:    installs what is missing, builds, and starts the window on the simulated supply.
#   test:    installs what is missing, builds twice (as for users, and with AddressSanitizer and
#            UndefinedBehaviorSanitizer) and runs the whole test suite on each build; then builds
#            for Windows and runs the Windows programs' smoke suite under wine (the first time
#            it fetches Debian's Qt source and builds Qt for Windows into a cache: 10 minutes
#            or more).
#   windows: installs what is missing, builds Qt for Windows once into a cache, then the Windows
#            programs in build-windows/, their folder, zip and installer.
# ZDROJ_JOBS sets the parallel jobs of every build and test run here (cmake --build, ctest and Qt
# for Windows); the default is the number of cores.
set -euo pipefail
cd "$(dirname "$0")"
export ZDROJ_JOBS=${ZDROJ_JOBS:-$(nproc)}

# Building and running.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins
          qt6-translations-l10n libftdi1-dev fonts-liberation libjs-dygraphs
          libavahi-client-dev libmosquitto-dev)
# Only the tests and measurements: a real X server, window tools (and the damage extension that
# bench/window_watch times the first paint with), a sound server and recorder, packaging checks
# (systemd-analyze for the user unit), an emulated USB bus for the real libftdi1 and libusb, the
# accessibility bus through which the tests read the window's texts, PyVISA and pymeasure as
# clients of the SCPI service, gdb for bench/measure.sh scpi, headless Chromium driven by
# selenium (and PIL for its screenshots) as the web page's client, ip and unshare for the network
# namespaces of the token and announcement tests, Prometheus (its server and promtool) for the
# metrics, an avahi-daemon with its browser and lxi-tools for the announcement, Debian's MQTT
# broker and its clients for the MQTT front-end (and Jinja, which renders Home Assistant's
# templates from the discovery as Home Assistant does), labgrid as the client of the power
# switching, strace to see the SCPI service's default address without listening on it (and to
# count its system calls in bench/), and mingw-w64 with wine for the link on the Windows bridge
# (tests/windows).
test_packages=(xvfb xauth x11-utils xdotool imagemagick libxdamage-dev pulseaudio pulseaudio-utils
               sox desktop-file-utils dpkg-dev file lintian appstream clang libclang-rt-14-dev
               umockdev libumockdev-dev dbus at-spi2-core python3-gi gir1.2-atspi-2.0 man-db
               systemd python3-pyvisa python3-pyvisa-py python3-pymeasure gdb
               chromium chromium-driver python3-selenium python3-pil iproute2 util-linux
               prometheus avahi-daemon avahi-utils lxi-tools strace mosquitto mosquitto-clients
               python3-labgrid python3-jinja2
               g++-mingw-w64-x86-64-posix wine64)
# The Windows build: the mingw-w64 cross compiler (posix threads), Qt's host tools and Czech
# texts, Debian's Qt source (apt-get source needs dpkg-dev), the dygraphs that the programs carry
# for the page, and NSIS for the installer. Its tests run the programs under wine on Xvfb, and
# look at their page with headless Chromium.
windows_packages=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools
                  qt6-translations-l10n libjs-dygraphs dpkg-dev nsis)
windows_test_packages=(wine64 xvfb xauth x11-utils xdotool imagemagick sox python3-pyvisa
                       python3-pyvisa-py chromium chromium-driver python3-selenium)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "Installing: ${missing[*]}"
  # Other builds on the same machine may be installing too: wait for their lock.
  as_root apt-get update -q -o DPkg::Lock::Timeout=900
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 \
    "${missing[@]}"
}

# apt-get source needs a deb-src entry; Debian's images have only deb ones. The same mirrors and
# suites as the deb entries, in a file of its own.
ensure_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ && return
  local entry=/etc/apt/sources.list.d/zdroj-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      as_root tee "$entry" >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      as_root tee "${entry%.sources}.list" >/dev/null
  fi
  as_root apt-get update -q -o DPkg::Lock::Timeout=900
}

# Qt for Windows from the cache (built into it the first time), then the programs, their folder,
# zip and installer in build-windows/.
build_windows() {
  install_missing "${windows_packages[@]}"
  ensure_deb_src
  local qt
  qt=$(tools/windows/build-qt.sh)
  cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  cmake --build build-windows -j "$ZDROJ_JOBS"
  cmake --build build-windows -j "$ZDROJ_JOBS" --target windows_packages
}

build() {  # build FOLDER [CMAKE OPTIONS...]
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja "$@"
  cmake --build "$folder" -j "$ZDROJ_JOBS"
}

case "${1:-}" in
  demo)
    install_missing "${packages[@]}"
    build build
    exec ./build/zdroj-demo
    ;;
  test)
    install_missing "${packages[@]}" "${test_packages[@]}"
    # The USB tests run libftdi1 and libusb against chips that umockdev emulates; without it they
    # cannot run, and the run stops here rather than leave them out.
    pkg-config --exists umockdev-1.0 || {
      echo "dev.sh: umockdev is missing (Debian packages umockdev and libumockdev-dev)" >&2
      exit 1
    }
    build build
    ctest --test-dir build --output-on-failure -j "$ZDROJ_JOBS"
    # A short fuzzing run of the link against a supply played by libFuzzer (README: longer runs).
    cmake -S tests/faults/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
    cmake --build build-fuzz -j "$ZDROJ_JOBS"
    ./build-fuzz/supply_link_fuzzer -max_total_time="${ZDROJ_FUZZ_SECONDS:-30}" -print_final_stats=1
    # And the SCPI session against a client played by libFuzzer. A session holds at most one
    # 4 KiB line, so a run that needs 128 MB (AddressSanitizer and libFuzzer included) is one
    # whose memory grows with what a client sends.
    ./build-fuzz/scpi_session_fuzzer -max_total_time="${ZDROJ_FUZZ_SECONDS:-30}" -print_final_stats=1 \
      -rss_limit_mb=128 -dict=tests/faults/fuzz/scpi.dict
    build build-sanitize -DZDROJ_SANITIZE=ON
    ctest --test-dir build-sanitize --output-on-failure -j "$ZDROJ_JOBS"
    # The Windows programs under wine: each test starts its programs in one wine prefix.
    echo "dev.sh: next the Windows build and its tests under wine. The first time, Debian's Qt" \
      "source is fetched (apt-get source) and Qt is built for Windows into a cache" \
      "(${ZDROJ_CACHE:-~/.cache/zdroj}; about 10 minutes with 8 jobs); later runs use the cache."
    install_missing "${windows_test_packages[@]}"
    build_windows
    ctest --test-dir build-windows --output-on-failure -j "$ZDROJ_JOBS"
    ;;
  windows)
    build_windows
    ;;
  *)
    echo "usage: $0 demo | test | windows" >&2
    exit 2
    ;;
esac

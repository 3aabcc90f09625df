#!/usr/bin/env bash
# dev.sh demo | test
#   demo: installs what is missing, builds, and starts the window on the simulated supply.
#   test: installs what is missing, builds twice (as for users, and with AddressSanitizer and
#         UndefinedBehaviorSanitizer) and runs the whole test suite on each build.
set -euo pipefail
cd "$(dirname "$0")"

# Building and running.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins
          qt6-translations-l10n libftdi1-dev fonts-liberation qt6-httpserver-dev
          qt6-websockets-dev libjs-dygraphs libavahi-client-dev)
# Only the tests and measurements: a real X server, window tools (and the damage extension that
# bench/window_watch times the first paint with), a sound server and recorder, packaging checks
# (systemd-analyze for the user unit), an emulated USB bus for the real libftdi1 and libusb, the
# accessibility bus through which the tests read the window's texts, PyVISA and pymeasure as
# clients of the SCPI service, gdb for bench/measure.sh scpi, headless Chromium driven by
# selenium (and PIL for its screenshots) as the web page's client, ip and unshare for the network
# namespaces of the token and announcement tests, Prometheus (its server and promtool) for the
# metrics, and an avahi-daemon with its browser and lxi-tools for the announcement.
test_packages=(xvfb xauth x11-utils xdotool imagemagick libxdamage-dev pulseaudio pulseaudio-utils
               sox desktop-file-utils dpkg-dev file lintian appstream clang libclang-rt-14-dev
               umockdev libumockdev-dev dbus at-spi2-core python3-gi gir1.2-atspi-2.0 man-db
               systemd python3-pyvisa python3-pyvisa-py python3-pymeasure gdb
               chromium chromium-driver python3-selenium python3-pil iproute2 util-linux
               prometheus avahi-daemon avahi-utils lxi-tools)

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
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

build() {  # build FOLDER [CMAKE OPTIONS...]
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja "$@"
  cmake --build "$folder"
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
    jobs=$(nproc)
    build build
    ctest --test-dir build --output-on-failure -j "$jobs"
    # A short fuzzing run of the link against a supply played by libFuzzer (README: longer runs).
    cmake -S tests/faults/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
    cmake --build build-fuzz
    ./build-fuzz/supply_link_fuzzer -max_total_time="${ZDROJ_FUZZ_SECONDS:-30}" -print_final_stats=1
    # And the SCPI session against a client played by libFuzzer. A session holds at most one
    # 4 KiB line, so a run that needs 128 MB (AddressSanitizer and libFuzzer included) is one
    # whose memory grows with what a client sends.
    ./build-fuzz/scpi_session_fuzzer -max_total_time="${ZDROJ_FUZZ_SECONDS:-30}" -print_final_stats=1 \
      -rss_limit_mb=128 -dict=tests/faults/fuzz/scpi.dict
    build build-sanitize -DZDROJ_SANITIZE=ON
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: $0 demo | test" >&2
    exit 2
    ;;
esac

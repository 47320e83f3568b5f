#!/bin/sh
# Set up a Debian 12 machine for Velloran Vuv, build it, and run it or its tests.
#   tools/setup.sh run [program arguments...]   install what is missing, build, start
#   tools/setup.sh test                         install what is missing, build, run every test
set -eu
cd "$(dirname "$0")/.."

# Build and run-time libraries, then what the tests use to make and check material.
BUILD_PKGS="pkg-config cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev
 libsdl2-dev libcurl4-openssl-dev libssl-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
 libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
 libfreetype-dev libjpeg-dev libmpg123-dev libflac-dev libopus-dev libvorbis-dev libstb-dev
 libqrcodegencpp-dev libwebp-dev zlib1g-dev libdeflate-dev rapidjson-dev libsystemd-dev libx11-dev libfontconfig-dev python3"
TEST_PKGS="clang libclang-rt-14-dev epubcheck openssl dbus-daemon python3-pyphen wamerican libharfbuzz-bin zbar-tools
 xvfb xauth xdotool x11-utils imagemagick tesseract-ocr mupdf-tools qpdf ffmpeg sox espeak-ng iproute2 util-linux
 zip unzip curl fonts-liberation2 fonts-dejavu-core fonts-droid-fallback sdcv stardict-czech stardict-xmlittre
 libxml2-utils jq qrencode faad"

mode=${1:-run}
[ $# -gt 0 ] && shift

want="$BUILD_PKGS"
[ "$mode" = test ] && want="$BUILD_PKGS $TEST_PKGS"
missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "installing:$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# The commands the tests call. A package can be installed while its command is
# not on PATH: the test run fails here with the command's name rather than
# letting a test skip or a stage pass without checking anything.
TEST_TOOLS="clang clang++ epubcheck openssl dbus-daemon dbus-run-session hb-shape zbarimg Xvfb xauth xdotool
 xwininfo convert tesseract mutool qpdf ffmpeg ffprobe sox espeak-ng ip unshare zip unzip curl sdcv xmllint jq
 qrencode faad"
if [ "$mode" = test ]; then
  absent=""
  for t in $TEST_TOOLS; do
    command -v "$t" >/dev/null 2>&1 || absent="$absent $t"
  done
  /usr/bin/python3 -c 'import pyphen' 2>/dev/null || absent="$absent python3-pyphen"
  if [ -n "$absent" ]; then
    echo "missing test tools:$absent" >&2
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
# Starting the program needs the program only, not the tests and benchmarks.
target=""
[ "$mode" = run ] && target="--target folivex"
cmake --build build -j "$jobs" $target

case "$mode" in
  run)
    exec build/folivex "$@"
    ;;
  test)
    # A build configured earlier without tests must not pass as a green run.
    ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 --no-tests=error
    # Once more as a single process: state one test leaves behind must not
    # change the next one's result. The tour only drives programs of its
    # own under servers of its own, so it leaves this process nothing and
    # is not walked a second time. The order is shuffled (with a fixed seed,
    # so a failure can be run again as it was): a test that passes only after
    # the one before it shows here.
    build/folivex_tests --gtest_brief=1 --gtest_filter='-Tour.*' --gtest_shuffle --gtest_random_seed=88149
    tools/fuzz.sh 20
    ;;
  *)
    echo "usage: tools/setup.sh run|test" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing.
#   scripts/deps.sh demo   what the demo build needs (library, qel-render, qel-sample-map)
#   scripts/deps.sh test   that and what the tests and benchmarks need (the default)
#   scripts/deps.sh fuzz   the library and clang for the fuzz targets
#   scripts/deps.sh check  the library, the tests and clang, clang-tidy, clang-format
set -euo pipefail
what="${1:-test}"
# The library and the demo tools. The JDK is here because the library's JNI
# layer compiles against its jni.h; the sample map embeds the Nanum font.
DEMO_PKGS=(cmake ninja-build g++ pkg-config
           libcurl4-openssl-dev libssl-dev libsqlite3-dev zlib1g-dev libfreetype-dev
           libpng-dev libjpeg62-turbo-dev rapidjson-dev
           libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
           openjdk-17-jdk-headless fonts-nanum)
# Only the tests and benchmarks: GoogleTest, Google Benchmark, the fonts and
# time zones the tests read, and git for CI.
TEST_PKGS=(git libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core python3 tzdata)
# The fuzz targets: clang with its sanitizer and libFuzzer runtimes.
FUZZ_PKGS=(clang libclang-rt-dev)
# The maintainer's checks (scripts/check-code): clang, clang-tidy and clang-format.
CHECK_PKGS=(clang clang-tidy clang-format)
case "$what" in
  demo) PKGS=("${DEMO_PKGS[@]}") ;;
  test) PKGS=("${DEMO_PKGS[@]}" "${TEST_PKGS[@]}") ;;
  fuzz) PKGS=("${DEMO_PKGS[@]}" "${FUZZ_PKGS[@]}") ;;
  check) PKGS=("${DEMO_PKGS[@]}" "${TEST_PKGS[@]}" "${CHECK_PKGS[@]}") ;;
  *) echo "usage: scripts/deps.sh [demo|test|fuzz|check]" >&2; exit 2 ;;
esac
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, every
# warning an error, runs clang-tidy over the sources (scripts/tidy.sh) and
# every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-test}

"$root/scripts/install-deps.sh" nginx-light tinyproxy git-doc python3.11-doc chromium imagemagick fonts-dejavu-core man-db groff-base \
  libssl-dev openssl ca-certificates zlib1g-dev libbrotli-dev pkg-config
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTRAWLER_SANITIZE=ON -DTRAWLER_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
"$root/scripts/tidy.sh" "$build"
# The WARC reader test reads the writer's archives with warcio, a reader made
# elsewhere, installed into the build folder only.
if ! npm install --prefix "$build/npm" --no-audit --no-fund warcio@2 >/dev/null 2>&1; then
  echo "test.sh: npm cannot install warcio (offline?); the WARC reader test will be skipped" >&2
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$(nproc)"

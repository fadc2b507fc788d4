#!/usr/bin/env bash
# Builds Trawler and realmgen in a Release tree and makes the Debian package
# (trawler_VERSION_ARCH.deb); prints the package's path as its last line.
#   BUILD_DIR=dir   the build tree (default build-package in the source tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-package}

"$root/scripts/install-deps.sh" libssl-dev zlib1g-dev libbrotli-dev pkg-config
# Only the two programs are built; the package does not wait for the rest of the tree.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRAWLER_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target Trawler realmgen
rm -f "$build"/trawler_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/trawler_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no trawler_*.deb in $build" >&2; exit 1; }
echo "${debs[0]}"

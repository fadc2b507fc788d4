#!/usr/bin/env bash
# Builds Trawler and runs it on the bundled demo configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRAWLER_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target Trawler

work=$(mktemp -d "${TMPDIR:-/tmp}/trawler-demo-XXXXXX")
cp "$root/examples/demo.trw" "$work/"
cd "$work"
echo "== Trawler demo.trw -i (in $work)"
set +e
"$build/driver/Trawler" demo.trw -i
status=$?
set -e
echo "== exit status: $status"
echo "== files below $work/demo-copy:"
find demo-copy -type f | sort
echo "== demo-copy/Meta.Dat:"
cat -A demo-copy/Meta.Dat

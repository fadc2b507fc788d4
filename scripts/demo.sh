#!/usr/bin/env bash
# Builds Trawler, serves the bundled demo site with nginx on 127.0.0.1:8088,
# grabs it with examples/demo.trw and shows what was stored.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
port=8088

"$root/scripts/install-deps.sh" nginx-light libssl-dev openssl ca-certificates zlib1g-dev libbrotli-dev pkg-config
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRAWLER_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target Trawler

work=$(mktemp -d "${TMPDIR:-/tmp}/trawler-demo-XXXXXX")
chmod 755 "$work"
"$root/scripts/serve-demo.sh" start "$root/examples/demo-site" "$port" "$work/nginx"
trap '"$root/scripts/serve-demo.sh" stop "$work/nginx"' EXIT

cp "$root/examples/demo.trw" "$work/"
cd "$work"
echo "== Trawler demo.trw -i   (in $work)"
set +e
"$build/driver/Trawler" demo.trw -i
status=$?
set -e
echo "== exit status: $status"
echo "== stored below $work/demo-copy:"
find demo-copy -type f | sort | while read -r f; do printf '%8d  %s\n' "$(stat -c %s "$f")" "$f"; done
echo "== demo-copy/Meta.Dat:"
cat demo-copy/Meta.Dat | tr -d '\r'
echo "== the stored start page, as rewritten:"
cat demo-copy/127.0.0.1/index.html
echo
echo "Browse the copy: open file://$work/demo-copy/127.0.0.1/index.html in a browser"
echo "(links are relative, so the copy works straight from disk)."

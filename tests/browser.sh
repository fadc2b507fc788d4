#!/usr/bin/env bash
# Renders pages in headless Chromium and compares the screenshots.
#
#   browser.sh render URL PNG          screenshot of URL, 1280x2400 CSS pixels at scale 1
#   browser.sh diff A.png B.png OUT    prints how many pixels differ (1% fuzz); OUT shows them
#   browser.sh missing                 prints why rendering cannot run (nothing when it can), exits 1 then
#
# Each render gets a fresh profile, no network but the loopback addresses and
# virtual time, so that two renderings of the same markup and files are
# pixel-identical. The renderer runs without its sandbox: it only ever loads
# the tests' own pages, and the sandbox does not start as root.
set -euo pipefail

chromium=${CHROMIUM:-/usr/bin/chromium}
compare=/usr/bin/compare  # ImageMagick's; another `compare` or `convert` may come first in PATH

case "${1:-}" in
  missing)
    [ -x "$chromium" ] || { echo "$chromium is not installed (scripts/test.sh installs chromium)"; exit 1; }
    [ -x "$compare" ] || { echo "$compare is not installed (scripts/test.sh installs imagemagick)"; exit 1; }
    ;;
  render)
    url=$2 png=$3
    profile=$(mktemp -d "${TMPDIR:-/tmp}/trawler-browser-XXXXXX")
    trap 'rm -rf "$profile"' EXIT
    rm -f "$png"
    # Chromium's own output (dbus, GPU notes) is noise unless no screenshot came.
    # A busy machine can stall a renderer: one more try before giving up.
    for try in 1 2; do
      rm -rf "$profile/data"
      if HOME=$profile timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars \
          --window-size=1280,2400 --force-device-scale-factor=1 --run-all-compositor-stages-before-draw \
          --virtual-time-budget=5000 --user-data-dir="$profile/data" --no-first-run --no-default-browser-check \
          --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
          --disable-default-apps --disable-domain-reliability --no-proxy-server --mute-audio \
          --disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication \
          --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1" \
          --screenshot="$png" "$url" > "$profile/log" 2>&1 && [ -s "$png" ]; then
        exit 0
      fi
      rm -f "$png"
    done
    tail -n 5 "$profile/log" >&2
    echo "no screenshot of $url" >&2
    exit 1
    ;;
  diff)
    # compare prints the count on standard error and exits 1 when the images differ, 2 on trouble.
    status=0
    count=$("$compare" -metric AE -fuzz 1% "$2" "$3" "$4" 2>&1) || status=$?
    if [ "$status" -gt 1 ]; then
      echo "compare failed: $count" >&2
      exit 2
    fi
    awk -v n="$count" 'BEGIN { printf "%d\n", n }'
    ;;
  *)
    sed -n '2,6p' "$0" >&2
    exit 2
    ;;
esac

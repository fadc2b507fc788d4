#!/usr/bin/env bash
# Grabs real documentation trees with Trawler (MODERN CLIENT), GNU Wget and
# Wget2 (-r -p -k -E, their settings for a browsable copy; one connection each,
# no pause), renders pages of every copy from disk in headless Chromium and
# compares each screenshot with that of the same page served by nginx.
#
#   bench/render_compare.sh [PAGES=20] [TREES="python git"] [TOOLS="trawler wget wget2"]
#
# Each tool grabs the whole tree from its start page (no depth limit: Wget2
# 1.99.1 follows no link at all with -p and a finite -l).
# Per tree and tool it prints: pages rendered identically (no pixel differs) of
# those compared, files stored, wall time of the grab, local links checked and
# broken (bench/check_links.py), and the connections made to the server's port
# while the copy was rendered (the server is stopped then and a listener counts).
# Screenshots of the pages that differ stay in BENCH_DIR/<tree>/shots.
set -euo pipefail
pages=${1:-20}
trees=${2:-"python git"}
tools=${3:-"trawler wget wget2"}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
port=${BENCH_PORT:-18124}
work=${BENCH_DIR:-${TMPDIR:-/tmp}/trawler-render-bench}
browser="$root/tests/browser.sh"

"$root/scripts/install-deps.sh" nginx-light wget wget2 time python3 chromium imagemagick fonts-dejavu-core \
  python3.11-doc git-doc libssl-dev openssl ca-certificates zlib1g-dev libbrotli-dev pkg-config
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRAWLER_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target Trawler >/dev/null
trawler="$build/driver/Trawler"

tree_root() { case $1 in python) echo /usr/share/doc/python3.11/html ;; git) echo /usr/share/doc/git-doc ;; esac; }
tree_start() { case $1 in python) echo index.html ;; git) echo git.html ;; esac; }

grab() {  # tool dir url: the copy goes to dir/copy, the grab's wall seconds to dir/time.txt
  local tool=$1 dir=$2 url=$3
  rm -rf "$dir" && mkdir -p "$dir/copy" && cd "$dir/copy"
  sync
  case "$tool" in
    trawler)
      printf 'URL %s\nLOCALPATH out\nMODERN\nCLIENT\nMAXDEEP 1000000\nPAUSE 0\nIRO\n' "$url" > ../grab.trw
      /usr/bin/time -f %e -o ../time.txt "$trawler" ../grab.trw -i > /dev/null ;;
    wget)
      /usr/bin/time -f %e -o ../time.txt wget -q -r -l inf -p -k -E --wait=0 -e robots=off "$url" || true ;;
    wget2)
      /usr/bin/time -f %e -o ../time.txt wget2 -q --max-threads=1 -r -l inf -p -k -E --wait=0 --robots=off \
        "$url" || true ;;
  esac
  cd "$work"
}

copy_root() {  # tool dir: where the tool put the server's files
  case "$1" in
    trawler) echo "$2/copy/out/127.0.0.1" ;;
    wget) echo "$2/copy/127.0.0.1:$port" ;;
    wget2) echo "$2/copy/127.0.0.1" ;;
  esac
}

# Counts the connections to the server's port until killed; the count is in $1.
count_connections() {
  python3 -c '
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(16)
count = 0
open(sys.argv[2], "w").write("0\n")
while True:
    connection, _ = listener.accept()
    connection.close()
    count += 1
    open(sys.argv[2], "w").write("%d\n" % count)
' "$port" "$1" &
  counter=$!
  for _ in $(seq 50); do [ -s "$1" ] && break; sleep 0.1; done
}

mkdir -p "$work"
chmod -R a+rX "$work"
cd "$work"
"$root/scripts/serve-demo.sh" stop "$work/nginx"  # a server left by an earlier run
counter=""
trap '"$root/scripts/serve-demo.sh" stop "$work/nginx"; [ -z "$counter" ] || kill "$counter" 2>/dev/null || true' EXIT

: > "$work/table.txt"
for tree in $trees; do
  docroot=$(tree_root "$tree")
  url="http://127.0.0.1:$port/$(tree_start "$tree")"
  shots="$work/$tree/shots"
  rm -rf "$shots" && mkdir -p "$shots/site"
  "$root/scripts/serve-demo.sh" start "$docroot" "$port" "$work/nginx"
  tar -cf - -C "$docroot" --dereference . > /dev/null  # every tool finds the tree in the page cache
  for tool in $tools; do grab "$tool" "$work/$tree/$tool" "$url"; done

  # Pages spread evenly over the tree, among those that a grab reached.
  (cd "$docroot" && find . -name '*.html' -printf '%P\n' | sort) > "$work/$tree/all-pages"
  : > "$work/$tree/reached"
  while read -r page; do
    for tool in $tools; do
      if [ -f "$(copy_root "$tool" "$work/$tree/$tool")/$page" ]; then echo "$page" >> "$work/$tree/reached"; break; fi
    done
  done < "$work/$tree/all-pages"
  awk -v n="$pages" '{ line[NR] = $0 } END { for (i = 0; i < n && i < NR; ++i) print line[int(i * NR / n) + 1] }' \
    "$work/$tree/reached" > "$work/$tree/pages"

  i=0
  while read -r page; do
    "$browser" render "http://127.0.0.1:$port/$page" "$shots/site/$i.png"
    i=$((i + 1))
  done < "$work/$tree/pages"
  "$root/scripts/serve-demo.sh" stop "$work/nginx"

  for tool in $tools; do
    out="$work/$tree/$tool"
    copy=$(copy_root "$tool" "$out")
    mkdir -p "$shots/$tool"
    : > "$out/differing"
    count_connections "$out/connections"
    identical=0 compared=0 i=0
    while read -r page; do
      compared=$((compared + 1))
      if [ ! -f "$copy/$page" ]; then
        echo "$page not stored" >> "$out/differing"
      elif "$browser" render "file://$copy/$page" "$shots/$tool/$i.png" 2>> "$out/render.log"; then
        differing=$("$browser" diff "$shots/site/$i.png" "$shots/$tool/$i.png" "$shots/$tool/$i-diff.png" || echo error)
        if [ "$differing" = 0 ]; then
          identical=$((identical + 1))
          rm -f "$shots/$tool/$i.png" "$shots/$tool/$i-diff.png"
        else
          echo "$page: $differing pixels differ ($shots/$tool/$i-diff.png)" >> "$out/differing"
        fi
      else
        echo "$page: no screenshot" >> "$out/differing"
      fi
      i=$((i + 1))
    done < "$work/$tree/pages"
    kill "$counter" 2>/dev/null || true
    wait "$counter" 2>/dev/null || true
    counter=""
    links=$(python3 "$root/bench/check_links.py" "$copy" | tail -n 1 || true)
    printf '%-7s %-8s %5d / %-4d %7d %8.2f %9s %7s %6s\n' "$tree" "$tool" "$identical" "$compared" \
      "$(find "$copy" -type f | wc -l)" "$(tail -n 1 "$out/time.txt")" \
      "$(echo "$links" | sed -n 's/local links checked: \([0-9]*\) .*/\1/p')" \
      "$(echo "$links" | sed -n 's/.*broken: \([0-9]*\)$/\1/p')" "$(cat "$out/connections")" >> "$work/table.txt"
  done
done

printf '\n%-7s %-8s %12s %7s %8s %9s %7s %6s\n' tree tool identical files wall_s links broken asked
cat "$work/table.txt"
for tree in $trees; do
  for tool in $tools; do
    if [ -s "$work/$tree/$tool/differing" ]; then
      echo
      echo "$tree, $tool: pages that differ"
      cat "$work/$tree/$tool/differing"
    fi
  done
done

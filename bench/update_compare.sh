#!/usr/bin/env bash
# The update run: a documentation tree is grabbed, three of its pages change,
# and it is grabbed again. For Trawler (REVALIDATE, with its META file) beside
# `wget -N -r` and `wget2 -N -r`: requests, 200 answers and body bytes of the
# update run (from nginx's access log), and its wall time. trawler-ka5 adds
# KEEPALIVE and CONNECTIONS 5.
#
#   bench/update_compare.sh [TOOLS="trawler wget wget2"]
#
# BASELINE=/path/to/Trawler adds the tool "baseline": another Trawler build,
# run exactly as "trawler", to compare two builds side by side.
#
# Tree: Debian's python3.11-doc (copied, so that pages can change), served by
# nginx-light on 127.0.0.1:$BENCH_PORT (default 18125).
set -euo pipefail
tools=${1:-"trawler wget wget2"}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
port=${BENCH_PORT:-18125}
work=${BENCH_DIR:-${TMPDIR:-/tmp}/trawler-update-bench}
tree=/usr/share/doc/python3.11/html

"$root/scripts/install-deps.sh" nginx-light wget wget2 python3.11-doc libssl-dev zlib1g-dev libbrotli-dev pkg-config
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRAWLER_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target Trawler >/dev/null
trawler="$build/driver/Trawler"

rm -rf "$work/site" && mkdir -p "$work" && cp -rL "$tree" "$work/site"
chmod -R a+rX "$work"
"$root/scripts/serve-demo.sh" stop "$work/nginx"
"$root/scripts/serve-demo.sh" start "$work/site" "$port" "$work/nginx"
trap '"$root/scripts/serve-demo.sh" stop "$work/nginx"' EXIT
url="http://127.0.0.1:$port/index.html"
log="$work/nginx/access.log"

grab() {  # tool outdir
  local tool=$1 out=$2
  mkdir -p "$out" && cd "$out"
  case "$tool" in
    trawler|trawler-ka5|baseline)
      printf 'URL %s\nLOCALPATH out\nMAXDEEP 1000000\nPAUSE 0\nIRO\nCLIENT\nMODERN\nREVALIDATE\n' "$url" > grab.trw
      [ "$tool" = trawler-ka5 ] && printf 'KEEPALIVE\nCONNECTIONS 5\n' >> grab.trw
      local program=$trawler
      [ "$tool" = baseline ] && program=$BASELINE
      "$program" grab.trw -i >/dev/null 2>&1 ;;
    wget) wget -q -N -r -l inf -e robots=off "$url" || true ;;
    wget2) wget2 -q -N -r -l inf --max-threads=1 --robots=off "$url" || true ;;
  esac
}

# Requests, 200 answers and body bytes logged since line $1.
traffic() { tail -n +"$(($1 + 1))" "$log" | awk '{n++; if ($9 == 200) ok++; bytes += $10} END {printf "%d %d %d", n, ok, bytes}'; }

for tool in $tools; do grab "$tool" "$work/out-$tool"; done
# Three pages change (new text and a later date).
for page in library/os.html tutorial/index.html glossary.html; do
  printf '<!-- changed -->\n' >> "$work/site/$page"
  touch -d '+60 seconds' "$work/site/$page"
done

printf '%-8s %10s %8s %12s %8s\n' tool requests "200s" body_bytes wall_s
for tool in $tools; do
  start_line=$(wc -l < "$log")
  begin=$(date +%s.%N)
  grab "$tool" "$work/out-$tool"
  end=$(date +%s.%N)
  read -r requests ok bytes <<< "$(traffic "$start_line")"
  printf '%-8s %10s %8s %12s %8.2f\n' "$tool" "$requests" "$ok" "$bytes" "$(awk "BEGIN {print $end - $begin}")"
done

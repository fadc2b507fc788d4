#!/usr/bin/env bash
# Grabs a synthetic site with Trawler, GNU Wget and Wget2 (one connection at a
# time, no pause) and prints wall time, CPU, peak memory and files stored.
#
#   bench/compare.sh [PAGES=20000] [RUNS=3] [TOOLS="trawler wget wget2"]
#
# The site (bench/gen_site.py) is served by nginx-light on a loopback port.
# BASELINE=/path/to/Trawler adds the tool "baseline": another Trawler build,
# run exactly as "trawler" (TRAWLER_EXTRA included), to compare two builds
# side by side.
# SCHEME=https serves it over TLS with a CA made here (each tool is told to
# trust it); TLS_NO_RESUME=1 makes the server refuse session resumption.
# RTT_MS=n puts bench/delay_relay (n ms round trip) in front of nginx on
# RELAY_PORT (default BENCH_PORT + 1), and every tool grabs through it.
# More tools: wget2-5 (Wget2 with five threads), trawler-ka (KEEPALIVE) and
# trawler-ka5 (KEEPALIVE, CONNECTIONS 5); TRAWLER_EXTRA holds configuration
# lines added for "trawler".
set -euo pipefail
pages=${1:-20000}
runs=${2:-3}
tools=${3:-"trawler wget wget2"}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
port=${BENCH_PORT:-18123}
work=${BENCH_DIR:-${TMPDIR:-/tmp}/trawler-bench}
scheme=${SCHEME:-http}
rtt=${RTT_MS:-}
# The port the tools are pointed at: nginx's own, or the relay's.
tool_port=$port
[ -n "$rtt" ] && tool_port=${RELAY_PORT:-$((port + 1))}

"$root/scripts/install-deps.sh" nginx-light wget wget2 time python3 libssl-dev openssl ca-certificates \
  zlib1g-dev libbrotli-dev pkg-config
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRAWLER_TESTS=OFF >/dev/null
targets="Trawler"
[ -n "$rtt" ] && targets="Trawler delay_relay"
cmake --build "$build" -j "$(nproc)" --target $targets >/dev/null
trawler="$build/driver/Trawler"

# The site's absolute links name the port the tools use.
site="$work/site-$pages-$tool_port-$scheme"
if [ ! -f "$site/index.html" ]; then
  rm -rf "$site"
  python3 "$root/bench/gen_site.py" "$pages" "$tool_port" "$site" "$scheme"
fi
trust_trawler=""; trust_wget=""
if [ "$scheme" = https ]; then
  tls="$work/tls"
  if [ ! -f "$tls/server.pem" ]; then
    mkdir -p "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Bench CA" -keyout "$tls/ca.key" \
      -out "$tls/ca.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tls/server.key" -out "$tls/server.csr" \
      2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' > "$tls/san.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 30 \
      -extfile "$tls/san.ext" -out "$tls/server.pem" 2>/dev/null
  fi
  export TLS_CERT="$tls/server.pem" TLS_KEY="$tls/server.key"
  trust_trawler="CAFILE $tls/ca.pem"
  trust_wget="--ca-certificate=$tls/ca.pem"
fi
chmod -R a+rX "$work"
# Every tool finds the site in the page cache: the first one timed must not
# pay for reading it from disk.
tar -cf - -C "$site" . > /dev/null
"$root/scripts/serve-demo.sh" stop "$work/nginx"  # a server left by an earlier run
"$root/scripts/serve-demo.sh" start "$site" "$port" "$work/nginx"
relay_pid=""
stop_servers() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  "$root/scripts/serve-demo.sh" stop "$work/nginx"
}
trap stop_servers EXIT
if [ -n "$rtt" ]; then
  rm -f "$work/relay.port"
  "$build/bench/delay_relay" --listen "$tool_port" --to "127.0.0.1:$port" --rtt-ms "$rtt" \
    --port-file "$work/relay.port" &
  relay_pid=$!
  for _ in $(seq 100); do [ -f "$work/relay.port" ] && break; sleep 0.05; done
  [ -f "$work/relay.port" ] || { echo "delay_relay did not start" >&2; exit 1; }
fi
url="$scheme://127.0.0.1:$tool_port/index.html"

run_tool() {  # tool outdir -> prints "wall user sys maxrssKB"
  local tool=$1 out=$2
  rm -rf "$out" && mkdir -p "$out" && cd "$out"
  sync  # the previous copy's deletion is not written back during this run
  case "$tool" in
    trawler|baseline|trawler-ka|trawler-ka5)
      local program=$trawler extra=""
      case "$tool" in
        baseline) program=$BASELINE; extra=${TRAWLER_EXTRA:-} ;;
        trawler) extra=${TRAWLER_EXTRA:-} ;;
        trawler-ka) extra="KEEPALIVE" ;;
        trawler-ka5) extra=$'KEEPALIVE\nCONNECTIONS 5' ;;
      esac
      printf 'URL %s\nLOCALPATH out\nMAXDEEP 1000000\nPAUSE 0\nIRO\nEXT HTML GIF\n%s\n%s\n' "$url" "$trust_trawler" \
        "$extra" > bench.trw
      /usr/bin/time -f "%e %U %S %M" -o time.txt "$program" bench.trw -i > /dev/null ;;
    wget)
      /usr/bin/time -f "%e %U %S %M" -o time.txt wget -q -r -l inf -np -k --wait=0 -e robots=off $trust_wget "$url" || true ;;
    wget2)
      /usr/bin/time -f "%e %U %S %M" -o time.txt wget2 -q --max-threads=1 -r -l inf -np -k --wait=0 --robots=off $trust_wget "$url" || true ;;
    wget2-5)
      /usr/bin/time -f "%e %U %S %M" -o time.txt wget2 -q --max-threads=5 -r -l inf -np -k --wait=0 --robots=off $trust_wget "$url" || true ;;
  esac
  cat time.txt
}

files_of() {  # tool outdir
  case "$1" in
    trawler*|baseline) find "$2/out" -type f ! -name Meta.Dat | wc -l ;;
    *) find "$2" -type f ! -name time.txt | wc -l ;;
  esac
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A wall cpu mem files
for tool in $tools; do : > "$work/$tool.runs"; done
# The tools take turns, so that a drift of the machine's speed touches them alike.
for ((r = 1; r <= runs; r++)); do
  for tool in $tools; do run_tool "$tool" "$work/out-$tool" >> "$work/$tool.runs"; done
done
for tool in $tools; do
  wall[$tool]=$(awk '{print $1}' "$work/$tool.runs" | median)
  cpu[$tool]=$(awk '{print $2 + $3}' "$work/$tool.runs" | median)
  mem[$tool]=$(awk '{print $4}' "$work/$tool.runs" | median)
  files[$tool]=$(files_of "$tool" "$work/out-$tool")
  echo "$tool runs (wall user sys maxKB):" $(tr '\n' ';' < "$work/$tool.runs")
done

printf '\n%-11s %9s %9s %9s %9s %8s %9s %9s\n' tool wall_s cpu_s ms/page peak_MB files wall/wget cpu/wget
for tool in $tools; do
  ref_wall=${wall[wget]:-${wall[$tool]}}
  ref_cpu=${cpu[wget]:-${cpu[$tool]}}
  awk -v t="$tool" -v w="${wall[$tool]}" -v c="${cpu[$tool]}" -v m="${mem[$tool]}" -v f="${files[$tool]}" \
      -v p="$pages" -v rw="$ref_wall" -v rc="$ref_cpu" \
      'BEGIN {printf "%-11s %9.2f %9.2f %9.3f %9.1f %8d %9.2f %9.2f\n", t, w, c, 1000*w/p, m/1024, f, w/rw, c/rc}'
done

for tool in trawler trawler-ka trawler-ka5; do
  if [[ " $tools " == *" $tool "* ]]; then
    python3 "$root/bench/check_links.py" "$work/out-$tool/out"
  fi
done

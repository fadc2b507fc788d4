#!/usr/bin/env bash
# Runs two Trawler builds on the same sites and compares everything they
# write: standard output and error, exit status, the stored tree, the META
# file, the site map, the error log, the LOG file, the change list, the report
# and the WARC archive (record by record; record IDs, dates and what depends
# on the server's Date field aside). For a change that must not change
# behaviour.
#
#   bench/same_outputs.sh OLD_TRAWLER NEW_TRAWLER [PAGES=20000]
#
# Scenarios, each a grab, an update run after three pages changed, and a
# check-only run (-c):
#   site:   bench/gen_site.py with PAGES pages, LOG, MAP and REPORT
#   python: Debian's python3.11-doc with MODERN CLIENT REDIRECTS 5 KEEPALIVE
#           CONNECTIONS 8 COMPRESS RFC9309 REPORT WARC, served compressed
# Prints one line per run and "same" or the first differences; exits 1 when
# anything differs.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
pages=${3:-20000}
root=$(cd "$(dirname "$0")/.." && pwd)
port=${BENCH_PORT:-18127}
work=${BENCH_DIR:-${TMPDIR:-/tmp}/trawler-same-outputs}

"$root/scripts/install-deps.sh" nginx-light python3 python3.11-doc
rm -rf "$work" && mkdir -p "$work"
differ=0

# The WARC records as text, gunzipped, with what differs from run to run
# taken out: record IDs and dates, the server's Date field and the digests
# and lengths that depend on it.
warc_text() {
  for f in "$1"/*.warc.gz; do if [ -e "$f" ]; then zcat "$f"; fi; done |
    LC_ALL=C sed -E -e 's/^(WARC-Record-ID|WARC-Date|WARC-Concurrent-To|WARC-Refers-To|WARC-Warcinfo-ID|WARC-Block-Digest|WARC-Payload-Digest|Content-Length): .*/\1: -/' \
      -e 's/^Date: .*/Date: -/' -e 's/^(WARC-Filename): .*/\1: -/'
}

compare() {  # label dirA dirB
  local label=$1 a=$2 b=$3
  # The error log notes when each run began.
  sed -i -E '/^[A-Z][a-z]{2} [A-Z][a-z]{2} +[0-9]+ [0-9:]{8} [0-9]{4}$/d' "$a/Trawler.LoG" "$b/Trawler.LoG" 2>/dev/null || true
  if [ -d "$a/warc" ]; then
    warc_text "$a/warc" > "$a.warc.txt"
    warc_text "$b/warc" > "$b.warc.txt"
    mv "$a/warc" "$a.warc" && mv "$b/warc" "$b.warc"
  fi
  if diff -r "$a" "$b" > "$work/diff.txt" && { [ ! -e "$a.warc.txt" ] || cmp -s "$a.warc.txt" "$b.warc.txt"; }; then
    echo "$label: same ($(find "$a" -type f | wc -l) files$([ -e "$a.warc.txt" ] && echo ", $(grep -c '^WARC-Type:' "$a.warc.txt") WARC records"))"
  else
    echo "$label: DIFFERENT"; head -40 "$work/diff.txt"
    [ -e "$a.warc.txt" ] && diff "$a.warc.txt" "$b.warc.txt" | head -20
    differ=1
  fi
  [ -d "$a.warc" ] && mv "$a.warc" "$a/warc" && mv "$b.warc" "$b/warc"
  return 0
}

run() {  # program dir args... : runs in dir, keeps stdout, stderr and status there
  local program=$1 dir=$2; shift 2
  (cd "$dir" && set +e; "$program" "$@" > stdout.txt 2> stderr.txt; echo $? > status.txt)
}

scenario() {  # name docroot config changed-pages...
  local name=$1 docroot=$2 config=$3; shift 3
  local served="$work/$name-site"
  rm -rf "$served" && cp -rL "$docroot" "$served" && chmod -R a+rX "$served"
  "$root/scripts/serve-demo.sh" stop "$work/nginx-$name"
  GZIP=1 "$root/scripts/serve-demo.sh" start "$served" "$port" "$work/nginx-$name"
  for side in old new; do
    mkdir -p "$work/$name-$side/warc" && printf '%s\n' "$config" > "$work/$name-$side/grab.trw"
  done
  # Each side's runs see the site in the same state: the first grab of both,
  # then the pages change, then the update runs and the check-only runs.
  run "$old" "$work/$name-old" grab.trw -i && cp -a "$work/$name-old" "$work/$name-old-1"
  run "$new" "$work/$name-new" grab.trw -i && cp -a "$work/$name-new" "$work/$name-new-1"
  compare "$name grab" "$work/$name-old-1" "$work/$name-new-1"
  for page in "$@"; do
    printf '<!-- changed --><a href="added-%s.html">new</a>\n' "$(basename "$page" .html)" >> "$served/$page"
    touch -d '+60 seconds' "$served/$page"
  done
  run "$old" "$work/$name-old" grab.trw -i && cp -a "$work/$name-old" "$work/$name-old-2"
  run "$new" "$work/$name-new" grab.trw -i && cp -a "$work/$name-new" "$work/$name-new-2"
  compare "$name update" "$work/$name-old-2" "$work/$name-new-2"
  for page in "$@"; do touch -d '+120 seconds' "$served/$page"; done
  run "$old" "$work/$name-old" grab.trw -i -c && cp -a "$work/$name-old" "$work/$name-old-3"
  run "$new" "$work/$name-new" grab.trw -i -c && cp -a "$work/$name-new" "$work/$name-new-3"
  compare "$name check-only" "$work/$name-old-3" "$work/$name-new-3"
  "$root/scripts/serve-demo.sh" stop "$work/nginx-$name"
}
trap 'for d in "$work"/nginx-*; do [ -d "$d" ] && "$root/scripts/serve-demo.sh" stop "$d"; done' EXIT

python3 "$root/bench/gen_site.py" "$pages" "$port" "$work/gen" > /dev/null
scenario site "$work/gen" "URL http://127.0.0.1:$port/index.html
LOCALPATH out
MAXDEEP 1000000
PAUSE 0
IRO
EXT HTML GIF
MAP
LOGFILE log.txt
LOGFORMAT %u %l %t %d %p\\n
REPORT report.jsonl" s0/t0/p1.html s1/t1/p2.html index.html

scenario python /usr/share/doc/python3.11/html "URL http://127.0.0.1:$port/index.html
LOCALPATH out
MAXDEEP 1000000
PAUSE 0
CLIENT
MODERN
REDIRECTS 5
KEEPALIVE
CONNECTIONS 8
COMPRESS
RFC9309
REPORT report.jsonl
WARC warc/python" library/os.html tutorial/index.html glossary.html
exit $differ

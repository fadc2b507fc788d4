#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS seconds on
# a scratch copy of its seed corpus. Prints executions, coverage and how many
# inputs the seed corpus gained, and keeps every crashing input under
# fuzz/crashes/<target>/. Inputs that add coverage are merged back into
# fuzz/corpus/<target>/ (libFuzzer -merge=1), so the next campaign starts where
# this one ended; MERGE=0 leaves the seed corpus as it is.
#   fuzz/run.sh SECONDS [TARGET...]
# BUILD_DIR (default: build-fuzz in the repository), JOBS (make's jobs) and
# PARALLEL (targets fuzzed at a time, default 1) may be set.
set -euo pipefail

seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
fuzz_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$fuzz_dir")
build=${BUILD_DIR:-$repo/build-fuzz}
jobs=${JOBS:-2}
parallel=${PARALLEL:-1}
merge=${MERGE:-1}
targets=("$@")

if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  "$repo/scripts/install-deps.sh" clang libclang-rt-14-dev
fi
"$repo/scripts/install-deps.sh" zlib1g-dev libbrotli-dev pkg-config

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAWLER_FUZZ=ON \
  -DTRAWLER_TESTS=OFF >/dev/null
# Every target by default, as fuzz/CMakeLists.txt lists them.
if [ ${#targets[@]} -eq 0 ]; then
  read -r -a targets <"$build/fuzz/targets.txt"
fi
make -C "$build" -j"$jobs" "${targets[@]/%/_fuzzer}" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/trawler-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Runs one target's campaign in $scratch/<name>/ and leaves its table row in
# row.txt there; exit status 1 when the target failed.
fuzz_one() {
  local name=$1 work="$scratch/$1" seeds="$fuzz_dir/corpus/$1"
  mkdir -p "$work/corpus" "$work/artifacts" "$seeds"
  cp -r "$seeds/." "$work/corpus/" 2>/dev/null || true
  local before dict=() log="$work/log.txt" result=ok
  before=$(find "$seeds" -type f | wc -l)
  [ -f "$fuzz_dir/dicts/$name.dict" ] && dict=(-dict="$fuzz_dir/dicts/$name.dict")
  if ! "$build/fuzz/${name}_fuzzer" "$work/corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${dict[@]}" >"$log" 2>&1; then
    result=FAULT
  fi
  # Only a clean campaign feeds the seed corpus: the replay tests run every seed.
  if [ "$merge" = 1 ] && [ "$result" = ok ]; then
    "$build/fuzz/${name}_fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2048 "$seeds" "$work/corpus" \
      >"$work/merge.txt" 2>&1 || result=MERGE-FAILED
  fi
  local runs speed cov ft after
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  after=$(find "$seeds" -type f | wc -l)
  printf '%-14s %12s %8s %8s %8s %7s %7s %s\n' "$name" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" \
    "$before" "$after" "$result" >"$work/row.txt"
  for crash in "$work/artifacts"/*; do
    [ -e "$crash" ] || continue
    mkdir -p "$fuzz_dir/crashes/$name"
    cp "$crash" "$fuzz_dir/crashes/$name/"
    echo "  kept $(basename "$crash") in fuzz/crashes/$name/ (log: $log)" >>"$work/row.txt"
    grep -m5 -E 'ERROR|SUMMARY|fuzz property failed|runtime error|internal check' "$log" | sed 's/^/    /' \
      >>"$work/row.txt" || true
  done
  [ "$result" = ok ]
}

status=0
printf '%-14s %12s %8s %8s %8s %7s %7s %s\n' target executions exec/s cov ft seeds merged result
running=()
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  running+=("$!:$name")
  if [ ${#running[@]} -ge "$parallel" ]; then
    entry=${running[0]}
    running=("${running[@]:1}")
    wait "${entry%%:*}" || status=1
    cat "$scratch/${entry#*:}/row.txt"
  fi
done
for entry in "${running[@]}"; do
  wait "${entry%%:*}" || status=1
  cat "$scratch/${entry#*:}/row.txt"
done
exit $status

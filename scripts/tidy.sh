#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source file the
# build compiles (product, tests, fuzz targets, benchmarks), in parallel, and
# fails on any finding. Prints each finding once, as file:line:column relative
# to the repository.
#   scripts/tidy.sh [BUILD_DIR [PATH...]]
# BUILD_DIR: a configured build tree (by default build-test); PATHs, relative
# to the repository, limit the run to the files under them (http/fetch).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${BUILD_DIR:-$root/build-test}}" && pwd)
shift || true
files=("^$root/")
[ $# -eq 0 ] || files=("${@/#/^$root/}")

# Files whose findings are shown but fail nothing, for a rewrite under way:
# patterns relative to the repository. Empty when none is.
not_counted=()

command -v run-clang-tidy >/dev/null 2>&1 || "$root/scripts/install-deps.sh" clang-tidy
[ -f "$build/compile_commands.json" ] || {
  echo "tidy.sh: no compile_commands.json in $build (configure it with cmake first)" >&2
  exit 1
}

log=$(mktemp "${TMPDIR:-/tmp}/tidy.XXXXXX")
trap 'rm -f "$log"' EXIT
# Every file of this repository the build compiles, each once; the verdict is
# taken from the findings below, not from the exit status.
run-clang-tidy -quiet -j "$(nproc)" -p "$build" "${files[@]}" >"$log" 2>&1 || true

# Without colours; a header reached through the build tree's include links
# (include/http/http/x.h) is named by its folder.
findings=$(sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/[^:]+:[0-9]+:[0-9]+: (warning|error): ' |
  sed -E "s#^$build/include/[^/]+/##; s#^$root/##; s#,-warnings-as-errors\]\$#]#" | sort -u || true)
counted=()
shown=()
while IFS= read -r finding; do
  [ -n "$finding" ] || continue
  file=${finding%%:*}
  excused=
  for pattern in "${not_counted[@]}"; do
    # unquoted: a pattern; the compiler's errors always count
    if [[ $file == $pattern && $finding != *"[clang-diagnostic-"* ]]; then excused=1; fi
  done
  if [ -n "$excused" ]; then shown+=("$finding"); else counted+=("$finding"); fi
done <<<"$findings"

if [ ${#shown[@]} -gt 0 ]; then
  echo "tidy.sh: ${#shown[@]} findings in files being rewritten (not counted):"
  printf '  %s\n' "${shown[@]}"
fi
if [ ${#counted[@]} -gt 0 ]; then
  echo "tidy.sh: ${#counted[@]} findings:"
  printf '%s\n' "${counted[@]}"
  exit 1
fi
# A run that ends without findings but with a crash or an unparsed error still fails.
if grep -qE 'terminated by signal|Error while processing|Error reading configuration' "$log"; then
  grep -E 'terminated by signal|Error while processing|Error reading configuration' "$log" | sed -E "s#$root/##g" >&2
  exit 1
fi
if [ ${#shown[@]} -gt 0 ]; then echo "tidy.sh: no other findings"; else echo "tidy.sh: no findings"; fi

#!/usr/bin/env bash
# Runs check_layers.sh on small trees made here and compares its verdicts.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-layers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME STATUS EXPECTED-OUTPUT FILE:HEADER...
# Makes a tree whose FILE includes HEADER (on its second line) and whose build
# adds the folders in $built, runs the check on it, and compares status and output.
built="base urls config storage http html sitemap realmgen tests driver bench fuzz"
expect() {
  local name=$1 status=$2 expected=$3
  shift 3
  local tree="$scratch/$name"
  mkdir -p "$tree"
  printf 'add_subdirectory(%s)\n' $built >"$tree/CMakeLists.txt"
  for entry in "$@"; do
    local file=${entry%%:*} header=${entry#*:}
    mkdir -p "$tree/$(dirname "$file")"
    printf '// %s\n#include "%s"\n#include <string>\n' "$file" "$header" >>"$tree/$file"
  done
  local out got=0
  out=$("$check" "$tree") || got=$?
  if [ "$got" != "$status" ] || [ "$out" != "$expected" ]; then
    echo "FAIL $name: status $got (expected $status), output:"
    echo "$out"
    echo "expected:"
    echo "$expected"
    failures=$((failures + 1))
  fi
}

expect downward 0 "" \
  urls/url.cpp:base/text.h html/scan.h:storage/names.h html/scan.cpp:html/scan.h driver/main.cpp:sitemap/map.h \
  realmgen/keys.cpp:base/text.h realmgen/keys.cpp:keys.h tests/kit.cpp:driver/main.h fuzz/f.cpp:html/scan.h \
  urls/url.cpp:gtest/gtest.h
expect upward 1 "urls/url.cpp:2: includes config/settings.h, but urls may include only base urls" \
  urls/url.cpp:config/settings.h
expect every-upward-include 1 "storage/b.cpp:2: includes html/tags.h, but storage may include only base urls config storage
http/a.h:2: includes driver/run.h, but http may include only base urls storage archive http" \
  storage/b.cpp:html/tags.h http/a.h:driver/run.h base/c.cpp:base/d.h
expect test-kit-in-tests-only 1 "storage/probe.cpp:2: includes tests/process.h, but storage may include only base urls config storage" \
  storage/probe_test.cpp:tests/process.h storage/probe.cpp:tests/process.h
expect beside-the-layers 1 "realmgen/keys.cpp:2: includes urls/url.h, but realmgen may include only realmgen base" \
  realmgen/keys.cpp:urls/url.h realmgen/keys_test.cpp:tests/process.h
expect test-file-not-above 1 "base/a_test.cpp:2: includes driver/main.h, but base may include only base; its test files also tests" \
  base/a_test.cpp:driver/main.h
expect passes-over-config 1 "html/scan.h:2: includes config/settings.h, but html may include only base urls storage archive http html" \
  html/scan.h:config/settings.h driver/main.cpp:config/settings.h
expect exception 0 "" realmgen/realmgen_e2e_test.cpp:config/realms.h

built="base net" expect unknown-folder 1 \
  "CMakeLists.txt: the build adds net/, which has no place in the tables of $check" base/a.cpp:base/a.h

[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))

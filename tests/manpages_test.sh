#!/usr/bin/env bash
# The manual pages render without a single groff or man warning, name the
# project's version, and describe every keyword and switch of docs/reference.md.
#   manpages_test.sh SOURCE_DIR VERSION
# Exit status 77 (skipped) when man cannot be found.
set -uo pipefail
export MAN_DISABLE_SECCOMP=1  # man-db's sandbox fails in some containers
src=$1 version=$2
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed (scripts/test.sh installs man-db and groff-base): skipped"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for page in "$src/docs/Trawler.1" "$src/docs/realmgen.1"; do
  warnings=$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings:"$'\n'"$warnings"
  grep -q "^\.TH [A-Z]* 1 \"[^\"]*\" \"Trawler $version\"" "$page" || fail "$page: .TH does not name Trawler $version"
done

# Rendered wide so that no tag line wraps; a tag line is indented by 7 blanks.
rendered=$(MANWIDTH=200 man -E UTF-8 -l "$src/docs/Trawler.1" 2>/dev/null)
section() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$rendered"; }
configuration=$(section CONFIGURATION)
options=$(section OPTIONS)

# The keyword table: each row's first cell holds the keyword and its short form,
# as `LOCALPATH` (`LOP`); the page gives them as "LOCALPATH (LOP) ...".
table=$(sed -n '/^### Keywords/,/^Patterns are/p' "$src/docs/reference.md" | grep '^| `')
[ -n "$table" ] || fail "no keyword table found in docs/reference.md"
while IFS= read -r row; do
  cell=$(cut -d'|' -f2 <<<"$row")
  keyword=$(sed -n 's/^ *`\([^`]*\)`.*/\1/p' <<<"$cell")
  short=$(sed -n 's/.*(`\([^`]*\)`).*/\1/p' <<<"$cell")
  tag="$keyword"
  [ -z "$short" ] || tag="$keyword ($short)"
  grep -qE "^       $(sed 's/[][().*]/\\&/g' <<<"$tag")( |\$)" <<<"$configuration" ||
    fail "Trawler.1 CONFIGURATION has no entry \"$tag\""
done <<<"$table"

# Every switch of the command-line table.
switches=$(sed -n '/^## Command line/,/^## /p' "$src/docs/reference.md" | grep -o '^| `-[^|]*' | grep -o '`-[^`]*`' | tr -d '`')
[ -n "$switches" ] || fail "no switch found in the command-line table of docs/reference.md"
for switch in $switches; do
  grep -qE "^       (.*[ ,])?$switch(,|\$| )" <<<"$options" || fail "Trawler.1 OPTIONS has no entry for $switch"
done

[ "$failures" -eq 0 ] || exit 1
echo "manual pages: OK"

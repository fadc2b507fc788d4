#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own, and
# prints each such include as file:line with the rule it breaks.
#   scripts/check_layers.sh [ROOT]    (ROOT: the repository, by default this script's)
# The tables below are the whole rule set.
set -euo pipefail

# The layers, bottom first: a folder may include its own headers and those of
# every folder before it.
layers=(base urls config storage archive http html sitemap driver)
# Layers that pass over one below them: fetching and scanning take small option
# sets from the driver and never read the configuration.
declare -A passes_over=([http]="config" [html]="config")
# Folders beside the layers, each with what it may include besides itself.
declare -A beside=([realmgen]="base")
# Folders that may include anything.
free=(tests bench fuzz)
# Test files of a folder may also include these folders (the test kit).
test_files='*_test.cpp'
test_extra=(tests)
# Single exceptions, "file:header", each with its reason.
exceptions=(
  # realmgen's end-to-end tests read its lines back with Trawler's own REALM parser.
  realmgen/realmgen_e2e_test.cpp:config/realms.h
  realmgen/realmgen_pty_e2e_test.cpp:config/realms.h
)

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

declare -A known allowed rule
for f in "${layers[@]}" "${!beside[@]}" "${free[@]}"; do known[$f]=1; done
below=()
for f in "${layers[@]}"; do
  below+=("$f")
  may=" ${below[*]} "
  for skipped in ${passes_over[$f]:-}; do may=${may/ $skipped / }; done
  allowed[$f]=$may
  rule[$f]="$f may include only$(echo "$may" | sed 's/ *$//')"
done
for f in "${!beside[@]}"; do
  allowed[$f]=" $f ${beside[$f]} "
  rule[$f]="$f may include only $f ${beside[$f]}"
done

failed=0

# Every folder the build adds must have its place in the tables.
while read -r folder; do
  if [ -z "${known[$folder]:-}" ]; then
    echo "CMakeLists.txt: the build adds $folder/, which has no place in the tables of $0"
    failed=1
  fi
done < <(sed -n 's/^[[:space:]]*add_subdirectory([[:space:]]*\([A-Za-z0-9_-]*\).*/\1/p' CMakeLists.txt)

for folder in "${layers[@]}" "${!beside[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' file; do
    may="${allowed[$folder]}"
    how="${rule[$folder]}"
    if [[ $(basename "$file") == $test_files ]]; then  # unquoted: a pattern
      may+="${test_extra[*]} "
      how+="; its test files also ${test_extra[*]}"
    fi
    while IFS=: read -r line header; do
      top=${header%%/*}
      [ "$top" != "$header" ] || continue  # a name beside the file
      [ -n "${known[$top]:-}" ] || continue  # not a folder of ours
      [[ $may == *" $top "* ]] && continue
      [[ " ${exceptions[*]} " == *" $file:$header "* ]] && continue
      echo "$file:$line: includes $header, but $how"
      failed=1
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
      sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
done

exit $failed

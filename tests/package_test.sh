#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh (a Release tree in
# BUILD_DIR, reused by later runs), unpacks it into a scratch root and checks
# that what it installs works: its control fields, its files, both programs,
# a grab of the bundled demo site served by nginx on loopback, and the
# compressed manual pages.
#   package_test.sh SOURCE_DIR BUILD_DIR VERSION
# Exit status 77 (skipped) without dpkg-deb.
set -uo pipefail
export MAN_DISABLE_SECCOMP=1  # man-db's sandbox fails in some containers
src=$1 build=$2 version=$3
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "dpkg-deb is not installed: skipped"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trawler-package-XXXXXX")
chmod 755 "$scratch"  # nginx may run as another user and must read the docroot
cleanup() {
  "$src/scripts/serve-demo.sh" stop "$scratch/nginx"
  rm -rf "$scratch"
}
trap cleanup EXIT

# Lowered priority: the build shares the machine with the timed tests.
if ! nice -n 10 env BUILD_DIR="$build" "$src/scripts/package.sh" >"$scratch/package.log" 2>&1; then
  cat "$scratch/package.log"
  echo "FAIL: scripts/package.sh"
  exit 1
fi
deb=$(tail -n 1 "$scratch/package.log")
[ "$(basename "$deb")" = "trawler_${version}_$(dpkg --print-architecture).deb" ] || fail "package file name: $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = trawler ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
for library in libssl3 zlib1g libbrotli1; do
  grep -qE "(^|, )$library( |,|\$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

root=$scratch/root
dpkg -x "$deb" "$root" || fail "dpkg -x $deb"
doc=$root/usr/share/doc/trawler
for file in usr/bin/Trawler usr/bin/realmgen usr/share/man/man1/Trawler.1.gz usr/share/man/man1/realmgen.1.gz \
  usr/share/doc/trawler/README.md usr/share/doc/trawler/docs/reference.md usr/share/doc/trawler/examples/demo.trw \
  usr/share/doc/trawler/examples/demo-site/index.html; do
  [ -f "$root/$file" ] || fail "the package has no $file"
done

# Without arguments each program says how it is used and ends with status 1.
usage=$("$root/usr/bin/Trawler" 2>&1)
status=$?
[ $status -eq 1 ] || fail "Trawler without arguments: status $status"
grep -q '^Usage: Trawler <config> \[switches\]' <<<"$usage" || fail "Trawler without arguments printed: $usage"
usage=$("$root/usr/bin/realmgen" 2>&1 </dev/null)
status=$?
[ $status -eq 1 ] || fail "realmgen without arguments: status $status"
grep -q 'You must specify a filename.' <<<"$usage" || fail "realmgen without arguments printed: $usage"

# The installed demo configuration grabs the installed demo site, whole.
if [ -x /usr/sbin/nginx ]; then
  port=
  for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 40000))
    if "$src/scripts/serve-demo.sh" start "$doc/examples/demo-site" "$candidate" "$scratch/nginx" 2>/dev/null; then
      port=$candidate
      break
    fi
  done
  if [ -z "$port" ]; then
    fail "nginx did not start: $(cat "$scratch/nginx/error.log" 2>/dev/null)"
  else
    mkdir "$scratch/grab"
    sed "s|http://127.0.0.1:8088|http://127.0.0.1:$port|" "$doc/examples/demo.trw" >"$scratch/grab/demo.trw"
    (cd "$scratch/grab" && timeout 120 "$root/usr/bin/Trawler" demo.trw -i >console.txt 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "the grab ended with status $status: $(cat "$scratch/grab/console.txt")"
    # What demo.trw reaches: no stylesheet and no srcset image without MODERN.
    expected=$(printf './%s\n' about.html guide/index.html guide/lighthouse.html guide/piers.html img/boat.gif \
      img/sea.gif index.html tides.txt)
    stored=$(cd "$scratch/grab/demo-copy/127.0.0.1" 2>/dev/null && find . -type f | sort)
    [ "$stored" = "$expected" ] || fail "the grab stored"$'\n'"$stored"$'\n'"instead of"$'\n'"$expected"
    [ -s "$scratch/grab/demo-copy/Meta.Dat" ] || fail "the grab left no Meta.Dat"
  fi
else
  echo "nginx is not installed (scripts/test.sh installs nginx-light): the grab is left out"
fi

for page in Trawler realmgen; do
  text=$(man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" 2>"$scratch/man.err")
  grep -q "^NAME" <<<"$text" && [ ! -s "$scratch/man.err" ] ||
    fail "$page.1.gz renders as:"$'\n'"$(cat "$scratch/man.err")"$'\n'"$text"
done

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb"): OK"

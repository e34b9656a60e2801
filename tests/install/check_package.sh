#!/usr/bin/env bash
# Makes the Debian package of a build into a scratch folder and checks what apt would see: its
# name, version and section, its libraries declared as dependencies (none bundled), and the
# same files as "cmake --install" below /usr, the launcher starting /usr/bin/Twinfold.
#
#   check_package.sh CPACK BUILD_FOLDER VERSION
set -euo pipefail

cpack_command=$1
build=$2
version=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

(cd "$build" && "$cpack_command" --config CPackConfig.cmake -G DEB -B "$scratch") >"$scratch/log" ||
  { cat "$scratch/log" >&2; exit 1; }
package=$scratch/twinfold_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$package" ]; then
  cat "$scratch/log" >&2
  echo "FAIL: no $package" >&2
  exit 1
fi

field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = twinfold ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "section '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
depends=$(field Depends)
for library in libqt6widgets6 libqt6network6 libqt6dbus6 libsmbclient libsodium23 libpugixml1v5; do
  grep -q -E "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends does not name $library: $depends"
done

# Nothing but the programs, the guide, the launcher and the icons; no library of its own.
contents=$(dpkg-deb --contents "$package" | awk '{ print $NF }' | grep -v '/$')
expected="./usr/bin/Twinfold
./usr/bin/Update
./usr/bin/twinfold-cli
./usr/share/applications/twinfold.desktop
./usr/share/twinfold/help/guide.css
./usr/share/twinfold/help/index.html"
for size in 16 24 32 48 64 128 256; do
  expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/twinfold.png"
done
if [ "$(sort <<<"$contents")" != "$(sort <<<"$expected")" ]; then
  fail "the package holds other files than expected:
$(diff <(sort <<<"$expected") <(sort <<<"$contents") || true)"
fi

mkdir "$scratch/tree"
dpkg-deb --extract "$package" "$scratch/tree"
desktop=$scratch/tree/usr/share/applications/twinfold.desktop
desktop-file-validate "$desktop" || fail "the packaged launcher does not validate"
grep -q -x 'Exec=/usr/bin/Twinfold' "$desktop" || fail "the packaged launcher does not start /usr/bin/Twinfold"
"$scratch/tree/usr/bin/twinfold-cli" --help >/dev/null || fail "the packaged twinfold-cli does not run"

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) in the package" >&2
  exit 1
fi
echo "package $(basename "$package") complete"

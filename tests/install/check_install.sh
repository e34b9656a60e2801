#!/usr/bin/env bash
# Installs a build into a fresh prefix, as a user does with "cmake --install", and checks that
# everything a desktop and a shell need is in its place there and works from there.
#
#   check_install.sh CMAKE BUILD_FOLDER
set -euo pipefail

cmake_command=$1
build=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A prefix with a blank and a percent sign: the launcher must still start the program there.
prefix="$scratch/odd 100% prefix"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cmake_command" --install "$build" --prefix "$prefix" >/dev/null

# The programs, in one bin folder: the updater and the main program find each other there.
for program in Twinfold Update twinfold-cli; do
  path=$prefix/bin/$program
  if [ ! -f "$path" ] || [ -L "$path" ] || [ ! -x "$path" ]; then
    fail "$path is not an executable file"
  fi
done

# The guide, the same as the copy the build puts beside the programs.
for file in index.html guide.css; do
  installed=$prefix/share/twinfold/help/$file
  if [ ! -f "$installed" ]; then
    fail "$installed is missing"
  elif ! cmp -s "$installed" "$build/help/$file"; then
    fail "$installed differs from $build/help/$file"
  fi
done

# The launcher: valid, starting the installed program by its full path (quoted, a literal %
# doubled), with an icon of the theme.
desktop=$prefix/share/applications/twinfold.desktop
if [ ! -f "$desktop" ]; then
  fail "$desktop is missing"
else
  desktop-file-validate "$desktop" || fail "$desktop does not validate"
  exec_line=$(grep -m1 '^Exec=' "$desktop" || true)
  expected="Exec=\"${prefix//%/%%}/bin/Twinfold\""
  [ "$exec_line" = "$expected" ] || fail "$desktop has '$exec_line', not '$expected'"
  icon_line=$(grep -m1 '^Icon=' "$desktop" || true)
  [ "$icon_line" = "Icon=twinfold" ] || fail "$desktop shows '$icon_line', not the twinfold icon"
fi

# The icon in the hicolor theme: a PNG of exactly its folder's size in every size a desktop
# asks for first.
png_number() {  # the big-endian 32-bit number at a byte offset of a file
  od -An -tu1 -j"$2" -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'
}
for size in 16 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/twinfold.png
  if [ ! -f "$icon" ]; then
    fail "$icon is missing"
    continue
  fi
  signature=$(od -An -tx1 -N8 "$icon" | tr -d ' \n')
  if [ "$signature" != "89504e470d0a1a0a" ]; then
    fail "$icon is not a PNG file"
    continue
  fi
  width=$(png_number "$icon" 16)
  height=$(png_number "$icon" 20)
  [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
    fail "$icon is ${width}x${height}, not ${size}x${size}"
done

# Nothing lands outside the two folders a desktop program owns below its prefix.
stray=$(find "$prefix" -mindepth 1 -maxdepth 1 ! -name bin ! -name share)
[ -z "$stray" ] || fail "installed outside bin and share: $stray"
stray=$(find "$prefix/share" -mindepth 1 -maxdepth 1 ! -name twinfold ! -name applications \
          ! -name icons)
[ -z "$stray" ] || fail "installed elsewhere in share: $stray"

# The headless program runs from the prefix.
if ! help_text=$("$prefix/bin/twinfold-cli" --help); then
  fail "$prefix/bin/twinfold-cli --help failed"
fi
for command in analyze sync jobs run schedule; do
  grep -q "twinfold-cli $command" <<<"$help_text" ||
    fail "twinfold-cli --help does not name the command $command"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) in the installed tree" >&2
  exit 1
fi
echo "installed tree complete"

#!/usr/bin/env bash
# Checks the guide's pages work offline and alone: every link and picture names a file of the
# guide that exists (and an anchor that is there), nothing is fetched from elsewhere and no page
# runs a script.
#
#   check_help_links.sh HELP_FOLDER
set -euo pipefail

folder=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The values of the href and src attributes of a page, one a line.
references() {
  grep -o -E '(href|src)[[:space:]]*=[[:space:]]*("[^"]*"|'"'"'[^'"'"']*'"'"')' "$1" |
    sed -E 's/^[^=]*=[[:space:]]*.//; s/.$//'
}

has_anchor() {  # page, anchor
  grep -q -E "(id|name)=\"$2\"" "$1"
}

shopt -s nullglob
pages=("$folder"/*.html)
[ ${#pages[@]} -gt 0 ] || fail "no page in $folder"
[ -f "$folder/index.html" ] || fail "$folder/index.html is missing"

for page in "${pages[@]}"; do
  if grep -q -i '<script' "$page"; then
    fail "$page holds a script"
  fi
  if grep -q -i -E 'url\([^)]*://|@import' "$page" "$folder"/*.css; then
    fail "a page or style sheet of $folder loads something from elsewhere"
  fi
  while IFS= read -r reference; do
    case $reference in
      "")
        fail "$page: an empty link"
        continue
        ;;
      *://* | //* | mailto:* | javascript:* | data:*)
        fail "$page: '$reference' is not a file of the guide"
        continue
        ;;
    esac
    target=${reference%%#*}
    anchor=""
    [ "$target" = "$reference" ] || anchor=${reference#*#}
    if [ -z "$target" ]; then
      target_path=$page
    else
      target_path=$(dirname "$page")/$target
    fi
    if [ ! -f "$target_path" ]; then
      fail "$page: '$reference' names no file"
    elif [ -n "$anchor" ] && ! has_anchor "$target_path" "$anchor"; then
      fail "$page: '$reference' names no anchor of $target_path"
    fi
  done < <(references "$page")
done

if [ "$failures" -ne 0 ]; then
  echo "$failures broken link(s) in the guide" >&2
  exit 1
fi
echo "every link of the guide resolves"

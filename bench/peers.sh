#!/usr/bin/env bash
# The peer comparison: twinfold-cli beside rsync, unison, cp and find on generated trees.
# Every figure is the median of 5 whole-process runs (wall time and peak memory from
# /usr/bin/time), with the ratio to the fastest peer. Warm cache: each tree is read once
# before it is measured.
#
#   bench/peers.sh [BUILD_DIR]        (default: build)
#
# TWINFOLD_BENCH_ONLY=analysis runs the analysis group alone. TWINFOLD_BENCH_BASELINE=CLI adds
# the analysis by another build of twinfold-cli (an earlier commit) to that group, measured in
# the same run.
# Trees live under $TWINFOLD_BENCH_DIR (default /tmp/twinfold-bench) and are kept between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/twinfold-cli"
trees="$build/bench/bench_trees"
runs=${TWINFOLD_BENCH_RUNS:-5}
for tool in "$cli" "$trees" /usr/bin/time rsync unison cp find; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing (build first; install-deps.sh)" >&2; exit 2; }
done
bench_root=${TWINFOLD_BENCH_DIR:-/tmp/twinfold-bench}
work="$bench_root/peers-work"
mkdir -p "$work"
export TWINFOLD_HOME="$work/home"

# measure LABEL PREPARE COMMAND...: PREPARE runs untimed before each run.
declare -a rows=()
measure() {
  local label=$1 prepare=$2; shift 2
  local times=() mems=()
  for _ in $(seq "$runs"); do
    eval "$prepare"
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
      local status=$?
      # twinfold-cli and rsync report differences with a nonzero status only on failure.
      if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
        echo "peers.sh: $label failed ($status):" >&2; cat "$work/stderr" >&2; exit 1
      fi
    }
    read -r t m < <(tail -n 1 "$work/time")
    times+=("$t"); mems+=("$m")
  done
  local t m
  t=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
  m=$(printf '%s\n' "${mems[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
  rows+=("$label|$t|$m")
  printf '  %-44s %8.2f s %9.1f MiB\n' "$label" "$t" "$(echo "$m / 1024" | bc -l)" >&2
}

# Prints the rows of one group with the ratio of each to the fastest peer (non-twinfold row).
table() {
  local title=$1
  local best
  best=$(printf '%s\n' "${rows[@]}" | grep -v '^twinfold' | cut -d'|' -f2 | sort -g | head -n 1)
  echo
  echo "### $title"
  echo
  echo "| run | wall time (s) | peak memory (MiB) | time / fastest peer |"
  echo "|---|---:|---:|---:|"
  for row in "${rows[@]}"; do
    IFS='|' read -r label t m <<<"$row"
    printf '| %s | %.2f | %.1f | %.2f |\n' "$label" "$t" "$(echo "$m / 1024" | bc -l)" \
      "$(echo "$t / $best" | bc -l)"
  done
  rows=()
}

echo "Generating trees (kept for later runs)..." >&2
mapfile -t pair < <("$trees" pair peers-100k 1000 100 10)
left=${pair[0]} right=${pair[1]}
# A copy of the left tree that is in step with it: a sync that analyses and finds nothing to do.
instep="$bench_root/peers-100k-instep"
if [ ! -e "$instep.done" ]; then
  rm -rf "$instep" && cp -a "$left" "$instep" && touch "$instep.done"
fi
only=${TWINFOLD_BENCH_ONLY:-}
if [ -z "$only" ]; then
  small=$("$trees" tree peers-20k-4k 200 100 4096)
  big="$bench_root/peers-1g/file.bin"
  if [ ! -s "$big" ]; then
    mkdir -p "$(dirname "$big")"
    head -c $((1024 * 1024 * 1024)) /dev/urandom >"$big.part" && mv "$big.part" "$big"
  fi
  cat "$big" >/dev/null
  find "$small" >/dev/null
fi
find "$left" "$right" "$instep" >/dev/null

echo "Analysis: 100 000 files in 1 000 folders, 10 % newer on the right" >&2
measure "twinfold-cli analyze" ":" "$cli" analyze "$left" "$right"
if [ -n "${TWINFOLD_BENCH_BASELINE:-}" ]; then
  measure "twinfold-cli analyze (baseline build)" ":" "$TWINFOLD_BENCH_BASELINE" analyze "$left" "$right"
fi
# Analysis, rows and plan of a sync with nothing to copy.
measure "twinfold-cli sync, trees in step" ":" "$cli" sync "$left" "$instep"
measure "rsync -a --dry-run --delete" ":" rsync -a --dry-run --delete "$left/" "$right/"
measure "unison -batch (fresh archive)" 'rm -rf "$work/unison"; mkdir -p "$work/unison"' \
  env UNISON="$work/unison" unison "$left" "$right" -batch -silent -times=false -perms 0
measure "find LEFT RIGHT -printf" ":" find "$left" "$right" -printf '%T@ %s\n'
table "Analysis: 100 000 files in 1 000 folders, 10 % changed"
[ "$only" = analysis ] && exit 0

target="$work/target"
# The same run with an earlier build, when TWINFOLD_BENCH_BASELINE names its twinfold-cli.
baseline_sync() {
  if [ -n "${TWINFOLD_BENCH_BASELINE:-}" ]; then
    measure "twinfold-cli sync (baseline build)" "$1" "$TWINFOLD_BENCH_BASELINE" sync "$2" "$3"
  fi
}
fresh='rm -rf "$target"; mkdir -p "$target"; sync'
echo "Copy: 20 000 files of 4 KiB into an empty folder" >&2
measure "twinfold-cli sync" "$fresh" "$cli" sync "$small" "$target"
baseline_sync "$fresh" "$small" "$target"
measure "rsync -a" "$fresh" rsync -a "$small/" "$target/"
measure "cp -a" "$fresh" cp -a "$small/." "$target/"
# twinfold-cli flushes every file to the disk before it takes the target's name; these two
# do the same amount of durable work.
measure "rsync -a --fsync" "$fresh" rsync -a --fsync "$small/" "$target/"
measure "cp -a, then sync" "$fresh" sh -c 'cp -a "$0/." "$1/" && sync' "$small" "$target"
table "Copy: 20 000 files of 4 KiB, all left only"

# The daily run: a full right folder in which every tenth file is older than the left one.
stale='rm -rf "$target"; mkdir -p "$target"; cp -a "$small/." "$target/";
  find "$target" -name "*0.dat" -exec touch -d "2001-01-01 00:00" {} +; sync'
echo "Update: 2 000 of 20 000 files of 4 KiB newer on the left, right folder full" >&2
measure "twinfold-cli sync" "$stale" "$cli" sync "$small" "$target"
baseline_sync "$stale" "$small" "$target"
measure "rsync -a" "$stale" rsync -a "$small/" "$target/"
measure "rsync -a --fsync" "$stale" rsync -a --fsync "$small/" "$target/"
table "Update: 2 000 of 20 000 files of 4 KiB newer on the left"

echo "Copy: one file of 1 GiB" >&2
measure "twinfold-cli sync" "$fresh" "$cli" sync "$(dirname "$big")" "$target"
baseline_sync "$fresh" "$(dirname "$big")" "$target"
measure "cp" "$fresh" cp "$big" "$target/file.bin"
measure "rsync -a" "$fresh" rsync -a "$(dirname "$big")/" "$target/"
measure "rsync -a --fsync" "$fresh" rsync -a --fsync "$(dirname "$big")/" "$target/"
measure "cp, then sync" "$fresh" sh -c 'cp "$0" "$1/file.bin" && sync' "$big" "$target"
table "Copy: one file of 1 GiB"
rm -rf "$target"

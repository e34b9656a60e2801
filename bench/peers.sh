#!/usr/bin/env bash
# The peer comparison: twinfold-cli beside rsync, unison, cp and find on generated trees.
# Every figure is the median of 5 whole-process runs (wall time and peak memory from
# /usr/bin/time), with the ratio to the fastest peer. Warm cache: each tree is read once
# before it is measured.
#
#   bench/peers.sh [BUILD_DIR]        (default: build)
#
# TWINFOLD_BENCH_ONLY=analysis runs the analysis group alone; =copy the local copy groups;
# =share the share groups (a Samba server of its own on loopback, as the tests start one;
# needs root, smbd and smbclient). TWINFOLD_BENCH_SHARE_FOLDERS (default 200, of 100 files
# each) scales the small-file share rows down on a slow machine. TWINFOLD_BENCH_BASELINE=CLI adds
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
only=${TWINFOLD_BENCH_ONLY:-}
if [ -z "$only" ] || [ "$only" = analysis ]; then
  mapfile -t pair < <("$trees" pair peers-100k 1000 100 10)
  left=${pair[0]} right=${pair[1]}
  # A copy of the left tree that is in step with it: a sync that analyses and finds nothing
  # to do.
  instep="$bench_root/peers-100k-instep"
  if [ ! -e "$instep.done" ]; then
    rm -rf "$instep" && cp -a "$left" "$instep" && touch "$instep.done"
  fi
  find "$left" "$right" "$instep" >/dev/null
fi
if [ "$only" != analysis ]; then
  small=$("$trees" tree peers-20k-4k 200 100 4096)
  big="$bench_root/peers-1g/file.bin"
  if [ ! -s "$big" ]; then
    mkdir -p "$(dirname "$big")"
    head -c $((1024 * 1024 * 1024)) /dev/urandom >"$big.part" && mv "$big.part" "$big"
  fi
  cat "$big" >/dev/null
  find "$small" >/dev/null
fi

if [ -z "$only" ] || [ "$only" = analysis ]; then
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
fi
[ "$only" = analysis ] && exit 0

target="$work/target"
# The same run with an earlier build, when TWINFOLD_BENCH_BASELINE names its twinfold-cli.
baseline_sync() {
  if [ -n "${TWINFOLD_BENCH_BASELINE:-}" ]; then
    measure "twinfold-cli sync (baseline build)" "$1" "$TWINFOLD_BENCH_BASELINE" sync "$2" "$3"
  fi
}
fresh='rm -rf "$target"; mkdir -p "$target"; sync'
if [ -z "$only" ] || [ "$only" = copy ]; then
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

# Another process keeps one of the cores busy.
echo "Copy: 20 000 files of 4 KiB beside a busy core" >&2
yes >/dev/null &
busy=$!
trap 'kill "$busy" 2>/dev/null' EXIT
measure "twinfold-cli sync, one core busy" "$fresh" "$cli" sync "$small" "$target"
baseline_sync "$fresh" "$small" "$target"
measure "cp -a, then sync, one core busy" "$fresh" sh -c 'cp -a "$0/." "$1/" && sync' "$small" "$target"
measure "rsync -a, one core busy" "$fresh" rsync -a "$small/" "$target/"
kill "$busy"; wait "$busy" 2>/dev/null || true
trap - EXIT
table "Copy: 20 000 files of 4 KiB beside yes >/dev/null"

# Another program's 2 GiB of unwritten data on the same file system: a run that flushes the
# whole file system waits for it.
few=$("$trees" tree peers-2k-4k 20 100 4096)
find "$few" >/dev/null
load="$work/unwritten-load"
loaded="$fresh"'; rm -f "$load"; dd if=/dev/zero of="$load" bs=1M count=2048 status=none'
echo "Copy: 2 000 files of 4 KiB, quiet and beside 2 GiB of unwritten data" >&2
measure "twinfold-cli sync" "$fresh" "$cli" sync "$few" "$target"
baseline_sync "$fresh" "$few" "$target"
measure "rsync -a --fsync" "$fresh" rsync -a --fsync "$few/" "$target/"
measure "cp -a, then sync" "$fresh" sh -c 'cp -a "$0/." "$1/" && sync' "$few" "$target"
measure "twinfold-cli sync, 2 GiB pending" "$loaded" "$cli" sync "$few" "$target"
baseline_sync "$loaded" "$few" "$target"
measure "rsync -a --fsync, 2 GiB pending" "$loaded" rsync -a --fsync "$few/" "$target/"
rm -f "$load"
table "Copy: 2 000 files of 4 KiB, with and without another program's 2 GiB unwritten"

# Large files: copying and flushing overlap. 40 x 50 MiB by default (the issue's 200 x 50 MiB
# with TWINFOLD_BENCH_LARGE_FILES=200).
large_files=${TWINFOLD_BENCH_LARGE_FILES:-40}
large=$("$trees" tree "peers-${large_files}x50m" 1 "$large_files" $((50 * 1024 * 1024)))
cat "$large"/*/* >/dev/null 2>&1 || cat "$large"/* >/dev/null 2>&1 || true
echo "Copy: $large_files files of 50 MiB" >&2
measure "twinfold-cli sync" "$fresh" "$cli" sync "$large" "$target"
baseline_sync "$fresh" "$large" "$target"
measure "cp -a, then sync" "$fresh" sh -c 'cp -a "$0/." "$1/" && sync' "$large" "$target"
measure "rsync -a --fsync" "$fresh" rsync -a --fsync "$large/" "$target/"
table "Copy: $large_files files of 50 MiB"
rm -rf "$target"
fi

[ -n "$only" ] && [ "$only" != share ] && exit 0
for tool in smbd smbclient; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing; no share rows" >&2; exit 0; }
done
# A Samba server of our own on a free loopback port, guests mapped onto nobody, as the
# tests run it.
samba="$work/samba"
rm -rf "$samba"
mkdir -p "$samba"/{private,state,lock,pid,cache,log,share}
chmod 0777 "$samba/share"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$samba/smb.conf" <<CONF
[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  map to guest = Bad User
  guest account = nobody
  passdb backend = tdbsam:$samba/private/passdb.tdb
  private dir = $samba/private
  state directory = $samba/state
  lock directory = $samba/lock
  pid directory = $samba/pid
  cache directory = $samba/cache
  ncalrpc dir = $samba/state/ncalrpc
  log file = $samba/log/smbd.log
  log level = 0
  usershare path =
  load printers = no
  printcap name = /dev/null
[share]
  path = $samba/share
  read only = no
  guest ok = yes
CONF
setsid smbd --foreground --no-process-group -s "$samba/smb.conf" </dev/null >"$samba/log/out" 2>&1 &
smbd_pid=$!
trap 'status=$?; kill -- -"$smbd_pid" 2>/dev/null || kill "$smbd_pid" 2>/dev/null
  wait "$smbd_pid" 2>/dev/null; exit "$status"' EXIT
for _ in $(seq 100); do
  (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
export TWINFOLD_SMB_PORT=$port
# Guest logons: a credentials file of the user running this would be used instead.
export XDG_CONFIG_HOME="$work/config"
share_target="$samba/share/target"
unc='\\127.0.0.1\share\target'
smb=(smbclient //127.0.0.1/share -p "$port" -N -m SMB3 -D target)
share_fresh='rm -rf "$share_target"; mkdir -p "$share_target"; chmod 0777 "$share_target"; sync'

share_folders=${TWINFOLD_BENCH_SHARE_FOLDERS:-200}
share_small=$("$trees" tree "peers-${share_folders}x100-4k" "$share_folders" 100 4096)
find "$share_small" >/dev/null
share_count=$((share_folders * 100))
echo "Share: $share_count files of 4 KiB onto a share" >&2
measure "twinfold-cli sync" "$share_fresh" "$cli" sync "$share_small" "$unc"
baseline_sync "$share_fresh" "$share_small" "$unc"
measure "smbclient prompt; recurse; mput *" "$share_fresh" \
  "${smb[@]}" -c "prompt; recurse; lcd $share_small; mput *"
table "Share: $share_count files of 4 KiB onto an empty share folder"

# The daily run onto a share: every tenth file older on the share than on the left.
share_stale='rm -rf "$share_target"; mkdir -p "$share_target"; cp -a "$share_small/." "$share_target/";
  find "$share_target" -name "*0.dat" -exec touch -d "2001-01-01 00:00" {} +;
  chmod -R a+rwX "$share_target"; sync'
changed="$work/share-changed.cmd"
(cd "$share_small" && find . -name '*0.dat' | sed 's|^\./||' | while read -r f; do
  printf 'put "%s" "%s"\n' "$share_small/$f" "$(printf '%s' "$f" | tr / '\\')"; done) >"$changed"
echo "Share: update of $((share_count / 10)) of $share_count files" >&2
measure "twinfold-cli sync" "$share_stale" "$cli" sync "$share_small" "$unc"
baseline_sync "$share_stale" "$share_small" "$unc"
# Too many commands for one argument: smbclient reads them from its input.
measure "smbclient put of the changed files" "$share_stale" \
  sh -c 'exec "$@" <"$0"' "$changed" "${smb[@]}"
table "Share: update of $((share_count / 10)) of $share_count files of 4 KiB"

echo "Share: one file of 1 GiB" >&2
measure "twinfold-cli sync" "$share_fresh" "$cli" sync "$(dirname "$big")" "$unc"
baseline_sync "$share_fresh" "$(dirname "$big")" "$unc"
measure "smbclient put" "$share_fresh" "${smb[@]}" -c "put $big file.bin"
table "Share: one file of 1 GiB"
rm -rf "$share_target"

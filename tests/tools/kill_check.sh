#!/bin/bash
# Fault injection: `lexdb check` is killed with SIGKILL at a random moment of a full rebuild of
# the header files, a dictionary build, a script run and an archive merge; then the check runs
# again, and the folder must end as an uninterrupted check leaves it: every document found
# (`lexdb dump HT`), the same words linking the same documents (`lexdb words`/`lexdb links`),
# the same link index, register, themes and dates, every dictionary table and index readable,
# after a dictionary build the five dictionary tables byte for byte as an uninterrupted build
# writes them, and each pending update applied exactly once (two scripts set different states
# on the same documents, so a script run twice shows).
#
#   kill_check.sh BUILD_DIR            LEX_KILL_TRIALS trials per kind (default 2, as in CI)
#   LEX_KILL_TRIALS=50 kill_check.sh BUILD_DIR      the full run, by hand
#   LEX_KILL_DOCUMENTS=N               size of the generated folder (default 400)
#
# Prints one line per kind: trials, how many were killed before the check ended, failures.
# Exit status 0 when no trial lost or changed anything.
set -u
build=${1:?usage: kill_check.sh BUILD_DIR}
lexdb="$build/tools/lexdb"
lexgen="$build/tools/lexgen"
trials=${LEX_KILL_TRIALS:-2}
documents=${LEX_KILL_DOCUMENTS:-400}
work=$(mktemp -d "${TMPDIR:-/tmp}/lexkill.XXXXXX")
trap 'rm -rf "$work"' EXIT
host="$work/host"
mkdir -p "$host"
RANDOM=${LEX_KILL_SEED:-$$}

# Exit 4 (loaded, an update step failed) is a finished check too: the second script of the
# script kind sets states on documents the first one deleted, and says so.
check() {
  "$lexdb" check "$1" --host-folder "$host" 2>>"$work/check.log"
  local status=$?
  [ $status -eq 0 ] || [ $status -eq 4 ]
}

# Everything a later start reads, as text that does not depend on the order of appends.
snapshot() {
  local d=$1
  "$lexdb" dump "$d" HT
  "$lexdb" dump "$d" FQT
  "$lexdb" dump "$d" FIT | cut -f1 | sort
  "$lexdb" dump "$d" LDX | sort
  "$lexdb" dump "$d" DBFT | cut -f2,3 | sort
  for stage in title text; do
    "$lexdb" words "$d" $stage '' | cut -f2 | sort
    for w in $words; do
      echo "$stage $w:"
      "$lexdb" links "$d" $stage "$w"
    done
  done
  for f in vltdlex.hdb vltdlex.hdl vltdlex.wdb vltdlex.wdl vltdlex.wdc; do
    "$lexdb" dbf "$d/$f" >/dev/null 2>&1 || echo "unreadable $f"
  done
  for f in vltdhdb.cdx vltdhdl.cdx vltdwdb.cdx vltdwdl.cdx; do
    "$lexdb" cdx "$d/$f" >/dev/null 2>&1 || echo "unreadable $f"
  done
}

# The five dictionary tables, byte for byte: a build resumed after a kill writes every record
# once and hands out the same codes as a build never stopped.
same_tables() {
  local f ok=0
  for f in vltdlex.hdb vltdlex.hdl vltdlex.wdb vltdlex.wdl vltdlex.wdc; do
    cmp -s "$1/$f" "$2/$f" || { echo "  $f differs: $(cmp "$1/$f" "$2/$f" 2>&1 | head -1)"; ok=1; }
  done
  return $ok
}

# The folder before the interrupted step, per kind.
prepare() {
  local kind=$1 d=$2
  rm -rf "$d"
  "$lexgen" "$d" --documents "$documents" --archives 3 --seed 11 2>/dev/null || return 1
  [ "$kind" = dictionary ] && return 0  # the first check builds headers and dictionary
  check "$d" || return 1
  case $kind in
    rebuild) rm -f "$d/vltdlex.cdm" ;;  # a lookup file missing: every header file is rebuilt
    script)
      "$lexgen" "$d" --add-script A.CDS --delete $((documents / 8)) --set-state $((documents / 8)) --seed 5 2>/dev/null
      "$lexgen" "$d" --add-script B.CDS --set-state $((documents / 4)) --seed 5 2>/dev/null ;;
    merge) "$lexgen" "$d" --add-archive $((documents / 2)) --seed 9 2>/dev/null ;;
  esac
}

failures=0
for kind in rebuild dictionary script merge; do
  prepare $kind "$work/pristine" || { echo "$kind: the folder could not be prepared"; exit 1; }
  cp -a "$work/pristine" "$work/reference"
  start=$(date +%s%N)
  check "$work/reference" || { echo "$kind: the uninterrupted check failed"; exit 1; }
  duration=$((($(date +%s%N) - start) / 1000))  # microseconds
  # A few words of the finished dictionary whose documents are compared.
  words=$("$lexdb" words "$work/reference" text '' | awk 'NR % 97 == 5 {print $2}' | head -8 | tr '\n' ' ')
  expected=$(snapshot "$work/reference")
  killed=0 failed=0
  for ((t = 1; t <= trials; t++)); do
    rm -rf "$work/trial"
    cp -a "$work/pristine" "$work/trial"
    delay=$(((RANDOM * 32768 + RANDOM) % (duration > 0 ? duration : 1)))
    "$lexdb" check "$work/trial" --host-folder "$host" 2>/dev/null &
    pid=$!
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    if kill -KILL $pid 2>/dev/null; then killed=$((killed + 1)); fi
    wait $pid 2>/dev/null
    if ! check "$work/trial"; then
      echo "$kind trial $t (killed after ${delay}us): the next check failed"
      failed=$((failed + 1))
      continue
    fi
    got=$(snapshot "$work/trial")
    if [ "$got" != "$expected" ]; then
      echo "$kind trial $t (killed after ${delay}us): the folder differs from an uninterrupted check"
      diff <(echo "$expected") <(echo "$got") | head -10
      failed=$((failed + 1))
    elif [ "$kind" = dictionary ] && ! same_tables "$work/reference" "$work/trial"; then
      echo "$kind trial $t (killed after ${delay}us): a dictionary table differs from an uninterrupted check"
      failed=$((failed + 1))
    fi
  done
  echo "$kind: $trials trials, $killed killed during the check, $failed failed (uninterrupted check $((duration / 1000)) ms)"
  failures=$((failures + failed))
  rm -rf "$work/pristine" "$work/reference"
done
exit $((failures > 0))

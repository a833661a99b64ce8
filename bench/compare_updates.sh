#!/usr/bin/env bash
# Compares what two builds of lexdb make of the same pending update scripts, byte for byte:
# FOLDER is copied and settled once by the old build (`lexdb check`: header files, dictionary,
# merge), lexgen adds update-script archives to it, and each build's `lexdb check` runs them
# on its own copy. Every file of the two copies must then be the same.
#
#   bench/compare_updates.sh OLD_LEXDB NEW_LEXDB LEXGEN FOLDER [WORKDIR]
#
# The scripts: SCRIPTS="NAME:DELETIONS:STATE_CHANGES:SEED ..." (default two scripts, one of
# 100 + 100 and one of 1000 + 1000 commands). Prints the first differences and exits 1 when
# anything differs. Exit statuses of the checks are compared too.
set -euo pipefail
export LC_ALL=C.UTF-8

if [ $# -lt 4 ]; then
  echo "usage: $0 OLD_LEXDB NEW_LEXDB LEXGEN FOLDER [WORKDIR]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
lexgen=$(realpath "$3")
source=$(realpath "$4")
work=${5:-$(mktemp -d)}
scripts=${SCRIPTS:-"UPD901.CDS:100:100:7 UPD902.CDS:1000:1000:8"}
mkdir -p "$work/host"
rm -rf "$work/base" "$work/old" "$work/new"
cp -r "$source" "$work/base"

"$old" check "$work/base" --host-folder "$work/host" >/dev/null 2>&1 || true
for s in $scripts; do
  IFS=: read -r name deletions states seed <<<"$s"
  "$lexgen" "$work/base" --add-script "$name" --delete "$deletions" --set-state "$states" --seed "$seed" >/dev/null
done
cp -r "$work/base" "$work/old"
cp -r "$work/base" "$work/new"

set +e
"$old" check "$work/old" --host-folder "$work/host" >"$work/check-old.txt" 2>/dev/null
echo "exit $?" >>"$work/check-old.txt"
"$new" check "$work/new" --host-folder "$work/host" >"$work/check-new.txt" 2>/dev/null
echo "exit $?" >>"$work/check-new.txt"
set -e

status=0
if ! diff -r "$work/old" "$work/new" >"$work/files.diff"; then
  echo "the scripts left different files:" >&2
  head -20 "$work/files.diff" >&2
  status=1
fi
if ! diff "$work/check-old.txt" "$work/check-new.txt" >"$work/output.diff"; then
  echo "the checks said different things:" >&2
  head -20 "$work/output.diff" >&2
  status=1
fi
if [ $status -eq 0 ]; then
  echo "identical: $(ls "$work/old" | wc -l) files after scripts $scripts ($(tail -1 "$work/check-new.txt"))"
fi
exit $status

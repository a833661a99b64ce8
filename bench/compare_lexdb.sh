#!/usr/bin/env bash
# Compares what two builds of lexdb make of the same database folder, byte for byte: the files
# the first load writes (header files, link index, both word dictionaries with their indexes,
# version file), `dump` of every table, `view --json` of 200 documents on every tab, and
# `words` and `links` of 100 prefixes and words in both dictionaries.
#
#   bench/compare_lexdb.sh OLD_LEXDB NEW_LEXDB FOLDER [WORKDIR]
#
# FOLDER is copied twice and never changed; a folder freshly written by lexgen (no header
# files yet) also exercises the header scan and the dictionary build. Prints the first
# differences and exits 1 when anything differs. Progress on stderr is left out: it is paced by
# the clock. Exit statuses are compared.
set -euo pipefail
export LC_ALL=C.UTF-8

if [ $# -lt 3 ]; then
  echo "usage: $0 OLD_LEXDB NEW_LEXDB FOLDER [WORKDIR]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
source=$(realpath "$3")
work=${4:-$(mktemp -d)}
mkdir -p "$work"
rm -rf "$work/old" "$work/new" "$work/out-old" "$work/out-new"
cp -r "$source" "$work/old"
cp -r "$source" "$work/new"

# The first load writes every derived file; after it both folders must hold the same bytes.
"$old" load "$work/old" >"$work/load-old.txt" 2>/dev/null
"$new" load "$work/new" >"$work/load-new.txt" 2>/dev/null
status=0
if ! diff -r "$work/old" "$work/new" >"$work/files.diff"; then
  echo "the first load wrote different files:" >&2
  head -20 "$work/files.diff" >&2
  status=1
fi

# The sample of documents, prefixes and words comes from the old build's answers, spread
# evenly over them so that every archive and most of the alphabet take part.
ids=$("$old" dump "$work/old" HT 2>/dev/null | awk -F'\t' 'NR > 1 { print $1 }' | sort -n -u |
  awk '{ a[NR] = $1 } END { n = 200; step = NR / n; if (step < 1) step = 1;
         for (i = 0; i < n && int(i * step) + 1 <= NR; i++) print a[int(i * step) + 1] }')
words() {  # every word of a dictionary, in word order
  "$old" words "$work/old" "$1" "" 2>/dev/null | cut -f2
}
pick() {  # 100 lines spread over the input
  awk '{ a[NR] = $0 } END { n = 100; step = NR / n; if (step < 1) step = 1;
         for (i = 0; i < n && int(i * step) + 1 <= NR; i++) print a[int(i * step) + 1] }'
}

run() {  # run BINARY FOLDER OUT
  local bin=$1 dir=$2 out=$3
  mkdir -p "$out"
  "$bin" load "$dir" >"$out/load.txt" 2>/dev/null
  for table in HT OT TT FQTS FQT FIT LDX DBFT; do
    "$bin" dump "$dir" "$table" >"$out/dump-$table.tsv" 2>/dev/null || echo "exit $?" >>"$out/status.txt"
  done
  for id in $ids; do
    for tab in Текст Справка Ссылки; do
      "$bin" view "$dir" "$id" --tab "$tab" --json >>"$out/view-$tab.json" 2>/dev/null ||
        echo "exit $? for view $id $tab" >>"$out/status.txt"
    done
  done
  for stage in title text; do
    while IFS= read -r word; do
      prefix=${word:0:2}
      "$bin" words "$dir" "$stage" "$prefix" >>"$out/words-$stage.tsv" 2>/dev/null
      "$bin" links "$dir" "$stage" "$word" >>"$out/links-$stage.tsv" 2>/dev/null
      echo "-- $word" >>"$out/links-$stage.tsv"
    done < <(words "$stage" | pick)
  done
}

run "$old" "$work/old" "$work/out-old"
run "$new" "$work/new" "$work/out-new"
if ! diff -r "$work/out-old" "$work/out-new" >"$work/output.diff"; then
  echo "the outputs differ:" >&2
  head -40 "$work/output.diff" >&2
  status=1
fi
if [ $status -eq 0 ]; then
  echo "identical: $(ls "$work/old" | wc -l) files, $(echo "$ids" | wc -w) documents on 3 tabs," \
    "$(cat "$work/out-old"/*.tsv "$work/out-old"/*.json | wc -c) bytes of output"
fi
exit $status

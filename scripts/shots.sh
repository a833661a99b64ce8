#!/usr/bin/env bash
# Remakes the pictures of docs/: the main window, the journal, both settings dialogs, the
# warning window, the about box, the search form with its word suggestions, the results and
# the document properties, the print preview and a page of the PDF the command line prints,
# from a copy of the bundled sample database, offscreen; then the start-up check window of the
# module inside the stand-in host.
#
# The copy gets an update archive whose dictionary update cannot be installed, so that its
# load shows the warning window; the steps then open two documents by links, open the journal,
# the settings dialogs and the about box, each closed again with Escape, and search for the
# title word "пис" (the suggestions show while it is typed; the form's date and kind pages are
# grabbed on the way), then open the first result's
# properties; then the quick search with a line being typed.
#
#   scripts/shots.sh [FOLDER]    the pictures go to FOLDER (default docs/, the README's own)
#
# What the programs say on the way (the warning of the conflicting update among it) goes to
# build/shots/run.log; the script itself prints a short account.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}

bash scripts/setup.sh
mkdir -p build
echo "Building the programs (output in build/shots-build.log)..."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/shots-build.log
cmake --build build --target lexdb lexgen lexview lexhost vltdlex -j"$(nproc)" >>build/shots-build.log ||
  { tail -n 30 build/shots-build.log; exit 1; }

work=build/sample-shots
shots=build/shots
rm -rf "$work" "$shots"
mkdir -p "$shots" "$out"
log="$PWD/$shots/run.log"
cp -r sample "$work"
export VLTDLEX_REGISTRY="$PWD/$work/registry.ini"
# The query history lives in the temporary folder: a fresh one, so the form opens cleared.
export TMPDIR="$PWD/$work/tmp"
mkdir -p "$TMPDIR"
echo "Loading a copy of sample/ into $work..."
./build/tools/lexdb load "$work" >/dev/null 2>>"$log"
./build/tools/lexgen "$work" --add-conflicting-update >>"$log" 2>&1
ids=($(./build/tools/lexdb dump "$work" HT 2>>"$log" | awk -F'\t' 'NR > 1 && $13 == "" { print $1 }' | head -3))

QT_QPA_PLATFORM=offscreen LEX_SHOTS="$shots" \
LEX_SHOTS_RUN="wait:400;key:Return;wait:300;open:${ids[1]};open:${ids[2]};shot;DocList;wait:300;key:Escape;N30;wait:300;key:Escape;N31;wait:300;key:Escape;TBIAbout;wait:300;key:Escape;FindDoc;wait:400;SB3;wait:200;RB301;wait:200;shot;RB305;SB4;wait:200;shot;SB1;focus:E100;type:пис;wait:900;shot;key:Escape;wait:200;TBItem4;wait:800;shot;miProperties;wait:400;key:Escape" \
  ./build/tools/lexview "$work" "${ids[0]}" --main 2>>"$log"

# The last picture of each window under a stable name; the main window twice: with a document
# (its second picture, after the links) and with the results (its last).
last() { ls "$shots"/*-"$1".png | tail -1; }
cp "$(ls "$shots"/*-fmMain.png | sed -n 2p)" "$out/main-window.png"
cp "$(last fmMain)" "$out/results.png"
# The search form as it opens, then on its document dates and kinds, last with the title words.
cp "$(ls "$shots"/*-fmAdvSearch.png | sed -n 2p)" "$out/search-dates.png"
cp "$(ls "$shots"/*-fmAdvSearch.png | sed -n 3p)" "$out/search-kinds.png"
for pair in fmDocHistory:journal fmSettings:settings fmConfig:database-settings fmColourWarning:warning \
            fmAbout:about fmAdvSearch:search-form fmHint:suggestions fmDocProps:properties; do
  cp "$(last "${pair%%:*}")" "$out/${pair##*:}.png"
done
# The quick search: Ctrl+L and two words typed into the tool bar's search line, the second
# still being typed; the list shows the finds as the line stands.
QT_QPA_PLATFORM=offscreen LEX_SHOTS="$shots/quick" LEX_SHOTS_RUN="wait:400;key:Return;wait:300;key:Ctrl+L;type:таможенные бро;wait:400;shot" \
  ./build/tools/lexview "$work" "${ids[0]}" --main 2>>"$log"
cp "$(ls "$shots"/quick/*-fmMain.png | tail -1)" "$out/quick-search.png"
# The print preview of the first document at 100 %, and page 1 of the PDF that lexdb print
# writes of it, turned into a picture by poppler.
QT_QPA_PLATFORM=offscreen LEX_SHOTS="$shots/print" LEX_SHOTS_RUN="wait:400;key:Return;wait:300;TBItem8;wait:500;shot;key:Escape" \
  ./build/tools/lexview "$work" "${ids[0]}" --main 2>>"$log"
cp "$(ls "$shots"/print/*-fmFRPreview.png | tail -1)" "$out/print-preview.png"
./build/tools/lexdb print "$work" "${ids[0]}" "$work/document.pdf" >/dev/null 2>>"$log"
pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$work/document.pdf" "$out/print-pdf"

# The start-up check window, as the module shows it inside the stand-in host: a host program
# folder of its own (a copy of lexhost) with the sample copy as its "DLEXDB", once with a
# version file naming update 1234, then without a version file, which the window marks with a
# red line.
host=build/sample-host
rm -rf "$host" "$shots-startup"
mkdir -p "$host"
cp build/bin/lexhost "$host/"
cp -r sample "$host/DLEXDB"
printf '1.0.1.234\r\n1.0.0.1\r\n' >"$host/DLEXDB/vltdlex.ver"
run_check() {
  QT_QPA_PLATFORM=offscreen LEX_SHOTS="$shots-startup" VLTDLEX_REGISTRY="$PWD/$host/registry.ini" \
  LEXHOST_CONFIG="$PWD/$host/lexhost.ini" VLTDLEX_SESSION="$PWD/$host/session" \
    "$host/lexhost" --library build/bin/libvltdlex.so check 1 01.01.2000 >/dev/null 2>>"$log"
}
run_check
cp "$(ls "$shots-startup"/*-fmDBProgress.png | tail -1)" "$out/startup-check.png"
rm -f "$host/DLEXDB/vltdlex.ver"
run_check
cp "$(ls "$shots-startup"/*-fmDBProgress.png | tail -1)" "$out/startup-check-no-version.png"

documents=$(./build/tools/lexdb dump "$work" HT 2>/dev/null | tail -n +2 | wc -l)
grabs=$(find "$shots" "$shots-startup" -name '*.png' | wc -l)
echo "Done: the module's windows on a copy of sample/ ($documents documents), grabbed offscreen."
echo "  $(ls "$out"/*.png | wc -l) pictures in $out/"
echo "  all $grabs grabs with their widget trees in $shots/ and $shots-startup/"
echo "  what the programs said on the way (the planted dictionary conflict among it) in $shots/run.log"

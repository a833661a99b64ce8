#!/usr/bin/env bash
# Sets up the machine, builds the programs and runs the main job on the bundled sample
# database: a copy of it opens in the module's main window with its first document. On a
# machine without a display the windows are grabbed instead (scripts/shots.sh) into
# build/demo-pictures/; the checkout is left as it was (the README's own pictures in docs/ are
# remade only by scripts/shots.sh itself).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  echo "No display: the windows are grabbed offscreen instead."
  exec bash scripts/shots.sh build/demo-pictures
fi

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target lexdb lexview -j"$(nproc)"

# The sample stays pristine in the repository; the load writes its header files into a copy.
work=build/sample-db
rm -rf "$work"
cp -r sample "$work"

./build/tools/lexdb load "$work"
id=$(./build/tools/lexdb dump "$work" HT | awk -F'\t' 'NR > 1 && $13 == "" { print $1; exit }')
echo "--- document $id in the main window ---"
./build/tools/lexview "$work" "$id" --main

#!/usr/bin/env bash
# Sets up the machine, builds the command-line tool and runs the main job on the bundled
# sample database: load it (building its header files) and show a document.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target lexdb -j"$(nproc)"

# The sample stays pristine in the repository; the load writes its header files into a copy.
work=build/sample-db
rm -rf "$work"
cp -r sample "$work"

./build/tools/lexdb load "$work"
id=$(./build/tools/lexdb dump "$work" HT | awk -F'\t' 'NR > 1 && $13 == "" { print $1; exit }')
echo "--- document $id ---"
./build/tools/lexdb view "$work" "$id" --json

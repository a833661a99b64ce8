#!/usr/bin/env bash
# Sets up the machine, builds everything and runs all tests: the whole suite (with a check of
# the installed tree and the Debian package, tests/install), the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets.
# Fails when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The whole suite again under the sanitizers (tests/sanitizers/sanitizers.cmake holds the
# build's exemptions). Any finding ends the program with an error, so the test fails. The tests
# that run under valgrind (label "leak") ran above; valgrind cannot run these programs.
(
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEX_SANITIZE=ON -DLEX_BENCH=OFF
  cmake --build build-asan -j"$jobs"
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE leak
)

# The readers of outside input also run under libFuzzer (clang), briefly.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLEX_FUZZ=ON -DLEX_BENCH=OFF -DLEX_QT=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz --output-on-failure -L fuzz

#!/usr/bin/env bash
# Installs what is missing, builds zol and runs the whole test suite:
# the fuzz targets (clang, ASan, UBSan, bounded iterations), then every test executable.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Two tracked paths that differ only in case break a checkout on a case-insensitive file system.
if git rev-parse --git-dir >/dev/null 2>&1; then
  clashes=$(git ls-files | tr 'A-Z' 'a-z' | sort | uniq -d)
  if [ -n "$clashes" ]; then
    echo "Tracked paths that differ only in case:" >&2
    echo "$clashes" >&2
    exit 1
  fi
fi
jobs=$(nproc)

cmake -S . -B build-fuzz -G Ninja -DZOL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"
fuzz_rc=0
(cd build-fuzz && ctest -j "$jobs" --output-on-failure) || fuzz_rc=$?

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
test_rc=0
(cd build && ctest -j "$jobs" --output-on-failure) || test_rc=$?

[ "$fuzz_rc" -eq 0 ] && [ "$test_rc" -eq 0 ]

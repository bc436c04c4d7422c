#!/usr/bin/env bash
# The shell's GoogleTest tests through CTest, from the tree `make build` configured.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/cmake
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "shell-unit: $build is not configured; run make build first" >&2
  exit 1
fi
cmake --build "$build" --target halvi_tests
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

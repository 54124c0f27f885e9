#!/usr/bin/env bash
# Sets up, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVC_SANITIZE=ON -DVC_BUILD_BENCH=OFF
cmake --build build-check -j "$jobs"
ctest --test-dir build-check -j "$((jobs * 2))" --output-on-failure --timeout 600

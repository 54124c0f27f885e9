#!/usr/bin/env bash
# Sets up, builds the kit in build/, registers its modules into
# build/bin/registry.reg and runs the main job on the text given.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022  # the registry refuses folders that other users can write
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVC_BUILD_TESTS=OFF -DVC_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"
export VC_REGISTRY="$PWD/build/bin/registry.reg"
shopt -s nullglob
modules=(build/bin/*.so)
if [ ${#modules[@]} -gt 0 ]; then
  build/bin/vcregsvr "${modules[@]}"
fi
text="${*:-Hello world.}"
echo "Registry ($VC_REGISTRY):"
cat "$VC_REGISTRY" 2>/dev/null || echo "(empty: no module registered itself yet)"
echo
echo "Text given: $text"
echo "No speech path exists yet: the kit cannot turn text into sound at this stage."

#!/usr/bin/env bash
# Sets up, builds the kit in build/, registers its modules into
# build/bin/registry.reg and runs the text given through a language's engine
# with vctext:
#   bash scripts/run.sh [-l LANGUAGE] [-o FILE.wav] ["text"]
# (LANGUAGE is ENU, ITI, SWS, FRF, GED, SPE or DUB; ENU by default; -o
# writes the speech to FILE.wav).
set -euo pipefail
language=ENU
output=()
while [ $# -ge 2 ]; do
  case "$1" in
    -l) language="$2"; shift 2 ;;
    -o) output=(-o "$(realpath -m -- "$2")"); shift 2 ;;
    *) break ;;
  esac
done
cd "$(dirname "$0")/.."
umask 022  # the registry refuses folders that other users can write
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVC_BUILD_TESTS=OFF -DVC_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"
export VC_REGISTRY="$PWD/build/bin/registry.reg"
shopt -s nullglob
modules=()
for module in build/bin/*.so; do
  # The speech-API engine module does not register itself, and shared
  # libraries (libVCMGR10.so) are no modules.
  case "$(basename "$module")" in
    VCSAPI10.so | lib*.so) ;;
    *) modules+=("$module") ;;
  esac
done
if [ ${#modules[@]} -gt 0 ]; then
  # Only failures are worth a line; a failure stops the script.
  build/bin/vcregsvr "${modules[@]}" | { grep -v ': registered$' || true; }
fi
if [ -f build/bin/VCSAPI10.so ]; then
  build/bin/vcregsvr --inproc '{35E3A7E2-5EEC-11D3-8C54-0008C73C620A}' build/bin/VCSAPI10.so |
    { grep -v ' registered$' || true; }
fi
# The command line the manager library starts the speech server with.
build/bin/VCSVR10 --register
text="${*:-Dr. Smith paid \$5 on Jan. 3rd. Then he left!}"
echo "vctext -l $language: $text"
build/bin/vctext -l "$language" "${output[@]}" "$text"
if [ ${#output[@]} -gt 0 ]; then
  echo "speech (16-bit mono, 11025 Hz) written to ${output[1]}"
fi

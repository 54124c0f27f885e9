#!/usr/bin/env bash
# Speaks a text: sets up, builds the kit in build/, registers its modules
# into build/bin/registry.reg, writes the speech to speech.wav with vcsay
# and, where a sound device exists, speaks it aloud too:
#   bash scripts/run.sh [-l LANGUAGE] [-o FILE.wav] ["text"]
# (LANGUAGE is a code such as ENU, ITI or SWS, or a language name; ENU by
# default; -o names the WAV file, speech.wav in this folder by default).
set -euo pipefail
language=ENU
wav="$PWD/speech.wav"
while [ $# -ge 2 ]; do
  case "$1" in
    -l) language="$2"; shift 2 ;;
    -o) wav="$(realpath -m -- "$2")"; shift 2 ;;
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

if [ $# -gt 0 ]; then
  text="$*"
else
  case "${language^^}" in
    ITI | ITALIAN) text="Buongiorno, questa è la voce del kit." ;;
    SWS | SWEDISH) text="God morgon, det här är rösten från kitet." ;;
    *) text="Hello world, this is a test." ;;
  esac
fi
echo "vcsay -l $language: $text"
build/bin/vcsay -l "$language" -o "$wav" -- "$text"
echo "speech (16-bit mono WAV) written to $wav"

# A sound card, or a desktop sound server that the default ALSA device
# reaches.
has_sound() {
  grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null && return 0
  [ -n "${PULSE_SERVER:-}" ] && return 0
  local run="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}"
  [ -S "$run/pulse/native" ] || [ -S "$run/pipewire-0" ]
}
if has_sound; then
  build/bin/vcsay -l "$language" -- "$text" || echo "it could not be spoken aloud; the speech is in $wav"
else
  echo "no sound device: listen to $wav"
fi

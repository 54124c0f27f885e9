#!/usr/bin/env bash
# Speaks a text: sets up and builds the kit in build/ (the first time; later
# only what changed), registers its modules into build/bin/registry.reg,
# writes the speech to speech.wav with vcsay and, where a sound device
# exists, speaks it aloud too:
#   bash scripts/run.sh [-l LANGUAGE] [-o FILE.wav] ["text"]
# LANGUAGE is a code (ENU, ITI, SWS, FRF, SPE, DUB, GED), an ISO code (en,
# it, sv, fr, es, nl, de) or a name; American English by default. Without a
# text, a sample sentence of the language is spoken. The build's details go
# to build/run.log.
set -euo pipefail
language=ENU
wav="$PWD/speech.wav"
while [ $# -ge 1 ]; do
  case "$1" in
    -l | -o)
      if [ $# -lt 2 ]; then
        echo "run.sh: $1 needs a value" >&2
        exit 2
      fi
      if [ "$1" = -l ]; then language="$2"; else wav="$(realpath -m -- "$2")"; fi
      shift 2 ;;
    -h | --help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

case "${language,,}" in
  enu | en | english | "american english") code=ENU text="Hello world, this is a test." ;;
  iti | it | italian) code=ITI text="Buongiorno, questa è la voce del kit." ;;
  sws | sv | swedish) code=SWS text="God morgon, det här är rösten från kitet." ;;
  frf | fr | french) code=FRF text="Bonjour, voici la voix du kit." ;;
  spe | es | spanish) code=SPE text="Buenos días, esta es la voz del kit." ;;
  dub | nl | dutch | "belgian dutch") code=DUB text="Goedendag, dit is de stem van de kit." ;;
  ged | de | german) code=GED text="Guten Tag, das ist ein Test." ;;
  *)
    echo "run.sh: unknown language \"$language\"; use ENU, ITI, SWS, FRF, SPE, DUB or GED (or en, it, sv, fr, es, nl, de)" >&2
    exit 2 ;;
esac
[ $# -gt 0 ] && text="$*"

cd "$(dirname "$0")/.."
umask 022  # the registry refuses folders that other users can write
log="$PWD/build/run.log"
mkdir -p build
: >"$log"

if [ ! -f build/build.ninja ]; then
  echo "setting up (first run: packages, then a build of several minutes)"
  bash scripts/deps.sh >>"$log" 2>&1 || { tail -20 "$log"; echo "run.sh: installing packages failed; see $log" >&2; exit 1; }
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVC_BUILD_TESTS=OFF -DVC_BUILD_BENCH=OFF >>"$log" 2>&1 ||
    { tail -20 "$log"; echo "run.sh: configuring failed; see $log" >&2; exit 1; }
fi

# The build in one progress line; each language's generated lexicons and
# each voice get one line of their own, the tools' details stay in the log.
tty=false
[ -t 1 ] && tty=true
say() {
  $tty && printf '\r\033[K'
  echo "  $1"
}
status=0
{ cmake --build build -j "$(nproc)" 2>&1 || echo "run.sh-build-failed"; } | {
  voice="" words="" pairs=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    case "$line" in
      run.sh-build-failed) status=1 ;;
      \[*/*\]\ *)
        if [ -n "$voice" ]; then say "voice $voice built${pairs:+, $pairs}"; voice="" pairs=""; fi
        case "$line" in *"Building the voice "*) voice="${line#*Building the voice }" voice="${voice%% *}" ;; esac
        $tty && printf '\r\033[Kbuilding %s' "${line%%]*}]" ;;
      "phone pairs covered: "*) pairs="${line#phone }" ;;
      [A-Z][A-Z][A-Z]:\ *" words in the lexicons;"*) words="${line#*: }" words="${words%% *}" ;;
      [A-Z][A-Z][A-Z]:\ *"phone agreement"*)
        say "lexicons of ${line:0:3}: $words words; on ${line#*: } (details in build/run.log)" ;;
    esac
  done
  if [ -n "$voice" ]; then say "voice $voice built${pairs:+, $pairs}"; fi
  $tty && printf '\r\033[K'
  exit $status
} || { grep -n -m 20 -i "error\|failed" "$log" | tail -20; echo "run.sh: the build failed; see $log" >&2; exit 1; }

export VC_REGISTRY="$PWD/build/bin/registry.reg"
# Registration again only when a module is new or rebuilt.
if [ ! -f "$VC_REGISTRY" ] || [ -n "$(find build/bin -maxdepth 1 \( -name '*.so' -o -name VCSVR10 \) -newer "$VC_REGISTRY" -print -quit)" ]; then
  bash scripts/register.sh "$PWD/build/bin"
fi

if [ "$code" = GED ]; then
  # The kit has no German voice: the transcription is what it can give.
  echo "German has no voice; its transcription:"
  build/bin/vcsay -p -l GED -- "$text"
  exit 0
fi
echo "vcsay -l $code: $text"
build/bin/vcsay -l "$code" -o "$wav" -- "$text"
echo "speech (16-bit mono WAV, 11025 Hz) written to $wav"

# A sound card, or a desktop sound server that the default ALSA device
# reaches.
has_sound() {
  grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null && return 0
  [ -n "${PULSE_SERVER:-}" ] && return 0
  local run="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}"
  [ -S "$run/pulse/native" ] || [ -S "$run/pipewire-0" ]
}
if has_sound; then
  build/bin/vcsay -l "$code" -- "$text" || echo "it could not be spoken aloud; the speech is in $wav"
else
  echo "no sound device: listen to $wav"
fi

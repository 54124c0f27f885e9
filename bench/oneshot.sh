#!/usr/bin/env bash
# One-shot `vcsay -o OUT.wav -f TEXT` through a warm server against
# `flite -voice kal16 -f TEXT -o OUT.wav`, run in turn: one warm-up pair,
# then PAIRS pairs; whole-process wall times, their medians and the median
# (min-max) of the per-pair ratios. TEXT: the first 1,027 words of
# /usr/share/common-licenses/GPL-3 on one line, and that line three times.
# Then `vcsay -p -f TEXT` (the phonetic transcription, no speech) on the
# 1,027 words, as many runs as pairs: its median (min-max) wall time.
# A client speaking a long text on the null device at real-time speed holds
# an instance, so the server stays up between the one-shot calls.
#   bash bench/oneshot.sh [KIT_FOLDER (build/bin)] [PAIRS (5)]
# Set VC_ONESHOT_EXISTING=1 to write over a file that exists (the kit then
# flushes the new file before renaming it over the old).
set -euo pipefail
kit="$(realpath "${1:-build/bin}")"
pairs="${2:-5}"
for need in "$kit/vcsay" "$kit/VCSVR10" "$kit/vcregsvr"; do
  [ -x "$need" ] || { echo "oneshot.sh: no $need (build the kit in Release first)" >&2; exit 2; }
done
command -v flite >/dev/null || { echo "oneshot.sh: no flite (apt-get install flite)" >&2; exit 2; }
work="$(mktemp -d /tmp/oneshot-XXXXXX)"
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
umask 022
export VC_RUNTIME_DIR="$work/run" VC_REGISTRY="$work/registry.reg"
mkdir -m 700 "$VC_RUNTIME_DIR"
bash "$(dirname "$0")/../scripts/register.sh" "$kit" "$VC_REGISTRY"

tr -s ' \t\n' ' ' </usr/share/common-licenses/GPL-3 | sed 's/^ //' | cut -d' ' -f1-1027 >"$work/one.txt"
for i in 1 2 3; do cat "$work/one.txt"; done | tr '\n' ' ' >"$work/three.txt"
echo >>"$work/three.txt"

# Held for as long as its speech lasts (minutes).
VC_WAVEOUT=null "$kit/vcsay" -l ENU -f "$work/three.txt" 2>/dev/null &
holder=$!
until [ -n "$(ls "$VC_RUNTIME_DIR" 2>/dev/null)" ]; do sleep 0.1; done
sleep 1

now() { date +%s%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
for name in one three; do
  text="$work/$name.txt"
  : >"$work/kit" ; : >"$work/flite" ; : >"$work/ratio"
  for ((i = 0; i <= pairs; i++)); do
    if [ "${VC_ONESHOT_EXISTING:-0}" = 1 ]; then touch "$work/kit.wav"; else rm -f "$work/kit.wav"; fi
    rm -f "$work/flite.wav"
    a=$(now); "$kit/vcsay" -l ENU -o "$work/kit.wav" -f "$text"; b=$(now)
    flite -voice kal16 -f "$text" -o "$work/flite.wav"; c=$(now)
    [ "$i" -eq 0 ] && continue  # the warm-up pair
    k=$(( (b - a) / 1000 )) f=$(( (c - b) / 1000 ))
    echo "$k" >>"$work/kit"; echo "$f" >>"$work/flite"
    awk -v k="$k" -v f="$f" 'BEGIN {printf "%.3f\n", k / f}' >>"$work/ratio"
  done
  printf '%s words: vcsay %.3f s, flite kal16 %.3f s, vcsay/flite %.2f (%.2f-%.2f), load %s\n' \
    "$(wc -w <"$text")" "$(median <"$work/kit" | awk '{print $1/1e6}')" \
    "$(median <"$work/flite" | awk '{print $1/1e6}')" "$(median <"$work/ratio")" \
    "$(sort -g "$work/ratio" | head -1)" "$(sort -g "$work/ratio" | tail -1)" "$(cut -d' ' -f1 /proc/loadavg)"
done

: >"$work/phon"
for ((i = 0; i <= pairs; i++)); do
  a=$(now); "$kit/vcsay" -l ENU -p -f "$work/one.txt" >"$work/phon.txt"; b=$(now)
  [ "$i" -eq 0 ] && continue  # the warm-up run
  echo $(( (b - a) / 1000 )) >>"$work/phon"
done
printf '%s words: vcsay -p %.3f s (%.3f-%.3f), load %s\n' "$(wc -w <"$work/one.txt")" \
  "$(median <"$work/phon" | awk '{print $1/1e6}')" "$(sort -g "$work/phon" | head -1 | awk '{print $1/1e6}')" \
  "$(sort -g "$work/phon" | tail -1 | awk '{print $1/1e6}')" "$(cut -d' ' -f1 /proc/loadavg)"

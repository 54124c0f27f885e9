#!/usr/bin/env bash
# Prints the phone pairs that a language's own transcription (its text
# preprocessor, grapheme-to-phoneme module and the voice's rewrite program)
# writes for its voice on a sample of the language's word list: phrases of
# six words, every k-th word of the list. The voice build records every
# pair listed, and fails when one has no recording:
#   bash scripts/voice_pairs.sh build/bin SPE > voicefont/data/spe/pairs.txt
# BIN is a build's bin folder (its modules, vctext, vcregsvr and vcvoice);
# PHRASES (500 by default) sets the size of the sample; FIRST takes only its
# first phrases (the test that checks the list is current). The kit's
# registry is not touched: the modules are registered into a folder of its
# own.
set -euo pipefail
bin="$(realpath "${1:?usage: voice_pairs.sh BIN CODE [PHRASES [FIRST]]}")"
code="${2:?usage: voice_pairs.sh BIN CODE [PHRASES [FIRST]]}"
phrases="${3:-500}"
first="${4:-$phrases}"
here="$(cd "$(dirname "$0")/.." && pwd)"
voice="$here/voicefont/data/${code,,}"

case "$code" in
  ENU) list=/usr/share/dict/words charset=UTF-8 ;;
  ITI) list=/usr/share/dict/italian charset=UTF-8 ;;
  SWS) list=/usr/share/dict/swedish charset=ISO-8859-1 ;;
  FRF) list=/usr/share/dict/french charset=UTF-8 ;;
  SPE) list=/usr/share/dict/spanish charset=UTF-8 ;;
  DUB) list=/usr/share/dict/dutch charset=UTF-8 ;;
  *) echo "voice_pairs.sh: no voice for \"$code\"" >&2; exit 2 ;;
esac
[ -d "$voice" ] && [ -f "$list" ] || { echo "voice_pairs.sh: needs $voice and $list" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VC_REGISTRY="$work/registry.reg" VC_RUNTIME_DIR="$work"
umask 022  # the registry refuses folders that other users can write
"$bin/vcregsvr" "$bin/VC${code}C10.so" "$bin/VC${code}T10.so" "$bin/VC${code}1F1.so" "$bin/VCDCT10.so" \
  $([ -f "$bin/VC${code}G10.so" ] && echo "$bin/VC${code}G10.so") >/dev/null

# Words of letters only (names and abbreviations with capitals left out).
iconv -f "$charset" -t UTF-8 "$list" | LC_ALL=C.UTF-8 grep -E '^[[:lower:]]+$' |
  awk -v n="$phrases" -v first="$first" '{ w[NR] = $0 }
    END {
      step = int(NR / (6 * n)); if (step < 1) step = 1
      k = 0
      for (i = 1; k < 6 * n && k < 6 * first && i <= NR; i += step) {
        printf "%s%s", w[i], (++k % 6 ? " " : ".\n")
      }
      if (k % 6) print "."
    }' >"$work/sample.txt"

VC_SYNTHESIS_LOG="$work/synthesis.txt" "$bin/vctext" -l "$code" <"$work/sample.txt" >/dev/null 2>"$work/err.txt" || {
  cat "$work/err.txt" >&2
  exit 1
}
echo "# The phone pairs that the language's own transcription writes for this voice"
echo "# on $phrases phrases of six words of $(basename "$list"); made by"
echo "#   bash scripts/voice_pairs.sh BIN $code $phrases"
echo "# (see voicefont/data/README.md). The build fails when one has no recording."
"$bin/vcvoice" pairs "$voice" "$work/synthesis.txt"

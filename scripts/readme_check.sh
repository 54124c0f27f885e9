#!/usr/bin/env bash
# Runs the commands of the README's examples as they are written, against a
# built kit, in a folder of their own: every indented line that starts with
# build/bin/, cc or ./ (the two set-up scripts are what CI runs anyway).
# Then installs the kit into a prefix and speaks from there.
#   bash readme_check.sh SOURCE_DIR BIN_DIR [EXTRA_CC_FLAGS]
set -euo pipefail
src="$(realpath "$1")"
bin="$(realpath "$2")"
extra="${3:-}"
work="$(mktemp -d)"
export VC_RUNTIME_DIR="$work/run" VC_REGISTRY="$work/registry.reg" VC_WAVEOUT=null:100
umask 022
server_pid() {
  local lock="$VC_RUNTIME_DIR/VCSVR10.lock"
  [ -f "$lock" ] && ! flock -n "$lock" true 2>/dev/null && tr -dc '0-9' <"$lock"
  return 0
}
# Waits for the server to go (it holds its lock while it runs): the
# installed kit's first call must not reach it, still serving the build's
# registry.
stop_server() {
  local pid
  pid="$(server_pid)"
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    flock -w 30 "$VC_RUNTIME_DIR/VCSVR10.lock" true 2>/dev/null || true
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

bash "$src/scripts/register.sh" "$bin" "$VC_REGISTRY"

# The README's relative paths, as in a checkout with a built kit.
mkdir -p "$work/checkout/build"
cd "$work/checkout"
for d in examples manager common tools; do ln -s "$src/$d" "$d"; done
ln -s "$bin" build/bin
# The dictionary source the README shows.
awk '/^    \[Header\]$/ {on = 1} on && /^$/ {exit} on {print substr($0, 5)}' "$src/README.md" >trade.txt
[ -s trade.txt ] || { echo "readme_check: the README shows no dictionary source" >&2; exit 1; }
# A sanitizer build's library needs the sanitizer runtime in the program too.
cc() { command cc "$@" $extra; }

mapfile -t commands < <(grep -E '^    (build/bin/|cc |\./)' "$src/README.md" | sed 's/^    //')
[ ${#commands[@]} -ge 5 ] || { echo "readme_check: too few commands found in the README" >&2; exit 1; }
failed=0
for c in "${commands[@]}"; do
  if out="$(eval "$c" 2>&1)"; then
    echo "ok: $c"
  else
    echo "FAILED ($?): $c"
    printf '%s\n' "$out" | sed 's/^/    /'
    failed=1
  fi
done
[ -s hello.wav ] || { echo "readme_check: the C example wrote no hello.wav" >&2; failed=1; }

# Installed into a prefix, the kit speaks with the registry the install made.
stop_server
prefix="$work/prefix"
if cmake --install "$(dirname "$bin")" --prefix "$prefix" >"$work/install.log" 2>&1 &&
  env -u VC_REGISTRY "$prefix/bin/vcsay" -o installed.wav "Spoken by the installed kit." &&
  env -u VC_REGISTRY "$prefix/bin/vctext" "Transcribed by the installed kit." >/dev/null &&
  [ -f "$prefix/include/vctts.h" ] && [ -f "$prefix/include/vcrecords.h" ] && [ -f "$prefix/share/man/man1/vcsay.1" ]; then
  echo "ok: cmake --install, then $prefix/bin/vcsay"
else
  echo "FAILED: the installed kit"
  sed 's/^/    /' "$work/install.log" | tail -20
  failed=1
fi
exit $failed

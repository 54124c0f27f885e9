#!/usr/bin/env bash
# Registers every module of a kit folder into a registry (registry.reg in
# that folder by default), and the command line the manager library starts
# the speech server with:
#   bash register.sh KIT_FOLDER [REGISTRY]
# Only failures print a line; a failure exits non-zero.
set -euo pipefail
kit="${1:?usage: register.sh KIT_FOLDER [REGISTRY]}"
export VC_REGISTRY="${2:-$kit/registry.reg}"
umask 022  # the registry refuses folders that other users can write
shopt -s nullglob
modules=()
for module in "$kit"/*.so; do
  # The speech-API engine module registers as a class, and shared
  # libraries (libVCMGR10.so) are no modules.
  case "$(basename "$module")" in
    VCSAPI10.so | lib*.so) ;;
    *) modules+=("$module") ;;
  esac
done
if [ ${#modules[@]} -gt 0 ]; then
  "$kit/vcregsvr" "${modules[@]}" | { grep -v ': registered$' || true; }
fi
if [ -f "$kit/VCSAPI10.so" ]; then
  "$kit/vcregsvr" --inproc '{35E3A7E2-5EEC-11D3-8C54-0008C73C620A}' "$kit/VCSAPI10.so" |
    { grep -v ' registered$' || true; }
fi
"$kit/VCSVR10" --register >/dev/null

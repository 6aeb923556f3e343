#!/usr/bin/env bash
# Installs the tools the benchmarks compare against or drive: hyperfine to
# time whole commands, and the peers fd (fdfind) and plocate (updatedb).
# Checks first, so a machine that already has them spends no time here.
set -euo pipefail

pkgs=(hyperfine fd-find plocate)

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bench-setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

# plocate's package enables a daily timer that indexes the whole disk; a
# benchmark machine should not have that start in the middle of a run.
if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now plocate-updatedb.timer >/dev/null 2>&1 || true
fi

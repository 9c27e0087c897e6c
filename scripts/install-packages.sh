#!/usr/bin/env bash
# Installs the Debian packages that every part of the project lists in its packages.txt.
# Safe to re-run: only missing packages are installed, and the package index is refreshed
# at most once per run.
#
# A line is a package name, optionally followed by "unless-command=NAME": such a package is
# wanted only while no command NAME is on PATH, so that a tool installed another way (npm
# with a Node.js of its own) is left alone.
source "$(dirname "$0")/lib.sh"

wanted=()
for list in "$REPO_ROOT"/*/packages.txt; do
  while read -r pkg condition _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    if [[ "$condition" == unless-command=* ]] && command -v "${condition#unless-command=}" >/dev/null; then
      continue
    fi
    wanted+=("$pkg")
  done < "$list"
done

missing=()
for pkg in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  log "all ${#wanted[@]} packages present"
  exit 0
fi

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO=sudo
log "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq </dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null

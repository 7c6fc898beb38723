#!/usr/bin/env bash
# Installs the Debian packages named in scripts/packages.txt that this machine lacks.
# Run as root (or through sudo) on a Debian 12 machine; does nothing when all are present.
set -euo pipefail
cd "$(dirname "$0")"

missing=()
while read -r name; do
    case "$name" in '' | '#'*) continue ;; esac
    dpkg -s "$name" >/dev/null 2>&1 || missing+=("$name")
done <packages.txt

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
fi

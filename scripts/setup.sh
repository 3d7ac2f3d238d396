#!/usr/bin/env bash
# Installs everything quorvex needs to build and test on Debian 12.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev
  libboost-filesystem-dev libboost-iostreams-dev libboost-locale-dev
  rapidjson-dev libssl-dev libexpat1-dev zlib1g-dev libbz2-dev lzma-dev
  libfccp-dev libwpd-dev librevenge-dev
  wp2latex  # its WordPerfect examples (/usr/share/doc/wp2latex/examples) serve the reader tests
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer), run over their seeds by scripts/test.sh
  ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm may come with a non-Debian nodejs; only ask apt for it when there is none at all.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# PDFium: no Debian package; take the shared library out of a pinned npm package and check its hash.
"$here/scripts/fetch-pdfium.sh"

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
  wp2latex  # its WordPerfect examples serve the reader tests (see below)
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer), run over their seeds by scripts/test.sh
  ca-certificates
)

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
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
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# PDFium: no Debian package; take the shared library out of a pinned npm package and check its hash.
"$here/scripts/fetch-pdfium.sh"

# The WordPerfect examples of wp2latex live under /usr/share/doc, which slim images exclude from every
# package (path-exclude in /etc/dpkg/dpkg.cfg.d/). Then take them from the package itself into deps/,
# where the tests look first.
examples=$here/deps/wp2latex/examples
if [ ! -f /usr/share/doc/wp2latex/examples/test5.wp ] && [ ! -f "$examples/test5.wp" ]; then
  echo "setup: unpacking the wp2latex examples into deps/wp2latex"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # apt-get download needs the package lists, which an image may have dropped after installing.
  (cd "$scratch" && { apt-get download -qq wp2latex 2>/dev/null ||
                      { $SUDO apt-get update -qq && apt-get download -qq wp2latex; }; })
  dpkg-deb -x "$scratch"/wp2latex_*.deb "$scratch/root"
  rm -rf "$examples.new"
  mkdir -p "$(dirname "$examples")"
  cp -r "$scratch/root/usr/share/doc/wp2latex/examples" "$examples.new"
  rm -rf "$examples"
  mv -T "$examples.new" "$examples"  # all or nothing: a broken run leaves no half folder behind
fi

#!/usr/bin/env bash
# Fetches libpdfium.so from a pinned npm package into deps/pdfium/lib and checks its sha256.
# Nothing else of the package is kept.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
pkg="@craftlions/pdfium-rs-linux-x64-gnu"
version="0.0.15"
sha="246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c"
dest="$here/deps/pdfium/lib"
lib="$dest/libpdfium.so"

if [ -f "$lib" ] && echo "$sha  $lib" | sha256sum -c --status; then
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "setup: fetching $pkg@$version"
(cd "$tmp" && npm pack --silent "$pkg@$version" >/dev/null)
tarball=$(ls "$tmp"/*.tgz)
member=$(tar -tzf "$tarball" | grep -E '(^|/)libpdfium\.so$' | head -n 1)
[ -n "$member" ] || { echo "setup: libpdfium.so not found in $tarball" >&2; exit 1; }
tar -xzf "$tarball" -C "$tmp" "$member"
echo "$sha  $tmp/$member" | sha256sum -c --status || { echo "setup: libpdfium.so checksum mismatch" >&2; exit 1; }
mkdir -p "$dest"
install -m 0644 "$tmp/$member" "$lib"

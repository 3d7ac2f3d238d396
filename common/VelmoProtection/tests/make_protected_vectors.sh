#!/bin/sh
# Writes ProtectedVectors.inc: whole protected files, built byte by byte with the openssl
# command-line tool (PBKDF2-HMAC-SHA1 key and IV, AES-256-CFB8 prefix, SHA-1 fingerprint) and the
# trailer laid out by hand, so the provider's output is checked against an independent build.
# Usage: sh make_protected_vectors.sh > ProtectedVectors.inc
set -eu

salt=286ff7b97727293d6efbb0229b55e2f603df5c5757d1599571f12f6d72538efa  # the component's salt constant

hex_to_bin() { printf '%s' "$1" | sed 's/../\\x&/g' | xargs -0 printf '%b'; }
bin_to_hex() { od -An -v -tx1 | tr -d ' \n'; }
le32() { v=$(( $1 & 0xffffffff )); printf '%02x%02x%02x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)); }

vector() {  # password tenant plaintext ids...
    password=$1 tenant=$2 plain=$3
    shift 3
    derived=$(openssl kdf -keylen 48 -kdfopt digest:SHA1 -kdfopt "pass:$password" -kdfopt "hexsalt:$salt" \
        -kdfopt iter:50000 PBKDF2 | tr -d ':\n' | tr 'A-F' 'a-f')
    key=$(printf '%s' "$derived" | cut -c1-64)
    iv=$(printf '%s' "$derived" | cut -c65-96)
    size=${#plain}
    kept=$((size - size % 16))  # the cipher's tail rule; every vector here is 16 bytes or longer
    head=$(printf '%s' "$plain" | head -c $kept | openssl enc -aes-256-cfb8 -K "$key" -iv "$iv" | bin_to_hex)
    rest=$(printf '%s' "$plain" | tail -c +$((kept + 1)) | bin_to_hex)
    hash=$(printf '%s' "$plain" | openssl dgst -sha1 -binary | bin_to_hex)
    ids=""
    for id in "$@"; do ids="$ids$(le32 "$id")"; done
    trailer="03$(le32 $kept)5b422ebda8412752$(le32 "$tenant")$(le32 $#)$ids$hash$(le32 $((45 + 4 * $#)))"
    printf '    {"%s", %s, "%s", {%s}, "%s"},\n' "$password" "$tenant" "$plain" "$(echo "$@" | tr ' ' ',')" \
        "$head$rest$trailer"
}

echo "// Made by make_protected_vectors.sh; do not edit."
echo "// {password, tenant, plain content, ids, protected file as hex}"
vector "" 0 "Forty bytes of plain text, not a byte mo" 5 9
vector "p@ss word" 7 "Sixteen bytes!!!"
vector "p@ss word" -1 "A content of fifty bytes keeps its last two plain."

#!/bin/sh
# Writes AesVectors.inc: known answers for every cipher type of the AES cryptor, made with the
# openssl command-line tool from the key, IV and plaintext of the NIST SP 800-38A examples.
# Stream modes get 40 input bytes, of which the cryptor keeps the leading 32 (its tail rule), so the
# answer is the encryption of the first 32; block modes get 32 bytes and answer 48 (PKCS#7 padding).
# Usage: sh make_aes_vectors.sh > AesVectors.inc
set -eu

plain=6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef
key128=2b7e151628aed2a6abf7158809cf4f3c
key256=603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4
iv=000102030405060708090a0b0c0d0e0f
counter=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff

hex_to_bin() { printf '%s' "$1" | sed 's/../\\x&/g' | xargs -0 printf '%b'; }
bin_to_hex() { od -An -v -tx1 | tr -d ' \n'; }

first_bytes() { printf '%s' "$1" | cut -c1-$(($2 * 2)); }

row() {  # type cipher key iv input-bytes kept-bytes
    type=$1 cipher=$2 key=$3 ivhex=$4
    input=$(first_bytes "$plain" "$5")
    kept=$(first_bytes "$plain" "$6")
    if [ "$ivhex" = none ]; then
        out=$(hex_to_bin "$kept" | openssl enc "-$cipher" -K "$key" | bin_to_hex)
        ivhex=$iv  # the cryptor ignores it, but wants 16 bytes
    else
        out=$(hex_to_bin "$kept" | openssl enc "-$cipher" -K "$key" -iv "$ivhex" | bin_to_hex)
    fi
    printf '    {%s, "%s", "%s", "%s", "%s", "%s"},\n' "$type" "$cipher" "$key" "$ivhex" "$input" "$out"
}

echo "// Made by make_aes_vectors.sh; do not edit."
echo "// {type, cipher, key, iv, input, expected output}"
row 0 aes-128-ecb $key128 none 32 32
row 1 aes-256-ecb $key256 none 32 32
row 2 aes-128-cbc $key128 $iv 32 32
row 3 aes-256-cbc $key256 $iv 32 32
row 4 aes-128-cfb1 $key128 $iv 40 32
row 5 aes-128-cfb8 $key128 $iv 40 32
row 6 aes-128-cfb $key128 $iv 40 32
row 7 aes-256-cfb1 $key256 $iv 40 32
row 8 aes-256-cfb8 $key256 $iv 40 32
row 9 aes-256-cfb $key256 $iv 40 32
row 10 aes-128-ctr $key128 $counter 40 32
row 11 aes-256-ctr $key256 $counter 40 32

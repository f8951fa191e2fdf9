#!/usr/bin/env bash
# rar.exe under Wine, as the utility runs it on Windows: packs with and without a key (the key on its standard
# input), every archive read back by 7-Zip or unzip here on Linux and by rar.exe itself; a wrong key is 11, a
# changed byte 3; the archives of the Windows archiver (RAR 4, RAR 5) are tested; it answers as the utility's
# own archiver.
set -euo pipefail
bin=$(cd "$1" && pwd)
data=$(cd "$2" && pwd)
: "${WINEPREFIX:?run through scripts/test-windows}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key='7Q2M-X9KD-4HWT-R8PZ-B3NV-6YCE-J5FA'
cp "$bin/rar.exe" "$work/"
cd "$work"
rar() { wine rar.exe "$@" </dev/null; }
keyed() { printf '%s\n' "$key" | wine rar.exe "$@"; }
expect() {  # <status> <command...>
    local want=$1 status=0
    shift
    "$@" >/dev/null 2>errors || status=$?
    [ "$status" -eq "$want" ] || { echo "FAIL: $* gave $status, not $want:"; cat errors; exit 1; }
    echo "ok: $* -> $status"
}

[ "$(rar --medikant-arhiv | tr -d '\r')" = "Medikant Arhiv rar: WinZip AES-256" ] || { echo "FAIL: identity"; exit 1; }
echo "ok: rar.exe --medikant-arhiv"

mkdir "mapa ščž"
: >"mapa ščž/prazna.txt"
printf x >"mapa ščž/ena.txt"
head -c 17 /dev/urandom >"mapa ščž/sedemnajst.bin"
head -c 3000000 /dev/urandom >"mapa ščž/sken.jpg"
(yes 'PACIENT;Novak;Janez;1970-01-01;Ljubljana' || true) | head -c 2621447 >"mapa ščž/medikant.mdb"
printf jpeg >"mapa ščž/slika čšž.jpg"  # a member's own name in Slovene letters, found by the wildcard
files=(prazna.txt ena.txt sedemnajst.bin sken.jpg medikant.mdb "slika čšž.jpg")

expect 0 rar a plain "mapa ščž/*.*"
unzip -tq plain.rar
expect 0 keyed a -p encrypted "mapa ščž/*.*"
if command -v 7zz >/dev/null; then
    7zz t -p"$key" encrypted.rar >/dev/null
    echo "ok: 7zz t with the key"
fi
expect 0 keyed t -p -y encrypted.rar
expect 11 rar t -y encrypted.rar
printf '%s\n' '0000-0000-0000-0000-0000-0000-0000' >wrong
expect 11 sh -c 'wine rar.exe t -p -y encrypted.rar <wrong'
mkdir out
(cd out && printf '%s\n' "$key" | wine ../rar.exe e -p -y ../encrypted.rar >/dev/null)
for f in "${files[@]}"; do
    cmp "out/$f" "mapa ščž/$f"
done
echo "ok: rar.exe e with the key gives every file back byte for byte"

python3 - encrypted.rar damaged.rar <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'medikant.mdb') + 200  # inside the deflated, encrypted data of the database
data[at] ^= 0x10
open(sys.argv[2], 'wb').write(data)
PY
expect 3 keyed t -p -y damaged.rar

cp "$data/rar4.rar" "$data/rar5.rar" .
expect 0 rar t -y rar4.rar
expect 0 rar t -y rar5.rar

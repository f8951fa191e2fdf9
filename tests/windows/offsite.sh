#!/usr/bin/env bash
# MedikantArhiv.exe --arhiviraj under Wine with [Oblak] naming a bucket with object lock in a store of this test's
# own (one Ceph node, scripts/offsite-store, on ports apart from the Linux tests' store): the encrypted archive
# reaches the bucket through the Windows build's libcurl (plain HTTP, which a store on the loopback address may
# speak) as one object named by its generation, byte for byte the archive on the target, under a COMPLIANCE lock; the store's secret,
# written by hand as a string, is stored protected after the run.
set -euo pipefail
bin=$1
source_dir=$2
: "${WINEPREFIX:?run through scripts/test-windows}"
work=$(mktemp -d)
key='HKCU\Software\VB and VBA Program Settings\MEDIKANT'
store="$work/store"
cleanup() {
    "$source_dir/scripts/offsite-store" down "$store" >/dev/null 2>&1 || true
    wine reg delete "$key" /f >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

OFFSITE_RGW_PORT=7642 OFFSITE_MON_PORT=7643 "$source_dir/scripts/offsite-store" up "$store" >"$work/store.log" 2>&1 ||
    { cat "$work/store.log"; fail "the store did not start"; }
# shellcheck disable=SC1091
. "$store/env"
# A signed request with the practice's credentials, given on curl's standard input, never on a command line.
s3() {
    printf 'user = "%s:%s"\n' "$OFFSITE_ACCESS_KEY" "$OFFSITE_SECRET_KEY" |
        curl -s -K - --aws-sigv4 "aws:amz:$OFFSITE_REGION:s3" \
            -H "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" "$@"
}
bucket=wine-$$
made=$(s3 -X PUT -H "x-amz-bucket-object-lock-enabled: true" -o /dev/null -w '%{http_code}' "$OFFSITE_ENDPOINT/$bucket")
[ "$made" = 200 ] || fail "the bucket was not made ($made)"

program="$work/Medikant"
mkdir -p "$program" "$work/baza" "$work/Arhivi"
cp "$bin/MedikantArhiv.exe" "$bin/rar.exe" "$program/"
{ python3 -c 'import sys; p = bytearray(4096); p[1] = 1; p[4:19] = b"Standard Jet DB"; p[0x14] = 1; sys.stdout.buffer.write(p)'
  head -c 300000 /dev/urandom; } >"$work/baza/medikant.mdb"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
setting() { wine reg add "$key\\$1" /v "$2" /d "$3" /f >/dev/null; }
setting Baze MDB "$(windows_path "$work/baza")"
setting Baze TIP A
setting Arhiv LOKACIJA DISK
setting Arhiv DISK "$(windows_path "$work/Arhivi")"
setting Arhiv Sifriranje 1
setting Oblak Naslov "$OFFSITE_ENDPOINT"
setting Oblak Vedro "$bucket"
setting Oblak Regija "$OFFSITE_REGION"
setting Oblak Mapa ordinacija
setting Oblak DostopniKljuc "$OFFSITE_ACCESS_KEY"
setting Oblak ZaklepDni 1
# The key of a recovery sheet and the store's secret from a file, not on a command line.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\MEDIKANT\\Arhiv]\r\n"Kljuc"="B8BW-7R4J-9FC6-Y3KH-MB25-Q4YR-8BX9"\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\MEDIKANT\\Oblak]\r\n"Skrivnost"="%s"\r\n' \
    "$OFFSITE_SECRET_KEY" >"$work/skrivnosti.reg"
wine reg import "$(windows_path "$work/skrivnosti.reg")" >/dev/null 2>&1
rm -f "$work/skrivnosti.reg"
wine reg query "$key\\Oblak" /v Skrivnost | grep -q REG_SZ || fail "the secret was not written"

status=0
(cd "$program" && wine MedikantArhiv.exe --arhiviraj) >"$work/out" 2>&1 || status=$?
echo "MedikantArhiv.exe --arhiviraj: exit status $status"
[ "$status" -eq 0 ] || { cat "$work/out"; fail "exit status $status, not 0"; }
grep -q "Kopiranje v oblak" "$work/out" || { cat "$work/out"; fail "no off-site copy was logged"; }

listing=$(s3 "$OFFSITE_ENDPOINT/$bucket?list-type=2&prefix=ordinacija")
names=$(printf '%s' "$listing" | grep -o '<Key>[^<]*</Key>' | sed 's/<[^>]*>//g')
[ "$(printf '%s\n' "$names" | grep -c .)" = 1 ] || fail "not one object in the bucket: $names"
printf '%s\n' "$names" | grep -Eq '^ordinacija/arhiv-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{4}\.rar$' ||
    fail "the object is not named by its generation: $names"
s3 -o "$work/stored.rar" "$OFFSITE_ENDPOINT/$bucket/$names"
cmp -s "$work/stored.rar" "$work/Arhivi/arhiv.rar" || fail "the stored object differs from the archive on the target"
s3 -I "$OFFSITE_ENDPOINT/$bucket/$names" | tr -d '\r' | grep -qi '^x-amz-object-lock-mode: COMPLIANCE' ||
    fail "the object is not locked"
echo "the archive is in the bucket as $names, byte for byte, locked"
wine reg query "$key\\Oblak" /v Skrivnost | grep -q REG_BINARY || fail "the store's secret is still in the clear"
echo "the store's secret is stored protected"

#!/usr/bin/env bash
# MedikantArhiv.exe --arhiviraj under Wine, its settings in the registry where Medikant keeps them, archives a
# database to a folder on the hard disk and to the removable drive e:. Each archive tests clean with unzip -t
# here on Linux and holds the database byte for byte. Typed in cmd, "MedikantArhiv" is the console twin
# MedikantArhiv.com (a console program, which cmd waits for): it prints the help with the exit statuses and
# hands the run's exit status to cmd.
set -euo pipefail
bin=$1
: "${WINEPREFIX:?run through scripts/test-windows}" "${MA_WINE_REMOVABLE_FOLDER:?run through scripts/test-windows}"
work=$(mktemp -d)
key='HKCU\Software\VB and VBA Program Settings\MEDIKANT'
cleanup() {
    wine reg delete "$key" /f >/dev/null 2>&1 || true
    rm -f "$MA_WINE_REMOVABLE_FOLDER/arhiv.rar"
    rm -rf "$work"
}
trap cleanup EXIT

program="$work/Medikant Šentjur"
mkdir -p "$program" "$work/baza" "$work/cilj ščž"
cp "$bin/MedikantArhiv.exe" "$bin/MedikantArhiv.com" "$bin/rar.exe" "$bin/arhiv.html" "$program/"
# A database as Access writes it: page 0 (its signature and version), then records and bytes that do not compress.
{ python3 -c 'import sys; p = bytearray(4096); p[1] = 1; p[4:19] = b"Standard Jet DB"; p[0x14] = 1; sys.stdout.buffer.write(p)'
  head -c 1500000 /dev/urandom; (yes 'PACIENT;Novak;Janez;1970-01-01;Ljubljana' || true) | head -c 3000000; } >"$work/baza/medikant.mdb"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
setting() { wine reg add "$key\\$1" /v "$2" /d "$3" /f >/dev/null; }
archive() {  # the unattended run from the program folder, as the scheduled task starts it
    local status=0
    (cd "$program" && wine MedikantArhiv.exe --arhiviraj) || status=$?
    echo "MedikantArhiv.exe --arhiviraj: exit status $status"
    return $status
}
check() {  # <archive>
    unzip -t "$1"
    unzip -p "$1" medikant.mdb | cmp - "$work/baza/medikant.mdb"
    echo "$1: tested clean, the database byte for byte"
}

setting Baze MDB "$(windows_path "$work/baza")"
setting Baze TIP A

echo "== in a console"
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p'; }
[ "$(subsystem "$program/MedikantArhiv.com")" = "(Windows CUI)" ] || { echo "MedikantArhiv.com is no console program"; exit 1; }
[ "$(subsystem "$program/MedikantArhiv.exe")" = "(Windows GUI)" ] || { echo "MedikantArhiv.exe is no windowed program"; exit 1; }
help=$(cd "$program" && wine cmd /c "MedikantArhiv --help" | tr -d '\r')
for line in "Uporaba: MedikantArhiv [--arhiviraj" "Izhodni status ukaza --arhiviraj:" \
    "   0  vsi arhivi so na mediju in preverjeni" "   9  lokacija arhiva ni shranjena" "  64  napa"; do
    grep -qF -- "$line" <<<"$help" || { echo "cmd /c MedikantArhiv --help does not print: $line"; echo "$help"; exit 1; }
done
echo "cmd /c MedikantArhiv --help: the usage and the exit statuses"
status=0
(cd "$program" && wine cmd /c "MedikantArhiv --arhiviraj") 2>"$work/konzola.txt" || status=$?
[ "$status" = 9 ] || { echo "cmd /c MedikantArhiv --arhiviraj with no target stored: status $status, not 9"; exit 1; }
grep -aq . "$work/konzola.txt" || { echo "the run printed nothing to the console"; exit 1; }
echo "cmd /c MedikantArhiv --arhiviraj with no target stored: status 9, its lines on the console"

echo "== to a folder on the hard disk"
setting Arhiv LOKACIJA DISK
setting Arhiv DISK "$(windows_path "$work/cilj ščž")"
archive
status=0
(cd "$program" && wine cmd /c "MedikantArhiv --arhiviraj") 2>/dev/null || status=$?
[ "$status" = 0 ] || { echo "cmd /c MedikantArhiv --arhiviraj: status $status, not 0"; exit 1; }
echo "cmd /c MedikantArhiv --arhiviraj: status 0"
check "$work/cilj ščž/arhiv.rar"
# The log is in the system's code page: its Slovene letters are matched as any.
LC_ALL=C grep -aq "Arhiv uspe.no zaklju.en!" "$program/arhiv/logfile.mdk" || { echo "no success in the log:"; tail -c 300 "$program/arhiv/logfile.mdk" | od -c; exit 1; }

echo "== to the removable drive e:"
rm -f "$MA_WINE_REMOVABLE_FOLDER/arhiv.rar"
setting Arhiv LOKACIJA ZIP
setting Arhiv ZIP e:
archive
check "$MA_WINE_REMOVABLE_FOLDER/arhiv.rar"

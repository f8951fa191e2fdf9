#!/usr/bin/env bash
# The installer under Wine, silently: into a folder that already holds a practice's rar.exe (kept, and kept
# again by the uninstaller, which also leaves the archives and the working folder), and into an empty folder
# (everything installed, and everything removed again).
set -euo pipefail
installer=$1
: "${WINEPREFIX:?run through scripts/test-windows}"
name=MedikantTest$$
dir="$WINEPREFIX/drive_c/$name"
trap 'rm -rf "$dir" "$dir-prazna"' EXIT

fail() { echo "FAILED: $*"; exit 1; }
present() { for f in "$@"; do [ -e "$dir/$f" ] || fail "$f is missing"; done; }
absent() { for f in "$@"; do [ ! -e "$dir/$f" ] || fail "$f is still there"; done; }
uninstall() {
    wine "$dir/MedikantArhiv-odstranitev.exe" /S
    # The uninstaller runs on from a copy of itself: wait until it has removed itself (two minutes at most).
    for _ in $(seq 1200); do
        [ -e "$dir/MedikantArhiv-odstranitev.exe" ] || return 0
        sleep 0.1
    done
    fail "the uninstaller did not finish"
}

echo "== a folder of Medikant with its own rar.exe, archives and working folder"
mkdir -p "$dir/arhiv"
printf 'the practice rar.exe' >"$dir/rar.exe"
printf 'arhiv' >"$dir/arhiv.rar"
printf 'log' >"$dir/arhiv/logfile.mdk"
wine "$installer" /S "/D=C:\\$name"
present MedikantArhiv.exe arhiv.html MedikantArhiv-odstranitev.exe
[ "$(cat "$dir/rar.exe")" = 'the practice rar.exe' ] || fail "the practice's rar.exe was replaced"
find "$WINEPREFIX/drive_c" -name 'Medikant Arhiv.lnk' | grep -q . || fail "no shortcut"
# The logon notice starts with the user's session; the event log knows the source of the runs' entries.
find "$WINEPREFIX/drive_c" -name 'Medikant Arhiv - opozorilo.lnk' | grep -q . || fail "no logon notice"
eventlog='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Medikant Arhiv'
wine reg query "$eventlog" /v EventMessageFile | grep -qi "MedikantArhiv.exe" || fail "no event log source"
uninstall
absent MedikantArhiv.exe arhiv.html MedikantArhiv-odstranitev.exe
present rar.exe arhiv.rar arhiv/logfile.mdk
! find "$WINEPREFIX/drive_c" -name 'Medikant Arhiv - opozorilo.lnk' | grep -q . || fail "the logon notice stays"
! wine reg query "$eventlog" >/dev/null 2>&1 || fail "the event log source stays"
[ "$(cat "$dir/rar.exe")" = 'the practice rar.exe' ] || fail "the practice's rar.exe was touched"
echo "kept: rar.exe, arhiv.rar, arhiv/logfile.mdk"

echo "== an empty folder"
dir="$dir-prazna"
wine "$installer" /S "/D=C:\\$name-prazna"
present MedikantArhiv.exe arhiv.html rar.exe MedikantArhiv-odstranitev.exe
uninstall
[ ! -e "$dir" ] || fail "the folder is left: $(ls -A "$dir")"
echo "installed and removed whole"

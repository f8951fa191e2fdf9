#!/usr/bin/env bash
# The installer under Wine, silently, as a practice's IT person runs it, and its uninstaller after it:
# - a folder of Medikant with the practice's own rar.exe, archives and working folder, installed twice (a
#   reinstall) and uninstalled: nothing the installation brought is left (the logon notice and the event
#   log's source included); the practice's rar.exe (asked whether it is the utility's own, never replaced),
#   the archives and the working folder are;
# - an empty folder, installed twice and uninstalled: the folder is gone whole, the bundled rar.exe with it;
# - an older rar.exe of an earlier installation, recorded as its own or recorded wrongly as the practice's (an
#   older installer did so on a reinstall; the archiver answers as the utility's own): replaced by this
#   installation's, and removed by the uninstaller;
# - the nightly archive (/NOCNO): the task is made for the user logged on, recorded, and removed by the
#   uninstaller; a task that cannot be made (the Task Scheduler's tool fails) is said by the exit status 2 and
#   not recorded.
# Nothing lands outside the Wine prefix and the test's folders (scripts/test-windows turns Wine's menu builder
# off, which would write the shortcuts as .desktop files into the home folder).
set -euo pipefail
installer=$1
bin=$2
: "${WINEPREFIX:?run through scripts/test-windows}"
name=MedikantTest$$
root="$WINEPREFIX/drive_c"
stamp=$(mktemp)
trap 'rm -rf "$root/$name"-* "$stamp"' EXIT
manifest=MedikantArhiv-namestitev.ini
installed=(MedikantArhiv.exe MedikantArhiv.com arhiv.html MedikantArhiv-odstranitev.exe "$manifest")
shortcuts=("$root/users/Public/Desktop/Medikant Arhiv.lnk"
           "$root/ProgramData/Microsoft/Windows/Start Menu/Programs/Medikant Arhiv.lnk")
task="$root/windows/system32/tasks/Medikant Arhiv"
notice="$root/ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp/Medikant Arhiv - opozorilo.lnk"

fail() { echo "FAILED: $*"; exit 1; }
present() { for f in "$@"; do [ -e "$dir/$f" ] || fail "$f is missing in $dir"; done; }
absent() { for f in "$@"; do [ ! -e "$dir/$f" ] || fail "$f is still in $dir"; done; }
record() { sed -n "s/^$1=//p" "$dir/$manifest" | tr -d '\r'; }
install() {  # [options...]
    local status=0
    wine "$installer" /S "$@" "/D=C:\\$(basename "$dir")" || status=$?
    return $status
}
uninstall() {
    wine "$dir/MedikantArhiv-odstranitev.exe" /S
    # The uninstaller runs on from a copy of itself: wait until it has removed itself (two minutes at most).
    for _ in $(seq 1200); do
        [ -e "$dir/MedikantArhiv-odstranitev.exe" ] || return 0
        sleep 0.1
    done
    fail "the uninstaller did not finish"
}
theirs() {  # every program file installed is this build's
    for f in MedikantArhiv.exe MedikantArhiv.com "$@"; do
        cmp -s "$dir/$f" "$bin/$f" || fail "$f is not this installation's"
    done
    grep -q '<code>C:\\Arhiv</code>' "$dir/arhiv.html" || fail "the help page's example folder is not a Windows one"
    for s in "${shortcuts[@]}"; do [ -e "$s" ] || fail "no shortcut $s"; done
}
no_shortcuts() { for s in "${shortcuts[@]}"; do [ ! -e "$s" ] || fail "the shortcut $s is left"; done; }

echo "== a folder of Medikant with its own rar.exe, archives and working folder: install, install again, uninstall"
dir="$root/$name-praksa"
mkdir -p "$dir/arhiv"
printf 'the practice rar.exe' >"$dir/rar.exe"
printf 'arhiv' >"$dir/arhiv.rar"
printf 'log' >"$dir/arhiv/logfile.mdk"
eventlog='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Medikant Arhiv'
for round in first again; do
    install
    present "${installed[@]}"
    theirs
    [ "$(cat "$dir/rar.exe")" = 'the practice rar.exe' ] || fail "the practice's rar.exe was replaced ($round)"
    [ "$(record rar)" = 0 ] || fail "the practice's rar.exe is recorded as the installation's ($round)"
    # The logon notice starts with every user's session; the event log knows the source of the runs' entries.
    [ -e "$notice" ] || fail "no logon notice ($round)"
    wine reg query "$eventlog" /v EventMessageFile | grep -qi "MedikantArhiv.exe" || fail "no event log source"
done
uninstall
absent "${installed[@]}"
present rar.exe arhiv.rar arhiv/logfile.mdk
[ ! -e "$notice" ] || fail "the logon notice stays"
! wine reg query "$eventlog" >/dev/null 2>&1 || fail "the event log source stays"
[ "$(cat "$dir/rar.exe")" = 'the practice rar.exe' ] || fail "the practice's rar.exe was touched"
no_shortcuts
echo "kept: rar.exe, arhiv.rar, arhiv/logfile.mdk; nothing of the installation left"

echo "== an empty folder: install, install again, uninstall"
dir="$root/$name-prazna"
for round in first again; do
    install
    present "${installed[@]}" rar.exe
    theirs rar.exe
    [ "$(record rar)" = 1 ] || fail "the bundled rar.exe is not recorded as the installation's ($round)"
done
uninstall
[ ! -e "$dir" ] || fail "the folder is left: $(ls -A "$dir")"
no_shortcuts
echo "installed twice and removed whole"

echo "== an older rar.exe of an earlier installation: replaced, and removed by the uninstaller"
for recorded in 1 0; do
    dir="$root/$name-starejsa$recorded"
    mkdir -p "$dir"
    if [ "$recorded" = 1 ]; then
        printf 'an older rar.exe' >"$dir/rar.exe"
    else
        # An older build of the utility's archiver: it answers as the utility's own.
        cat "$bin/rar.exe" >"$dir/rar.exe"
        printf 'older' >>"$dir/rar.exe"
    fi
    printf '[Namestitev]\r\nrar=%s\r\n' "$recorded" >"$dir/$manifest"
    install
    theirs rar.exe
    [ "$(record rar)" = 1 ] || fail "the replaced rar.exe is not recorded as the installation's (recorded $recorded)"
    uninstall
    [ ! -e "$dir" ] || fail "the folder is left: $(ls -A "$dir")"
    echo "recorded as rar=$recorded: replaced and removed"
done

echo "== the nightly archive"
dir="$root/$name-opravilo"
rm -f "$task"
install /NOCNO
[ -e "$task" ] || fail "no task was made"
[ "$(record opravilo)" = 1 ] || fail "the task is not recorded"
[ -n "$(record uporabnik)" ] || fail "the task's user is not recorded"
iconv -f utf-16 -t utf-8 "$task" 2>/dev/null | grep -q '<StartWhenAvailable>true</StartWhenAvailable>' ||
    grep -aq '<StartWhenAvailable>true</StartWhenAvailable>' "$task" || fail "the task does not start when available"
echo "made for $(record uporabnik)"
uninstall
[ ! -e "$task" ] || fail "the uninstaller left the task"
dir="$root/$name-brez-opravila"
status=0
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};schtasks.exe=d" install /NOCNO || status=$?
[ "$status" = 2 ] || fail "a task that could not be made ended the installation with status $status, not 2"
[ -z "$(record opravilo)" ] || fail "a task that could not be made is recorded"
uninstall
echo "a task that cannot be made: exit status 2, not recorded"

echo "== nothing outside the prefix"
for place in "$HOME" "$HOME/Desktop" "$HOME/.local/share/applications"; do
    left=$(find "$place" -maxdepth 1 -newer "$stamp" -iname '*medikant*' 2>/dev/null || true)
    [ -z "$left" ] || fail "left in the home folder: $left"
done
echo "nothing in the home folder"

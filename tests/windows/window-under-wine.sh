#!/usr/bin/env bash
# The utility's windows under Wine with the system's own windows platform, on a display of their own with a
# window manager, in a Wine prefix of their own (the other Windows tests run offscreen, without a display):
#   window-under-wine.sh fonts <program folder>      every character of the windows is drawn (test_fonts_win)
#   window-under-wine.sh keyboard <program folder>   an archive, a restore and a clearing with one Enter per box
set -euo pipefail
what=$1
bin=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
export WINEPREFIX=$work/wine
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

run() {
    # The display's window manager is for X programs; the Windows programs draw with Wine.
    unset QT_QPA_PLATFORM
    wineboot -i >/dev/null 2>&1
    case $what in
    fonts)
        wine "$bin/test_fonts_win.exe"
        ;;
    keyboard)
        local program="$work/Medikant" baza="$work/Baza podatkov" cilj="$work/Arhivi"
        mkdir -p "$program" "$baza" "$cilj"
        cp "$bin/MedikantArhiv.exe" "$bin/rar.exe" "$bin/arhiv.html" "$program/"
        # A database as Access writes it: page 0 (its signature and version), then bytes.
        { python3 -c 'import sys; p = bytearray(4096); p[1] = 1; p[4:19] = b"Standard Jet DB"; p[0x14] = 1; sys.stdout.buffer.write(p)'
          head -c 200000 /dev/urandom; } >"$baza/medikant.mdb"
        local key='HKCU\Software\VB and VBA Program Settings\MEDIKANT'
        wine reg add "$key\\Baze" /v MDB /d "$(windows_path "$baza")" /f >/dev/null
        wine reg add "$key\\Baze" /v TIP /d A /f >/dev/null
        wine reg add "$key\\Arhiv" /v LOKACIJA /d DISK /f >/dev/null
        wine reg add "$key\\Arhiv" /v DISK /d "$(windows_path "$cilj")" /f >/dev/null
        # The practice's own restore codes (1012 of them, as the setting holds them): each one 314159.
        wine reg add "$key\\Arhiv" /v Kode /d "$(python3 -c 'print(",".join(["314159"] * 1012))')" /f >/dev/null
        local status=0
        wine "$bin/keyboard_only.exe" "$(windows_path "$program")" "$(windows_path "$baza")" \
            "$(windows_path "$cilj")" 314159 || status=$?
        if [ "$status" != 0 ]; then
            import -window root "$bin/keyboard-only-failure.png" 2>/dev/null &&
                echo "the screen at the failure: $bin/keyboard-only-failure.png"
            echo "the log:"
            iconv -f cp1250 -t utf-8 "$program/arhiv/logfile.mdk" 2>/dev/null | tail -n 30 || true
        fi
        return $status
        ;;
    *)
        echo "usage: $0 fonts|keyboard <program folder>" >&2
        return 2
        ;;
    esac
}
export -f run windows_path
export what bin work
"$here/scripts/with-window-manager" --screen 1024x768 bash -euc run

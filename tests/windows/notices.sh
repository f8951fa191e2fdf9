#!/usr/bin/env bash
# MedikantArhiv.exe --arhiviraj under Wine, with a target folder that is not there: the run ends with its own
# status (2), mails the Linux SMTP server of this test (python3-aiosmtpd) one message whose Slovene subject
# and text arrive whole, and writes its entry to the event log with the ID of its ending (1002), which Wine's
# stub of the event log traces.
set -euo pipefail
bin=$1
source_dir=$2
: "${WINEPREFIX:?run through scripts/test-windows}"
work=$(mktemp -d)
key='HKCU\Software\VB and VBA Program Settings\MEDIKANT'
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wine reg delete "$key" /f >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

program="$work/Medikant"
mkdir -p "$program" "$work/baza" "$work/messages"
cp "$bin/MedikantArhiv.exe" "$bin/rar.exe" "$program/"
head -c 100000 /dev/urandom >"$work/baza/medikant.mdb"

# The server: Debian's Python (another python3 may stand first on the path), on a free port it prints.
mkfifo "$work/port"
/usr/bin/python3 "$source_dir/tests/support/smtp-server.py" --messages "$work/messages" </dev/null >"$work/port" &
server_pid=$!
read -r word port <"$work/port"
[ "$word" = port ] || fail "the SMTP server did not start"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
setting() { wine reg add "$key\\$1" /v "$2" /d "$3" /f >/dev/null; }
setting Baze MDB "$(windows_path "$work/baza")"
setting Baze TIP A
setting Arhiv LOKACIJA DISK
setting Arhiv DISK "$(windows_path "$work/ni tega")"
setting Obvestila Streznik "smtp://127.0.0.1:$port"
setting Obvestila Posiljatelj "arhiv@ambulanta.si"
setting Obvestila Prejemniki "podpora@servis.si"

status=0
(cd "$program" && WINEDEBUG=fixme+eventlog,+eventlog wine MedikantArhiv.exe --arhiviraj) >"$work/out" 2>&1 || status=$?
echo "MedikantArhiv.exe --arhiviraj: exit status $status"
[ "$status" -eq 2 ] || { cat "$work/out"; fail "exit status $status, not 2"; }

/usr/bin/python3 - "$work/messages" <<'PY'
import glob, json, sys
messages = sorted(glob.glob(sys.argv[1] + "/*.json"))
assert len(messages) == 1, messages
mail = json.load(open(messages[0], encoding="utf-8"))
print("subject:", mail["subject"])
assert mail["subject"].endswith(": nočno arhiviranje ni uspelo"), mail["subject"]
assert mail["text"].startswith("Nočno arhiviranje "), mail["text"]
assert "ni uspelo: Pogon " in mail["text"] and "Izhodni status: 2" in mail["text"], mail["text"]
assert mail["to"] == ["podpora@servis.si"], mail["to"]
PY
# ReportEventW(source, type, category, event ID 1002 = 0x3ea, ...)
grep -q 'ReportEventW.*0x000003ea' "$work/out" || { grep -i eventlog "$work/out" | head; fail "no event log entry 1002"; }
echo "mailed, and the event log entry 1002 written"

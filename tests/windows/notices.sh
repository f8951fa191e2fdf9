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
{ python3 -c 'import sys; p = bytearray(4096); p[1] = 1; p[4:19] = b"Standard Jet DB"; p[0x14] = 1; sys.stdout.buffer.write(p)'
  head -c 100000 /dev/urandom; } >"$work/baza/medikant.mdb"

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
(cd "$program" && WINEDEBUG=fixme+advapi wine MedikantArhiv.exe --arhiviraj) >"$work/out" 2>&1 || status=$?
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

echo "== STARTTLS and a login through Schannel; the password, written by hand as a string, stored protected"
# (Wine's Schannel does not check the certificate's chain, which real Windows does: this part shows the
# encrypted connection and the login, not the check.)
kill "$server_pid"
mkdir -p "$work/certs" "$work/messages2"
/usr/bin/python3 "$source_dir/tests/support/smtp-server.py" --make-certs "$work/certs"
rm -f "$work/port" && mkfifo "$work/port"
printf 'geslo-Z1x\n' | /usr/bin/python3 "$source_dir/tests/support/smtp-server.py" --messages "$work/messages2" \
    --tls "$work/certs" --login ambulanta >"$work/port" &
server_pid=$!
read -r word port <"$work/port"
[ "$word" = port ] || fail "the SMTP server did not start"
setting Obvestila Streznik "smtp://localhost:$port"
setting Obvestila Uporabnik ambulanta
# The password from a file, not on a command line.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\MEDIKANT\\Obvestila]\r\n"Geslo"="geslo-Z1x"\r\n' \
    >"$work/geslo.reg"
wine reg import "$(windows_path "$work/geslo.reg")" >/dev/null 2>&1
wine reg query "$key\\Obvestila" /v Geslo | grep -q REG_SZ || fail "the password was not written"
status=0
(cd "$program" && wine MedikantArhiv.exe --arhiviraj) >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || { cat "$work/out"; fail "exit status $status, not 2"; }
/usr/bin/python3 - "$work/messages2" <<'PY'
import glob, json, sys
messages = sorted(glob.glob(sys.argv[1] + "/*.json"))
assert len(messages) == 1, messages
mail = json.load(open(messages[0], encoding="utf-8"))
assert mail["encrypted"] and mail["loggedIn"], mail
PY
wine reg query "$key\\Obvestila" /v Geslo | grep -q REG_BINARY || fail "the password is still in the clear"
echo "mailed over STARTTLS after a login; the password is stored protected"

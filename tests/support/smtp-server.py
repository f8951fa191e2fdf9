#!/usr/bin/python3
"""A real SMTP server for the tests (Debian's python3-aiosmtpd), on 127.0.0.1 and a free port.

  smtp-server.py --make-certs DIR
      makes a test authority (ca.pem) and a certificate for 127.0.0.1 and localhost signed by it
      (server.pem, server.key) in DIR, with the openssl command.
  smtp-server.py --messages DIR [--tls DIR] [--implicit-tls] [--login NAME] [--refuse ADDRESS]...
      serves until it is ended. --tls offers STARTTLS with DIR's certificate (--implicit-tls: TLS from the
      first byte, as smtps:// speaks it). --login requires a login of that name before any mail; its
      password is the first line of standard input, never an argument. Each message received is written
      to DIR as NNN.json: envelope, subject decoded, the plain-text body decoded, whether the connection was
      encrypted and the sender logged in. Prints "port N" once it listens.
"""
import argparse
import asyncio
import email
import email.policy
import json
import os
import ssl
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult


def make_certs(folder):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Medikant Test CA")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Recorder:
    def __init__(self, folder, refused):
        self.folder = folder
        self.refused = {a.lower() for a in refused}
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 Ni takega prejemnika"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        body = message.get_body(preferencelist=("plain",))
        record = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "subject": str(message["subject"]),
            "text": body.get_content() if body is not None else "",
            "encrypted": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
            "loggedIn": bool(session.authenticated),
            "raw": envelope.content.decode("ascii", "replace"),
        }
        self.count += 1
        path = os.path.join(self.folder, "%03d.json" % self.count)
        with open(path + ".tmp", "w", encoding="utf-8") as out:
            json.dump(record, out, ensure_ascii=False)
        os.rename(path + ".tmp", path)
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--make-certs")
    parser.add_argument("--messages")
    parser.add_argument("--tls")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--login")
    parser.add_argument("--refuse", action="append", default=[])
    options = parser.parse_args()
    if options.make_certs:
        make_certs(options.make_certs)
        return
    password = sys.stdin.readline().rstrip("\n") if options.login else None

    context = None
    if options.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(os.path.join(options.tls, "server.pem"), os.path.join(options.tls, "server.key"))

    def authenticate(server, session, envelope, mechanism, data):
        ok = (data is not None and data.login.decode() == options.login
              and data.password.decode() == password)
        return AuthResult(success=ok, handled=False)  # a refusal is answered with 535

    recorder = Recorder(options.messages, options.refuse)

    def factory():
        return SMTP(recorder, hostname="test.medikant.si",
                    tls_context=None if options.implicit_tls else context,
                    authenticator=authenticate if options.login else None,
                    auth_required=bool(options.login),
                    auth_require_tls=not options.implicit_tls)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if options.implicit_tls else None))
    print("port", server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()

"""SMTP peer for the tests: aiosmtpd with STARTTLS or implicit TLS, AUTH PLAIN/LOGIN/XOAUTH2, and a spool.

Every accepted message becomes a folder <spool>/<n> (written aside, then renamed) holding one file per field:
ehlo, tls ("1" or "0"), user, mail_from, mail_options and rcpt_tos (one per line), and data (the DATA bytes as
received, dot-unstuffed). Runs until SIGTERM.
"""
import argparse
import asyncio
import base64
import json
import os
import signal
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--spool", required=True)
    parser.add_argument("--tls", choices=["starttls", "implicit", "none"], default="starttls")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--more-user", action="append", default=[])
    parser.add_argument("--token", default="")
    parser.add_argument("--size", type=int, default=0)
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--exclude-auth", action="append", default=[])
    parser.add_argument("--ready-fd", type=int, help="descriptor that gets one line once the server accepts mail")
    parser.add_argument("--hold", choices=["mail", "data-end"],
                        help="hold the answer to MAIL FROM, or the one after the end of the data, until released")
    parser.add_argument("--held-marker", help="file created once an answer is held")
    parser.add_argument("--released-marker", help="file whose presence releases every held answer")
    parser.add_argument("--drop-after-data", action="store_true",
                        help="store each message, then close its connection without answering the end of the data")
    parser.add_argument("--misbehaviour-file",
                        help="file naming, one a line, what the server does wrong from now on: unreadable-data-end "
                             "(the end of the data is answered with a line without a reply code once the message is "
                             "stored), defer-rcpt-once-taken (RCPT TO is answered 451 once a message was stored)")
    parser.add_argument("--mail-log", help="file that gets every MAIL FROM address, one a line, as it arrives")
    return parser.parse_args()


class Recorder:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.lock = threading.Lock()

    # A file, not a signal: a signal can reach a thread that never runs the handler, and the answer stays held.
    def released(self):
        return os.path.exists(self.args.released_marker)

    def misbehaves(self, how):
        try:
            with open(self.args.misbehaviour_file) as f:
                return how in f.read().split()
        except (OSError, TypeError):
            return False

    async def hold(self, step):
        if self.args.hold != step or self.released():
            return
        with open(self.args.held_marker, "w"):
            pass
        while not self.released():
            await asyncio.sleep(0.02)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.args.mail_log:
            with open(self.args.mail_log, "a") as log:
                log.write(address + "\n")
        await self.hold("mail")
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.args.refuse_rcpt:
            return "550 5.1.1 Mailbox unavailable"
        if self.misbehaves("defer-rcpt-once-taken") and self.count > 0:
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        await self.hold("data-end")
        with self.lock:
            self.count += 1
            number = self.count
        fields = {
            "ehlo": session.host_name.encode(),
            "tls": b"1" if session.ssl is not None or self.args.tls == "implicit" else b"0",
            "user": session.auth_data.login if isinstance(session.auth_data, LoginPassword) else b"",
            "mail_from": envelope.mail_from.encode(),
            "mail_options": "\n".join(envelope.mail_options).encode(),
            "rcpt_tos": "\n".join(envelope.rcpt_tos).encode(),
            "data": envelope.original_content,
        }
        folder = os.path.join(self.args.spool, "%04d" % number)
        os.mkdir(folder + ".part")
        for name, value in fields.items():
            with open(os.path.join(folder + ".part", name), "wb") as f:
                f.write(value)
        os.rename(folder + ".part", folder)
        if self.args.drop_after_data:
            # The message is taken; the answer never leaves (what is written to a closing transport is dropped).
            server.transport.close()
        if self.misbehaves("unreadable-data-end"):
            return "Message accepted"
        return "250 2.0.0 Message accepted"

    async def auth_XOAUTH2(self, server, args):
        if len(args) < 2:
            return AuthResult(success=False, handled=False)
        try:
            fields = base64.b64decode(args[1], validate=True).decode().split("\x01")
        except Exception:
            return AuthResult(success=False, handled=False)
        user = fields[0][len("user="):] if fields and fields[0].startswith("user=") else None
        token = fields[1][len("auth=Bearer "):] if len(fields) > 1 and fields[1].startswith("auth=Bearer ") else None
        if user == self.args.user and token and token == self.args.token:
            return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))
        # RFC 7628: a failure comes as a challenge with the error, which the client answers with an empty line.
        error = json.dumps({"status": "401", "schemes": "bearer", "scope": "https://mail.test/"})
        await server.challenge_auth(error)
        return AuthResult(success=False, handled=False)


def authenticator(args):
    def check(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        users = [args.user] + args.more_user
        if auth_data.login.decode() in users and auth_data.password.decode() == args.password:
            return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False)
    return check


def main():
    args = parse_args()
    context = None
    if args.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    kwargs = dict(
        hostname="127.0.0.1",
        port=args.port,
        server_hostname="smtp.test",
        ident="Tolvanic test peer",
        data_size_limit=args.size or None,
        authenticator=authenticator(args),
        auth_exclude_mechanism=args.exclude_auth,
    )
    if args.tls == "starttls":
        kwargs.update(tls_context=context, require_starttls=True, auth_require_tls=True)
    elif args.tls == "implicit":
        kwargs.update(ssl_context=context, auth_require_tls=False)
    else:
        kwargs.update(auth_require_tls=False)
    recorder = Recorder(args)
    controller = Controller(recorder, **kwargs)
    controller.start()  # returns once the server answers on its port
    if args.ready_fd is not None:
        with os.fdopen(args.ready_fd, "w") as ready:
            ready.write("listening on %d\n" % args.port)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()

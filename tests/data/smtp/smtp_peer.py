"""SMTP peer for the mail client tests, on 127.0.0.1 at a free port.

Modes:
  aiosmtpd   a real aiosmtpd server; recipients starting with "refuse" get 550. Every command
             is recorded as it arrived ("HELO x", "MAIL FROM:<a>", ...) and the message as
             "DATA-CONTENT <text>" (after aiosmtpd has undone the dot rule).
  split      a plain server that sends its greeting in two writes 300 ms apart and answers
             every line with one reply; records every line exactly.
  close      greets, then closes the connection at once.
  silent     accepts and never says anything.
  lines      greets, then streams reply-like lines without end.
  endless    greets, then streams one line that never ends.
  drip       greets, then sends a short line every 50 ms without end.
  secure CERT KEY USER PASSWORD [MECHANISMS]
             aiosmtpd that requires STARTTLS (with the certificate CERT and its key KEY) and a
             login of USER with PASSWORD before a mail; MECHANISMS (comma-separated, default
             "PLAIN,LOGIN") are the AUTH mechanisms it offers. STARTTLS and AUTH are recorded as
             "STARTTLS" and "AUTH <mechanism> <login> ok|refused" (never the password).
  noehlo     like split (one greeting) but refuses EHLO with 502, as an old server does.
In these four modes each accepted connection is recorded as "connect".
The port goes to stdout as the first line; the record is one JSON text per line in LOG.
"""
import asyncio
import os
import json
import sys

mode, log_path = sys.argv[1], sys.argv[2]
log = open(log_path, "w", encoding="utf-8")


def record(kind, text):
    log.write(json.dumps({"kind": kind, "text": text}) + "\n")
    log.flush()


async def plain(reader, writer):
    if mode in ("silent", "lines", "endless", "drip"):
        record("connect", "")
    if mode in ("lines", "endless", "drip"):
        writer.write(b"220 hello\r\n")
        chunk = {"lines": b"250-garbage garbage garbage garbage garbage garbage garbage\r\n" * 64,
                 "endless": b"x" * 4096, "drip": b"250-drip\r\n"}[mode]
        try:
            while True:
                writer.write(chunk)
                await writer.drain()
                await asyncio.sleep(0.05 if mode == "drip" else 0.001)
        except (ConnectionError, OSError):
            return
    if mode == "silent":
        await reader.read()  # until the client goes
        return
    if mode == "close":
        writer.write(b"220 closing at once\r\n")
        await writer.drain()
        writer.close()
        return
    if mode == "noehlo":
        writer.write(b"220 old server\r\n")
    else:
        writer.write(b"220-first part\r\n")
        await writer.drain()
        await asyncio.sleep(0.3)
        writer.write(b"220 second part\r\n")
    await writer.drain()
    in_data = False
    while True:
        line = await reader.readline()
        if not line:
            break
        record("line", line.decode("utf-8", "replace"))
        if in_data:
            if line == b".\r\n":
                in_data = False
                writer.write(b"250 queued\r\n")
            continue
        verb = line[:4].upper()
        if verb == b"DATA":
            in_data = True
            writer.write(b"354 go on\r\n")
        elif verb == b"EHLO" and mode == "noehlo":
            writer.write(b"502 command not implemented\r\n")
        elif verb == b"QUIT":
            writer.write(b"221 bye\r\n")
            await writer.drain()
            writer.close()
            break
        else:
            writer.write(b"250 ok\r\n")
        await writer.drain()


def make_aiosmtpd():
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address.startswith("refuse"):
                return "550 no such user here"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            record("data", envelope.original_content.decode("utf-8", "replace"))
            return "250 Message accepted for delivery"

    class Recording(SMTP):
        async def smtp_HELO(self, arg):
            record("cmd", "HELO " + arg)
            return await super().smtp_HELO(arg)

        async def smtp_MAIL(self, arg):
            record("cmd", "MAIL " + arg)
            return await super().smtp_MAIL(arg)

        async def smtp_RCPT(self, arg):
            record("cmd", "RCPT " + arg)
            return await super().smtp_RCPT(arg)

        async def smtp_DATA(self, arg):
            record("cmd", "DATA" + ((" " + arg) if arg else ""))
            return await super().smtp_DATA(arg)

        async def smtp_QUIT(self, arg):
            record("cmd", "QUIT")
            return await super().smtp_QUIT(arg)

        async def smtp_EHLO(self, arg):
            record("cmd", "EHLO " + arg)
            return await super().smtp_EHLO(arg)

        async def smtp_STARTTLS(self, arg):
            record("cmd", "STARTTLS")
            return await super().smtp_STARTTLS(arg)

    handler = Handler()
    if mode != "secure":
        return lambda: Recording(handler, hostname="peer.test")

    import ssl
    cert, key, user, password = sys.argv[3:7]
    offered = (sys.argv[7] if len(sys.argv) > 7 else "PLAIN,LOGIN").split(",")
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
        record("cmd", "AUTH %s %s %s" % (mechanism, data.login.decode() if isinstance(data, LoginPassword) else "?",
                                         "ok" if ok else "refused"))
        return AuthResult(success=ok, handled=False)

    excluded = [m for m in ("PLAIN", "LOGIN") if m not in offered]
    return lambda: Recording(handler, hostname="peer.test", tls_context=context, require_starttls=True,
                             auth_required=True, auth_require_tls=True, authenticator=authenticator,
                             auth_exclude_mechanism=excluded)


async def main():
    # The listening address: 127.0.0.1 unless the test asks for another loopback one (::1).
    host = os.environ.get("SMTP_PEER_HOST", "127.0.0.1")
    if mode in ("aiosmtpd", "secure"):
        server = await asyncio.get_running_loop().create_server(make_aiosmtpd(), host, 0)
    else:
        server = await asyncio.start_server(plain, host, 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())

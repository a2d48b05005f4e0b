#!/usr/bin/python3
"""SMTP server for the mail tests, on 127.0.0.1.

Saves each accepted message into OUT as msg-N.eml plus msg-N.json (envelope,
decoded subject and headers, body text) and msg-N-att-K.bin (each attachment,
decoded). Prints READY once it listens.

  --tls CERT KEY      offer STARTTLS with this certificate
  --auth USER:PASS    require a log-in (over TLS)
  --reject ADDR       answer 550 to RCPT TO:<ADDR>
  --silent            accept connections and never answer
  --slow              plain SMTP that reads the message 4 KiB every 20 ms
"""
import argparse
import asyncio
import email
import email.header
import email.policy
import json
import os
import socket
import ssl
import sys
import time


def save(out, mail_from, rcpt_tos, data):
    n = len([f for f in os.listdir(out) if f.endswith(".eml")]) + 1
    base = os.path.join(out, "msg-%d" % n)
    with open(base + ".eml", "wb") as f:
        f.write(data)
    msg = email.message_from_bytes(data, policy=email.policy.default)
    info = {"mail_from": mail_from, "rcpt_tos": rcpt_tos, "subject": str(msg["subject"] or ""),
            "from": str(msg["from"] or ""), "to": str(msg["to"] or ""),
            "date": str(msg["date"] or ""), "message_id": str(msg["message-id"] or ""),
            "raw_subject": msg.get("subject", failobj=""), "attachments": [], "body": ""}
    raw = email.message_from_bytes(data)
    info["raw_subject"] = raw.get("Subject", "")
    # Decoded as RFC 2047 says: blanks between encoded words do not count
    # (the default policy's address parser keeps them).
    unfolded = raw.get("From", "").replace("\r\n", "").replace("\n", "")
    info["from_decoded"] = str(email.header.make_header(email.header.decode_header(unfolded)))
    k = 0
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            k += 1
            path = "%s-att-%d.bin" % (base, k)
            with open(path, "wb") as f:
                f.write(part.get_payload(decode=True))
            info["attachments"].append({"filename": part.get_filename(), "file": path,
                                        "encoding": part.get("Content-Transfer-Encoding", "")})
        elif part.get_content_type() == "text/plain":
            info["body"] = part.get_content()
    with open(base + ".json.tmp", "w") as f:
        json.dump(info, f)
    os.rename(base + ".json.tmp", base + ".json")


def run_aiosmtpd(args):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if args.reject and address.lower() == args.reject.lower():
                return "550 5.1.1 No such user here"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            save(args.out, envelope.mail_from, envelope.rcpt_tos, envelope.original_content or envelope.content)
            return "250 Message accepted for delivery"

    kwargs = {}
    if args.tls:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.tls[0], args.tls[1])
        kwargs["tls_context"] = ctx
    if args.auth:
        user, password = args.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
                and auth_data.password.decode() == password
            return AuthResult(success=ok, handled=False)

        kwargs.update(auth_required=True, authenticator=authenticator, auth_require_tls=bool(args.tls))
    controller = Controller(Handler(), hostname="127.0.0.1", port=args.port, decode_data=False,
                            data_size_limit=0, **kwargs)
    controller.start()
    print("READY", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


async def raw_server(args):
    async def silent(reader, writer):
        await reader.read()  # never answers

    async def slow(reader, writer):
        def send(line):
            writer.write(line.encode() + b"\r\n")
        send("220 slow ESMTP")
        while True:
            line = await reader.readline()
            if not line:
                return
            cmd = line.decode(errors="replace").strip().upper()
            if cmd.startswith("EHLO") or cmd.startswith("HELO"):
                send("250 slow")
            elif cmd.startswith("DATA"):
                send("354 go ahead")
                await writer.drain()
                while True:
                    chunk = await reader.read(4096)
                    if not chunk:
                        return
                    await asyncio.sleep(0.02)
            elif cmd.startswith("QUIT"):
                send("221 bye")
                await writer.drain()
                return
            else:
                send("250 OK")
            await writer.drain()

    server = await asyncio.start_server(silent if args.silent else slow, "127.0.0.1", args.port)
    print("READY", flush=True)
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    loop.add_reader(sys.stdin.fileno(), lambda: stop.done() or (not sys.stdin.readline() and stop.set_result(0)))
    async with server:
        await stop


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--out", default=".")
    p.add_argument("--tls", nargs=2)
    p.add_argument("--auth")
    p.add_argument("--reject")
    p.add_argument("--silent", action="store_true")
    p.add_argument("--slow", action="store_true")
    args = p.parse_args()
    if args.silent or args.slow:
        asyncio.run(raw_server(args))
    else:
        run_aiosmtpd(args)


if __name__ == "__main__":
    main()

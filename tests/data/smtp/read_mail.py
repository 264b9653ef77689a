"""Reads one message (as the SMTP server received it) on stdin with Python's email package
(policy.default) and prints what a mail program would see, as one JSON text: the decoded
subject, the addresses, the date with its zone, the message identifier, the MIME type, the
transfer encoding, the decoded body, and every defect the parser found."""
import email
import json
import sys
from email import policy

raw = sys.stdin.buffer.read()
msg = email.message_from_bytes(raw, policy=policy.default)
defects = [type(d).__name__ for d in msg.defects]
for name, value in msg.items():
    defects += ["%s: %s" % (name, type(d).__name__) for d in getattr(value, "defects", ())]

date = msg["Date"]
out = {
    "defects": defects,
    "subject": str(msg["Subject"]) if msg["Subject"] is not None else None,
    "to": [a.addr_spec for a in msg["To"].addresses] if msg["To"] is not None else [],
    "from": [a.addr_spec for a in msg["From"].addresses] if msg["From"] is not None else [],
    "date": date.datetime.isoformat() if date is not None and date.datetime is not None else None,
    "date_has_zone": bool(date is not None and date.datetime is not None and date.datetime.tzinfo is not None),
    "message_id": str(msg["Message-ID"]) if msg["Message-ID"] is not None else None,
    "mime_version": str(msg["MIME-Version"]) if msg["MIME-Version"] is not None else None,
    "content_type": msg.get_content_type(),
    "charset": msg.get_content_charset(),
    "cte": msg.get("Content-Transfer-Encoding"),
    "body": msg.get_content(),
    "headers": [name for name, _ in msg.items()],
}
print(json.dumps(out))

# Reads the messages that "python3 -m aiosmtpd -n" (its Debugging handler) printed, from the file given, with
# the python email parser (its default policy, which records what breaks the MIME rules as defects), and
# prints what they hold, one line a fact:
#   MESSAGE n
#   HEADER name: value         (Date, Subject, To, From, Content-Type)
#   BOUNDARY value
#   PART type disposition filename size hex-of-the-first-32-bytes
#   TEXT line                  (each line of the text parts, decoded by their transfer encoding and charset)
#   DEFECT where name          (each defect of the message or of a part)
#   BYTE8 n                    (lines of the message with a byte above 127)
import email
import email.policy
import sys

sys.stdout.reconfigure(encoding="utf-8")
with open(sys.argv[1], "rb") as f:
    printed = f.read()

n = 0
for block in printed.split(b"---------- MESSAGE FOLLOWS ----------")[1:]:
    text = block.split(b"------------ END MESSAGE ------------")[0].lstrip(b"\r\n")
    # The handler adds the peer's address among the headers: it is not the system's.
    lines = [line for line in text.split(b"\n") if not line.startswith(b"X-Peer:")]
    message = email.message_from_bytes(b"\n".join(lines), policy=email.policy.default)
    n += 1
    print(f"MESSAGE {n}")
    print(f"BYTE8 {sum(1 for line in lines if any(b > 127 for b in line))}")
    raw = dict(message.raw_items())  # the values as the system wrote them
    for name in ("Date", "Subject", "To", "From", "Content-Type"):
        print(f"HEADER {name}: {raw.get(name)}")
    print(f"BOUNDARY {message.get_boundary()}")
    for defect in message.defects:
        print(f"DEFECT message {type(defect).__name__}")
    for part in message.walk():
        for defect in part.defects:
            print(f"DEFECT {part.get_content_type()} {type(defect).__name__}")
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        disposition = (part.get("Content-Disposition") or "").split(";")[0]
        print(f"PART {part.get_content_type()} {disposition} {part.get_filename()} {len(payload)} {payload[:32].hex()}")
        if part.get_content_type() == "text/plain":
            for line in part.get_content().replace("\r", "\n").split("\n"):
                if line:
                    print(f"TEXT {line}")

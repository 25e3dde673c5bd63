# Reads the messages that "python3 -m aiosmtpd -n" (its Debugging handler) printed, from the file given, with
# the python email parser, and prints what they hold, one line a fact:
#   MESSAGE n
#   HEADER name: value         (Date, Subject, To, From, Content-Type)
#   BOUNDARY value
#   PART type disposition filename size hex-of-the-first-32-bytes
#   TEXT line                  (each line of the text parts)
import email
import sys

with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
    printed = f.read()

n = 0
for block in printed.split("---------- MESSAGE FOLLOWS ----------")[1:]:
    text = block.split("------------ END MESSAGE ------------")[0].lstrip("\n")
    # The handler adds the peer's address among the headers: it is not the system's.
    lines = [line for line in text.split("\n") if not line.startswith("X-Peer:")]
    message = email.message_from_string("\n".join(lines))
    n += 1
    print(f"MESSAGE {n}")
    for name in ("Date", "Subject", "To", "From", "Content-Type"):
        print(f"HEADER {name}: {message[name]}")
    print(f"BOUNDARY {message.get_boundary()}")
    for part in message.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        disposition = (part.get("Content-Disposition") or "").split(";")[0]
        print(f"PART {part.get_content_type()} {disposition} {part.get_filename()} {len(payload)} {payload[:32].hex()}")
        if part.get_content_type() == "text/plain":
            for line in payload.decode("utf-8", "replace").replace("\r", "\n").split("\n"):
                if line:
                    print(f"TEXT {line}")

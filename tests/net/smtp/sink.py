# A mail sink on 127.0.0.1:PORT for the SMTP client's tests: every message it takes is written to
# DIR/N.eml (as received, dot-stuffing undone) and announced on standard output as
# "got N from=<sender> to=<recipients> auth=<login or ->". With a password it offers AUTH LOGIN and PLAIN
# without TLS and accepts the login "sender address" with that password.
import asyncio
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

port = int(sys.argv[1])
folder = sys.argv[2]
password = sys.argv[3] if len(sys.argv) > 3 else ""
count = 0


class Sink:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        with open(f"{folder}/{count}.eml", "wb") as f:
            f.write(envelope.original_content)
        auth = session.auth_data
        login = auth.decode() if isinstance(auth, bytes) else "-"
        print(f"got {count} from={envelope.mail_from} to={','.join(envelope.rcpt_tos)} auth={login}", flush=True)
        return "250 OK"


def check(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.password.decode() == password
    return AuthResult(success=ok, handled=False, auth_data=data.login if ok else None)


options = {}
if password:
    options = dict(auth_require_tls=False, authenticator=check)
controller = Controller(Sink(), hostname="127.0.0.1", port=port, data_size_limit=0, **options)
controller.start()
print("ready", flush=True)
try:
    asyncio.run(asyncio.sleep(3600))
finally:
    controller.stop()

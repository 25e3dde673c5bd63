# A mail sink on 127.0.0.1:PORT for the SMTP client's tests (PORT 0: a port of its own choice, announced as
# "listening on AF=2 127.0.0.1:<port>" once bound): every message it takes is written to DIR/N.eml (as
# received, dot-stuffing undone) and announced on standard output as
# "got N from=<sender> to=<recipients> auth=<login or ->". With a password it offers AUTH LOGIN and PLAIN
# without TLS and accepts the login "sender address" with that password.
import asyncio
import socket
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


class BoundController(Controller):
    """Serves on a socket bound before the start, so that the port it announces is the one it holds."""

    def __init__(self, handler, listener, **kwargs):
        self.listener = listener
        super().__init__(handler, hostname="127.0.0.1", port=listener.getsockname()[1], **kwargs)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self.listener, ssl=self.ssl_context)


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", port))
listener.listen(16)
controller = BoundController(Sink(), listener, data_size_limit=0, **options)
controller.start()
print(f"listening on AF=2 127.0.0.1:{listener.getsockname()[1]}", flush=True)
print("ready", flush=True)
try:
    asyncio.run(asyncio.sleep(3600))
finally:
    controller.stop()

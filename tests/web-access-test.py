#!/usr/bin/env python3
"""Who may read and drive a run's page, over raw sockets on 127.0.0.1: a
request whose Host is not this server's (DNS rebinding) or that comes from a
page of another origin is refused, and no answer allows other origins; beyond
loopback a request needs the run's token, from the printed URL, then from its
cookie; WebSocket frames as RFC 6455 has them (unmasked frames, reserved bits
and broken fragments refused, fragments assembled, text in UTF-8); numbers a
tab sends are plain decimals; a tab that answers pings stays open, paused run
or not, one that stops reading is dropped, so 40 stalled connections keep no
new tab out for longer than that; at most 16 tabs, the 17th told why; a
connection that sends no request is closed.
usage: web-access-test.py MIREVO_SIM PROGRAM"""
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time

SIM, PROGRAM = sys.argv[1:3]
failures = 0


def check(name, condition, detail=""):
    global failures
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition or not detail else f"\n  {detail}"),
          flush=True)
    if not condition:
        failures += 1
    return condition


def eventually(condition, seconds):
    """Whether `condition` holds within `seconds` (polled)."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class Launcher:
    """mirevo-sim --web ADDR with the program under it; the URL and any warning from standard error."""

    def __init__(self, address, *arguments):
        self.process = subprocess.Popen([SIM, "--web", address, *arguments, "--", PROGRAM, "1"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self.errors = []
        ready = threading.Event()

        def read():
            for line in self.process.stderr:
                self.errors.append(line)
                if "live page at" in line:
                    ready.set()
        threading.Thread(target=read, daemon=True).start()
        if not ready.wait(30):
            raise RuntimeError("no URL from the launcher: " + "".join(self.errors))
        self.url = re.search(r"live page at (\S+)", "".join(self.errors)).group(1)
        self.port = int(re.match(r"http://[^:/]+:(\d+)/", self.url).group(1))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        return self.process.wait(30)


def http(port, path="/", host=None, origin=None, cookie=None):
    """(status, headers as a lower-cased dict, body) of GET path."""
    head = f"GET {path} HTTP/1.1\r\nConnection: close\r\n"
    if host is not None:
        head += f"Host: {host}\r\n"
    if origin is not None:
        head += f"Origin: {origin}\r\n"
    if cookie is not None:
        head += f"Cookie: {cookie}\r\n"
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall((head + "\r\n").encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    top, _, body = answer.partition(b"\r\n\r\n")
    lines = top.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), value.strip())
    return int(lines[0].split()[1]), headers, body.decode("utf-8", "replace")


def frame(opcode, payload=b"", fin=True, masked=True, rsv=0):
    """A client's frame."""
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    size = len(payload)
    mask_bit = 0x80 if masked else 0
    if size < 126:
        head += bytes([mask_bit | size])
    elif size < 65536:
        head += bytes([mask_bit | 126]) + size.to_bytes(2, "big")
    else:
        head += bytes([mask_bit | 127]) + size.to_bytes(8, "big")
    if not masked:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


class Tab:
    """A WebSocket client on a raw socket."""

    def __init__(self, port, host=None, origin=None, cookie=None, query="", receive_buffer=None, along=b""):
        """`along`: bytes sent with the handshake, before its answer is read."""
        self.socket = socket.socket()
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.settimeout(10)
        self.socket.connect(("127.0.0.1", port))
        head = (f"GET /live{query} HTTP/1.1\r\nHost: {host or f'127.0.0.1:{port}'}\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")
        if origin:
            head += f"Origin: {origin}\r\n"
        if cookie:
            head += f"Cookie: {cookie}\r\n"
        self.socket.sendall((head + "\r\n").encode() + along)
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.socket.recv(4096)
            if not chunk:
                break
            self.buffer += chunk
        top, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.status = int(top.split()[1]) if top else 0
        self.accept = re.search(rb"\r\nSec-WebSocket-Accept: (\S+)", top)
        self.ended = False

    def next(self, seconds=10):
        """(opcode, payload) of the server's next frame; ("end", b"") when the connection has ended."""
        self.socket.settimeout(seconds)
        while True:
            if len(self.buffer) >= 2:
                size, at = self.buffer[1] & 0x7f, 2
                if size == 126:
                    size, at = int.from_bytes(self.buffer[2:4], "big"), 4
                elif size == 127:
                    size, at = int.from_bytes(self.buffer[2:10], "big"), 10
                if len(self.buffer) >= at + size:
                    opcode, payload = self.buffer[0] & 0x0f, self.buffer[at:at + size]
                    self.buffer = self.buffer[at + size:]
                    return opcode, payload
            try:
                chunk = self.socket.recv(65536)
            except OSError:  # reset, timed out
                chunk = b""
            if not chunk:
                self.ended = True
                return "end", b""
            self.buffer += chunk

    def send(self, data):
        self.socket.sendall(data)

    def text(self, message):
        self.send(frame(0x1, message.encode()))

    def read_until(self, wanted, seconds=10, answer_pings=True):
        """Reads frames (answering pings) until wanted(opcode, payload); that frame, or None."""
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            opcode, payload = self.next(max(0.1, until - time.monotonic()))
            if opcode == 0x9 and answer_pings:
                self.send(frame(0xa, payload))
            if wanted(opcode, payload):
                return opcode, payload
            if opcode == "end":
                return None
        return None

    def close(self):
        self.socket.close()


def is_frame(opcode, payload):
    return opcode == 0x1 and json.loads(payload).get("type") == "frame"


def new_tab(port):
    """Whether a new tab is taken: its greeting, then a frame."""
    tab = Tab(port)
    got = tab.read_until(lambda o, p: o in (0x8, "end") or (o == 0x1 and b'"greeting"' in p), 5)
    taken = got is not None and got[0] == 0x1 and tab.read_until(is_frame, 5) is not None
    tab.close()
    return taken


def close_of(tab, seconds=10):
    """(code, reason) of the server's close frame, or None."""
    got = tab.read_until(lambda o, p: o in (0x8, "end"), seconds)
    if not got or got[0] != 0x8:
        return None
    return int.from_bytes(got[1][:2], "big"), got[1][2:].decode()


class Reader(threading.Thread):
    """A tab that reads all the time and answers pings, as a browser does; keeps the last frame."""

    def __init__(self, tab):
        super().__init__(daemon=True)
        self.tab, self.last, self.pings, self.stop = tab, None, 0, False
        self.start()

    def run(self):
        while not self.stop:
            opcode, payload = self.tab.next(1)
            if opcode == "end":
                return
            if opcode == 0x9:
                self.pings += 1
                self.tab.send(frame(0xa, payload))
            elif opcode == 0x1 and json.loads(payload).get("type") == "frame":
                self.last = json.loads(payload)


# --- Host, Origin, no wildcard CORS: a loopback run ---------------------------------
run = Launcher("0", "--lockstep", "--fast-link")
P = run.port
check("on loopback the URL has no token", re.fullmatch(rf"http://127\.0\.0\.1:{P}/", run.url) is not None, run.url)
started = lambda: any("simulating" in line for line in run.errors)  # said after the page's lines
check("on loopback nothing warns of the network", eventually(started, 30)
      and not any("network" in line for line in run.errors), run.errors)
try:
    own = f"127.0.0.1:{P}"
    for name, path, host, origin, status in (
            ("the page under its printed address", "/", own, None, 200),
            ("under localhost", "/", f"localhost:{P}", None, 200),
            ("a file of the page", "/live.js", own, None, 200),
            ("a request from the page itself", "/live.js", own, f"http://{own}", 200),
            ("a DNS name rebound to this machine", "/", f"attacker.example:{P}", None, 403),
            ("  ... with no port", "/", "attacker.example", None, 403),
            ("this address on another port", "/", f"127.0.0.1:{P + 1}", None, 403),
            ("no port where the server is not on 80", "/", "127.0.0.1", None, 403),
            ("no Host at all", "/", None, None, None),
            ("a request from a page of another origin", "/index.html", own, "http://attacker.example", 403),
            ("  ... from another port of this machine", "/index.html", own, f"http://127.0.0.1:{P + 1}", 403),
            ("  ... from a sandboxed page", "/index.html", own, "null", 403)):
        got, headers, body = http(P, path, host, origin)
        if status is None:  # civetweb itself refuses a request with no Host, or we do
            check(f"{name}: refused", got in (400, 403), got)
        else:
            check(f"{name}: {status}", got == status, f"{got} {body[:200]}")
        check(f"{name}: no header lets another origin read it", "access-control-allow-origin" not in headers, headers)
    _, _, body = http(P, "/", f"attacker.example:{P}")
    check("a refusal says why", "own address" in body, body)

    for name, host, origin, status in (
            ("the page's own WebSocket", None, f"http://127.0.0.1:{P}", 101),
            ("  ... under localhost", f"localhost:{P}", f"http://localhost:{P}", 101),
            ("  ... from no page (a program of the user's)", None, None, 101),
            ("a WebSocket from a page of another origin", None, "http://attacker.example", 403),
            ("  ... from another port", None, f"http://127.0.0.1:{P + 1}", 403),
            ("  ... whose Origin is another name of this host", None, f"http://localhost:{P}", 403),
            ("  ... from a sandboxed page", None, "null", 403),
            ("  ... under a rebound DNS name, from its own origin", f"attacker.example:{P}",
             f"http://attacker.example:{P}", 403)):
        tab = Tab(P, host=host, origin=origin)
        taken = tab.status == status
        if taken and status == 101:
            # The key's answer as RFC 6455 works it out for this key.
            taken = tab.accept is not None and tab.accept.group(1) == b"s3pPLMBiTxaQ9kYGzzhZRbK+xOo=" \
                and tab.read_until(lambda o, p: o == 0x1 and b'"greeting"' in p) is not None
        check(f"{name}: {status}", taken, tab.status)
        tab.close()

    # --- Frames ---------------------------------------------------------------------
    for name, data, code in (
            ("an unmasked frame", frame(0x1, b"pause", masked=False), 1002),
            ("a frame with RSV1 set", frame(0x1, b"pause", rsv=0x40), 1002),
            ("a frame with RSV3 set", frame(0x1, b"pause", rsv=0x10), 1002),
            ("an unknown opcode", frame(0x3, b"x"), 1002),
            ("a fragmented ping", frame(0x9, b"x", fin=False), 1002),
            ("a ping longer than 125 bytes", frame(0x9, b"x" * 126), 1002),
            ("a continuation with no message begun", frame(0x0, b"x"), 1002),
            ("a new message inside a fragmented one", frame(0x1, b"spe", fin=False) + frame(0x1, b"ed 2"), 1002),
            ("text that is not UTF-8", frame(0x1, b"speed \xff"), 1007),
            ("a message over 64 KiB", frame(0x1, b"x" * 70000), 1009),
            ("the tab's own close", frame(0x8, (4321).to_bytes(2, "big") + b"bye"), 4321)):
        tab = Tab(P)
        tab.read_until(lambda o, p: o == 0x1)
        tab.send(data)
        closed = close_of(tab)
        ends = tab.read_until(lambda o, p: o == "end", 5) is not None or tab.ended
        check(f"{name}: closed with {code}, and the connection ends", closed is not None and closed[0] == code
              and ends, closed)
        tab.close()

    # Requests the server cannot take are answered, and the connection closed.
    def raw(data):
        with socket.create_connection(("127.0.0.1", P), timeout=10) as s:
            s.sendall(data)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        top = answer.partition(b"\r\n\r\n")[0].decode("latin-1")
        return int(top.split()[1]) if top.startswith("HTTP/1.1 ") else None, top
    upgrade = f"GET /live HTTP/1.1\r\nHost: {own}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    for name, data, status in (
            ("a request line that is not HTTP/1.x", b"HELLO THERE\r\n\r\n", 400),
            ("  ... nor is this", b"GET / HTTP/2.0\r\n\r\n", 400),
            ("a header line with no colon", f"GET / HTTP/1.1\r\nHost: {own}\r\nbroken\r\n\r\n".encode(), 400),
            ("a head longer than 16 KiB", f"GET / HTTP/1.1\r\nHost: {own}\r\nX: {'a' * 17000}\r\n\r\n".encode(), 431),
            ("a WebSocket of another version", (upgrade + key + "Sec-WebSocket-Version: 8\r\n\r\n").encode(), 426),
            ("a WebSocket with no key", (upgrade + "Sec-WebSocket-Version: 13\r\n\r\n").encode(), 400),
            ("a WebSocket with a key not of 16 bytes", (upgrade + "Sec-WebSocket-Key: c2hvcnQ=\r\n"
                                                        "Sec-WebSocket-Version: 13\r\n\r\n").encode(), 400),
            ("a WebSocket without Connection: Upgrade",
             f"GET /live HTTP/1.1\r\nHost: {own}\r\nUpgrade: websocket\r\n{key}Sec-WebSocket-Version: 13\r\n\r\n"
             .encode(), 400),
            ("a WebSocket of another origin, its handshake broken too",
             (upgrade + "Origin: http://attacker.example\r\n\r\n").encode(), 403)):
        got, top = raw(data)
        check(f"{name}: {status}", got == status, top)

    # A connection that would be kept alive after its answer is closed: every request passes the front door.
    with socket.create_connection(("127.0.0.1", P), timeout=10) as s:
        s.sendall(f"GET /live.js HTTP/1.1\r\nHost: {own}\r\nConnection: keep-alive\r\n\r\n".encode())
        start, answer = time.monotonic(), b""
        while chunk := s.recv(65536):
            answer += chunk
        check("a request asking to keep its connection is answered, and the connection closed",
              answer.startswith(b"HTTP/1.1 200") and time.monotonic() - start < 3, (answer[:40], time.monotonic() - start))

    # A frame sent along with the handshake, before its answer, is taken.
    tab = Tab(P, along=frame(0x1, b"speed 3"))
    reader = Reader(tab)
    check("a frame sent with the handshake is heard: speed 3",
          eventually(lambda: reader.last is not None and reader.last["speed"] == 3, 10), reader.last)
    tab.text("speed 1")
    eventually(lambda: reader.last["speed"] == 1, 10)
    reader.stop = True
    reader.join()
    tab.close()

    # A fragmented message is assembled; numbers are plain decimals.
    tab = Tab(P)
    reader = Reader(tab)
    check("frames come, at speed 1", eventually(lambda: reader.last is not None and reader.last["speed"] == 1, 10),
          reader.last)

    tab.send(frame(0x1, b"spe", fin=False) + frame(0x9, b"in between") + frame(0x0, b"ed 4", fin=False)
             + frame(0x0, b".5"))
    check("a message in three fragments, a ping between them, is one message: speed 4.5",
          eventually(lambda: reader.last and reader.last["speed"] == 4.5, 10), reader.last)
    for text in ("speed 0x10", "speed 1e1", "speed inf", "speed +3", "speed  3", "speed 3 ", "speed 3.", "speed .5"):
        tab.text("speed 2")
        eventually(lambda: reader.last and reader.last["speed"] == 2, 10)
        tab.text(text)
        tab.text("speed 1.5")  # taken after the one above: a frame showing it shows what that did
        eventually(lambda: reader.last and reader.last["speed"] == 1.5, 10)
        check(f"\"{text}\" is not a speed", reader.last["speed"] == 1.5, reader.last)
    tab.text("speed 16")
    check("  ... while \"speed 16\" is", eventually(lambda: reader.last and reader.last["speed"] == 16, 10),
          reader.last)

    # A paused run pings its tabs: one that answers stays, past the time a stalled one is dropped;
    # one that reads all the same but answers no ping is dropped meanwhile.
    tab.text("pause")
    check("the run pauses", eventually(lambda: reader.last and reader.last["paused"], 10), reader.last)
    deaf, deaf_end = Tab(P), []

    def read_deaf():
        start = time.monotonic()
        ended = deaf.read_until(lambda o, p: o == "end", 15, answer_pings=False)
        deaf_end.append(time.monotonic() - start if ended else None)
    deaf_reader = threading.Thread(target=read_deaf)
    deaf_reader.start()
    pings = reader.pings
    check("paused, a tab that answers pings is kept past 7 s, pinged every second",
          not eventually(lambda: not reader.is_alive(), 7.5) and reader.pings >= pings + 6, reader.pings - pings)
    deaf_reader.join()
    check("a tab that reads but answers no ping is dropped after 5 s",
          deaf_end[0] is not None and 4.5 < deaf_end[0] < 8, deaf_end)
    deaf.close()
    tab.text("resume")
    reader.stop = True
    reader.join()
    tab.close()


    # --- At most 16 tabs --------------------------------------------------------------
    tabs = [Tab(P) for _ in range(16)]
    readers = [Reader(t) for t in tabs]
    check("16 tabs get frames", eventually(lambda: all(r.last for r in readers), 15))
    extra = Tab(P)
    closed = close_of(extra)
    check("a 17th tab is refused with a clear message",
          extra.status == 101 and closed == (1013, "16 tabs already show this run: close one of them"), closed)
    extra.close()
    tabs[0].send(frame(0x8, (1000).to_bytes(2, "big")))
    check("once one of them closes, a new tab is taken", eventually(lambda: new_tab(P), 10))
    for r in readers:
        r.stop = True
    for r in readers:
        r.join()
    for t in tabs:
        t.close()

    # --- 40 connections that never read ----------------------------------------------
    check("once they have closed, a tab is taken at once", eventually(lambda: new_tab(P), 10))
    stalled = [Tab(P, receive_buffer=4096) for _ in range(40)]
    start = time.monotonic()
    check("40 stalled WebSockets shake hands", all(t.status == 101 for t in stalled))
    idle = [socket.create_connection(("127.0.0.1", P), timeout=10) for _ in range(8)]  # and send nothing
    for s in idle[:4]:
        s.sendall(f"GET / HTTP/1.1\r\nHost: {own}\r\n".encode())  # or half a request
    got, _, body = http(P, "/", f"127.0.0.1:{P}")
    check("with them the page still loads, at once", got == 200 and "<html" in body.lower()
          and time.monotonic() - start < 3, time.monotonic() - start)

    check("a new tab gets frames within ~5 s of them (the stalled ones are dropped)",
          eventually(lambda: new_tab(P), 8) and time.monotonic() - start < 8, time.monotonic() - start)
    for s in idle:
        s.settimeout(10)
        try:
            data = s.recv(100)
        except (ConnectionResetError, socket.timeout) as e:
            data = str(e)
        check("a connection that sends no whole request is closed within 5 s", data == b""
              and time.monotonic() - start < 8, (data, time.monotonic() - start))
        s.close()
    for t in stalled:
        t.close()

    # --- Connections at once: a bounded number, one more told so at once -----------
    held = [socket.create_connection(("127.0.0.1", P), timeout=10) for _ in range(64)]
    told = []

    def one_more():
        start = time.monotonic()
        got, _, body = http(P, "/", own)
        told[:] = [got, body[:200], time.monotonic() - start]
        return got == 503
    # Tried again if served: on a busy machine the kernel may hand the server a
    # connection opened after some of the 64 before them.
    check("with 64 connections open, one more is told so at once", eventually(one_more, 3)
          and "too many connections" in told[1] and told[2] < 3, told)
    for s in held:
        s.close()
    check("  ... and once they have closed, the page loads", eventually(lambda: http(P, "/", own)[0] == 200, 5))
finally:
    status = run.stop()
check("the run ends when stopped", status in (0, 143), f"{status}: " + "".join(run.errors)[-4000:])

# --- Beyond loopback: the token -------------------------------------------------------
run = Launcher("0.0.0.0:0")
P = run.port
match = re.fullmatch(rf"http://127\.0\.0\.1:{P}/\?token=([0-9a-f]{{32}})", run.url)
check("on 0.0.0.0 the URL carries a random token", match is not None, run.url)
started = lambda: any("simulating" in line for line in run.errors)
eventually(started, 30)
warnings = [line for line in run.errors if "reachable from the network" in line]
check("  ... and one line warns that the page is reachable from the network", len(warnings) == 1, run.errors)
try:
    token = match.group(1) if match else ""
    cookie = f"mirevo-sim-token-{P}={token}"
    own = f"127.0.0.1:{P}"
    for name, path, with_cookie, status in (
            ("no token", "/", None, 403),
            ("a wrong token", "/?token=" + "0" * 32, None, 403),
            ("a token one digit short", "/?token=" + token[:-1], None, 403),
            ("a wrong cookie", "/", f"mirevo-sim-token-{P}=" + "0" * 32, 403),
            ("another port's cookie", "/", f"mirevo-sim-token-{P + 1}={token}", 403),
            ("the cookie", "/", cookie, 200),
            ("  ... for a file of the page", "/live.js", cookie, 200),
            ("  ... among others", "/", f"a=b; {cookie}; c=d", 200)):
        got, _, body = http(P, path, own, cookie=with_cookie)
        check(f"{name}: {status}", got == status, f"{got} {body[:200]}")
    got, headers, _ = http(P, f"/?token={token}", own)
    set_cookie = headers.get("set-cookie", "")
    check("the right token moves into a cookie, out of the address bar",
          got == 302 and headers.get("location") == "/" and set_cookie.startswith(cookie + ";"), (got, headers))
    check("  ... a cookie that scripts cannot read and no other site sends",
          "HttpOnly" in set_cookie and "SameSite=Strict" in set_cookie, set_cookie)
    got, headers, _ = http(P, f"/live.js?token={token}&x=1", own)
    check("  ... from a file's URL too, the rest of its query kept", got == 302
          and headers.get("location") == "/live.js?x=1", (got, headers))
    got, headers, _ = http(P, f"/%0d%0aSet-Cookie:%20x=y?token={token}", own)
    check("  ... and nothing of a path sent along reaches the answer's headers", got == 302
          and headers.get("location") == "/" and "x=y" not in headers.get("set-cookie", ""), (got, headers))
    got, _, _ = http(P, "/", f"attacker.example:{P}", cookie=cookie)
    check("with the token, a rebound DNS name is refused still", got == 403, got)
    for name, cookie_sent, query, status in (("a WebSocket without the token", None, "", 403),
                                             ("  ... with a wrong one", None, "?token=" + "1" * 32, 403),
                                             ("  ... with the cookie", cookie, "", 101),
                                             ("  ... with the token in its URL", None, f"?token={token}", 101)):
        tab = Tab(P, origin=f"http://{own}", cookie=cookie_sent, query=query)
        check(f"{name}: {status}", tab.status == status, tab.status)
        tab.close()
    lan = [a for a in subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split()
           if re.fullmatch(r"\d+\.\d+\.\d+\.\d+", a) and not a.startswith("127.")]
    if lan:
        got, _, _ = http(P, "/", f"{lan[0]}:{P}", cookie=cookie)
        check(f"under this machine's address {lan[0]}, with the cookie: 200", got == 200, got)
finally:
    run.stop()

print(f"{failures} failed")
sys.exit(1 if failures else 0)

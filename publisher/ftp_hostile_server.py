"""An FTP server that misbehaves on purpose, for the publisher's tests.

Standard library only. Listens on 127.0.0.1 at a free port, prints
"PORT <n>" once it is ready, and ends by itself after two minutes. It keeps
no files: every folder exists and lists "index.html", every STOR takes the
bytes and forgets them. Events go to the log file, one line each:
    CONNECT / CMD <line> (PASS without its argument) / PASS-WITHHELD /
    LISTING / LISTED / STORED <name> <bytes> / DATA-FROM <address>
A fault waits for the client however long it takes (until the two minutes
are up): nothing on this side times out, so only the client ends the wait.

--mode names the fault:
  never-greet      takes the connection and never sends its greeting
  withhold-login   never answers PASS
  withhold-listed  sends each listing whole and never sends the closing reply
  withhold-stored  takes every byte of a STOR and never sends the closing reply
  close-stored     takes every byte of a STOR and closes the control
                   connection instead of the closing reply
  trickle-listing  sends each listing a byte a second, without end
  foreign-data     opens data connections from 127.0.0.2, not the control
                   connection's address
  421-greet        greets with a 421 reply and closes the connection
  421-user         answers USER with a 421 reply and closes the connection
  421-pass         answers PASS with a 421 reply and closes the connection
  421-cwd          answers CWD with a 421 reply (control characters in its
                   text) and closes the connection
  421-stored       takes every byte of a STOR and answers with a 421 reply
                   too long to show whole, then closes the connection
  530-pass         refuses PASS with 530, in words full of control and
                   bidirectional characters (so do the four below)
  550-user         refuses USER with 550
  550-cwd          refuses CWD with 550 and goes on
  257-pwd          answers PWD with 257 and no quoted folder
  552-stor         refuses STOR with 552, in words too long to show whole
  none             behaves
"""
import argparse
import socket
import threading
import time

LIFETIME = 120
LISTING = b"index.html\r\n"
# The server ending the session, in each mode's own words.
GOODBYES = {
    "421-greet": "421 Too many connections from this IP",
    "421-user": "421 Login not possible now, try later.",
    "421-pass": "421 Service shutting down.",
    "421-cwd": "421 Idle\x1b[2J too\x07 long.",
    "421-stored": "421 Quota exceeded" + ", really" * 40 + ".",
}
# Refusals in words that would rewrite what the user reads: control
# characters and every bidirectional control, each between two letters.
WORDS = (
    "No\x1b[2J access to \u202aa\u202bb\u202cc\u202dd\u202ee\u2066f\u2067g\u2068h"
    "\u2069i\u200ej\u200fk\u061cl\x07."
)
REFUSALS = {
    "530-pass": ("PASS", "530 " + WORDS),
    "550-user": ("USER", "550 " + WORDS),
    "550-cwd": ("CWD", "550 " + WORDS),
    "257-pwd": ("PWD", "257 " + WORDS),
    "552-stor": ("STOR", "552 " + WORDS + ", really" * 30),
}


class Session:
    def __init__(self, conn, mode, event):
        self.conn = conn
        self.mode = mode
        self.event = event
        self.data_address = None

    def reply(self, text):
        self.conn.sendall(text.encode() + b"\r\n")

    def goodbye(self, where):
        """True when the mode ends the session here: its 421 is sent."""
        if self.mode != "421-" + where:
            return False
        self.reply(GOODBYES[self.mode])
        self.conn.shutdown(socket.SHUT_RDWR)
        return True

    def open_data(self):
        data = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if self.mode == "foreign-data":
            data.bind(("127.0.0.2", 0))
        data.connect(self.data_address)
        self.event("DATA-FROM " + data.getsockname()[0])
        return data

    def listing(self):
        self.reply("150 Here it comes.")
        with self.open_data() as data:
            if self.mode == "trickle-listing":
                self.event("LISTING")
                for i in range(LIFETIME):
                    data.sendall(LISTING[i % len(LISTING):][:1])
                    time.sleep(1)
            else:
                data.sendall(LISTING)
        if self.mode == "withhold-listed":
            self.event("LISTED")
            return
        self.reply("226 Done.")

    def store(self, name):
        self.reply("150 Send it.")
        size = 0
        with self.open_data() as data:
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                size += len(chunk)
        self.event("STORED %s %d" % (name, size))
        if self.mode == "close-stored":
            self.conn.shutdown(socket.SHUT_RDWR)
            return False
        if self.goodbye("stored"):
            return False
        if self.mode != "withhold-stored":
            self.reply("226 Stored.")
        return True

    def run(self):
        self.event("CONNECT")
        with self.conn, self.conn.makefile("rb") as lines:
            if self.mode == "never-greet":
                self.conn.recv(1)
                return
            if self.goodbye("greet"):
                return
            self.reply("220 Ready.")
            for raw in lines:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                verb, _, arg = line.partition(" ")
                verb = verb.upper()
                self.event("CMD " + ("PASS" if verb == "PASS" else line))
                if self.goodbye(verb.lower()):
                    return
                refusal = REFUSALS.get(self.mode)
                if refusal and refusal[0] == verb:
                    self.reply(refusal[1])
                    continue
                if verb == "USER":
                    self.reply("331 Password, please.")
                elif verb == "PASS":
                    if self.mode == "withhold-login":
                        self.event("PASS-WITHHELD")
                    else:
                        self.reply("230 Welcome.")
                elif verb == "PWD":
                    self.reply('257 "/" is the current folder.')
                elif verb in ("CWD", "DELE"):
                    self.reply("250 Done.")
                elif verb == "MKD":
                    self.reply('257 "%s" made.' % arg)
                elif verb in ("TYPE", "NOOP"):
                    self.reply("200 OK.")
                elif verb == "PORT":
                    parts = [int(p) for p in arg.split(",")]
                    self.data_address = (".".join(map(str, parts[:4])), parts[4] * 256 + parts[5])
                    self.reply("200 PORT taken.")
                elif verb in ("NLST", "LIST"):
                    self.listing()
                elif verb == "STOR":
                    if not self.store(arg):
                        return
                elif verb == "QUIT":
                    self.reply("221 Bye.")
                    return
                else:
                    self.reply("502 Not here.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument(
        "--mode",
        required=True,
        choices=[
            "never-greet",
            "withhold-login",
            "withhold-listed",
            "withhold-stored",
            "close-stored",
            "trickle-listing",
            "foreign-data",
            *GOODBYES,
            *REFUSALS,
            "none",
        ],
    )
    args = parser.parse_args()
    log = open(args.log, "a", buffering=1, encoding="utf-8", errors="backslashreplace")
    lock = threading.Lock()

    def event(text):
        with lock:
            log.write(text + "\n")

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print("PORT %d" % server.getsockname()[1], flush=True)
    end = time.monotonic() + LIFETIME
    while True:
        left = end - time.monotonic()
        if left <= 0:
            break
        server.settimeout(left)
        try:
            conn, _ = server.accept()
        except (socket.timeout, OSError):
            break
        session = Session(conn, args.mode, event)

        def serve(s=session):
            try:
                s.run()
            except OSError:
                pass

        threading.Thread(target=serve, daemon=True).start()


if __name__ == "__main__":
    main()

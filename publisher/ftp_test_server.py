"""An FTP server for the publisher's tests, on pyftpdlib.

Listens on 127.0.0.1 at a free port and prints "PORT <n>" once it is ready.
Every event goes to the log file, one line each, so that tests can count
connections and logins and see the commands in order:
    CONNECT / DISCONNECT / LOGIN <user> / LOGIN-FAILED <user> / CMD <line>
(the argument of PASS is never written).

Options:
  --home DIR          home folder of every user
  --log FILE          the event log
  --user NAME:PASS    a user (repeatable; the name may hold "@" and ":")
  --throttle N        receive at most N bytes a second on data connections
  --store-delay MS    wait MS milliseconds before answering each STOR, like a
                      server that takes a moment over every stored file
  --wire FILE         append the bytes of ASCII-type uploads as they arrive,
                      before the server rewrites their line ends
A CWD into a folder named "drop-connection" answers 250 and then closes the
control connection, like a server that goes away between two commands.
"""
import argparse
import logging
import os
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--wire", default="")
    parser.add_argument("--store-delay", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(level=logging.CRITICAL)
    log = open(args.log, "a", buffering=1, encoding="utf-8", errors="backslashreplace")

    def event(text):
        log.write(text + "\n")

    authorizer = DummyAuthorizer()
    for user in args.user:
        name, _, password = user.rpartition(":")
        authorizer.add_user(name, password, args.home, perm="elradfmwMT")

    class DataHandler(ThrottledDTPHandler):
        read_limit = args.throttle

        def _posix_ascii_data_wrapper(self, chunk):
            if args.wire:
                with open(args.wire, "ab") as wire:
                    wire.write(chunk)
            return super()._posix_ascii_data_wrapper(chunk)

    class Handler(FTPHandler):
        def on_connect(self):
            event("CONNECT")

        def on_disconnect(self):
            event("DISCONNECT")

        def on_login(self, username):
            event("LOGIN " + username)

        def on_login_failed(self, username, password):
            event("LOGIN-FAILED " + username)

        def pre_process_command(self, line, cmd, arg):
            event("CMD " + ("PASS" if cmd == "PASS" else line))
            return super().pre_process_command(line, cmd, arg)

        def ftp_CWD(self, path):
            if os.path.basename(path.rstrip("/")) == "drop-connection":
                self.respond("250 Going away.")
                self.close_when_done()
                return None
            return super().ftp_CWD(path)

        def ftp_STOR(self, file, mode="w"):
            if args.store_delay > 0:
                time.sleep(args.store_delay / 1000)
            return super().ftp_STOR(file, mode)

    Handler.authorizer = authorizer
    Handler.dtp_handler = DataHandler
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

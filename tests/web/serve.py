"""A static web server for the web page's tests: serves one folder on
127.0.0.1 at a free port, WebAssembly as application/wasm, nothing cached.

    python3 serve.py FOLDER

Prints the port on standard output once it is listening, and serves until it
is ended (scripts/test-web ends it by its process id).

A network that fails: where a folder holds a file named CUT_FILE, each of
its lines "NAME BYTES" has the file NAME of that folder answered with its
headers (its whole length among them) and its first BYTES bytes, then the
connection reset, as a dropped connection leaves it; "NAME -" resets the
connection before any answer, as a request blocked on its way does; "NAME
BYTES gzip" has NAME sent compressed, as a host that compresses sends it
(Content-Encoding gzip, the compressed body's length), and reset after BYTES
bytes of that body. The file is read on every request, so that a case can
mend the network by removing it.
"""

import functools
import http.server
import os
import socket
import struct
import sys
import zlib

CUT_FILE = ".terre-cut"


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".html": "text/html; charset=utf-8",
        ".webmanifest": "application/manifest+json",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def cut_line(self):
        """The words of CUT_FILE's line for the file asked for, or None."""
        path = self.translate_path(self.path)
        try:
            with open(os.path.join(os.path.dirname(path), CUT_FILE)) as f:
                lines = [line.split() for line in f]
        except OSError:
            return None
        for words in lines:
            if len(words) in (2, 3) and words[0] == os.path.basename(path):
                return words
        return None

    def cut_after(self):
        """How many bytes of the file asked for to send before the connection
        is dropped (see CUT_FILE), or None to send it whole."""
        words = self.cut_line()
        if words is None:
            return None
        return -1 if words[1] == "-" else int(words[1])

    def send_compressed_cut(self, cut):
        """The file asked for compressed, its headers whole, its body cut."""
        path = self.translate_path(self.path)
        with open(path, "rb") as f:
            compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
            body = compressor.compress(f.read()) + compressor.flush()
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:cut])
        self.reset()

    def reset(self):
        # Reset rather than closed: a connection that ends cleanly short of
        # its length is taken by some browsers as the whole file.
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        self.connection.close()

    def send_head(self):
        if self.cut_after() == -1:
            self.reset()
            return None
        words = self.cut_line()
        if words is not None and words[2:] == ["gzip"]:
            self.send_compressed_cut(int(words[1]))
            return None
        return super().send_head()

    def copyfile(self, source, outputfile):
        cut = self.cut_after()
        if cut is None:
            return super().copyfile(source, outputfile)
        outputfile.write(source.read(cut))
        self.reset()

    def log_message(self, format, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except ConnectionError:
            pass  # the browser went away mid-answer (a page reloaded while it loaded)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: serve.py FOLDER")
    handler = functools.partial(Handler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

"""The page served as the common static hosts serve it, by nginx (Debian's),
in each engine (called from browser_cases.py):

- (a) every file plain under its own name, (b) "pretty URLs" (/index.html
  redirected to the folder), (c) compressed responses, with the compressed
  body's Content-Length (gzip_static) and chunked without one (gzip on),
  (d) revalidation by ETag and Last-Modified with a Cache-Control that lets
  the browser keep the files, (e) the page under a folder of the site
  (/terre/): on each, the page loads and draws the Earth, its service
  worker installs, and the page opens again from it, online and with the
  server stopped;
- the progress that the page gives while its files arrive counts the bytes
  it shows, compressed or not: never more than a total, a total only where
  it is the file's own size;
- a new image put on the host is shown on the next load of the page;
- the program's files of one build are used together, with no service
  worker, through a browser cache that keeps them.

Each case serves its own copy of a page from an nginx of its own, on a port
of its own (an origin with no service worker or cache left by another
case), started and ended by its process id. With --planted (Chromium
included), each check is also run against a copy of the page with the fault
that it guards planted in it: a worker that answers a navigation with the
redirected response it kept, one that never asks for the image again, a
page that takes a compressed Content-Length for its total, and one whose
program is asked for under the same name by every build.
"""

import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import zlib

import engines
from engines import EngineError, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
NGINX = "/usr/sbin/nginx"
CONFIG = os.path.join(HERE, "nginx", "nginx.conf.in")

# The ways a host serves the page, each a snippet in tests/web/nginx/; a
# host of a case is a tuple of them.
FILES = ("files",)
PRETTY = ("pretty",)
GZIP_STATIC = ("gzip-static",)
GZIP = ("gzip",)
CACHED = ("cached",)
SUBPATH = ("subpath",)
# The files that gzip_static finds compressed beside them, as a host's
# build step leaves them.
PRECOMPRESSED = (".html", ".js", ".wasm", ".webmanifest", ".png")
# The folder that the subpath host serves the page under.
SUBFOLDER = "terre"

# What each engine cannot do of these cases, and why.
NO_EARLY_SCRIPT = ("only Chromium's DevTools protocol runs a script before the page's own, to count the"
                   " progress that the page is given")


class NginxFailed(EngineError):
    pass


class Nginx:
    """nginx serving a copy of `source` in the ways `host` names, from a
    folder of its own under `work`, on a free port of 127.0.0.1."""

    def __init__(self, source, work, host):
        self.work = tempfile.mkdtemp(prefix="nginx-", dir=work)
        root = os.path.join(self.work, "root")
        self.folder = os.path.join(root, SUBFOLDER) if "subpath" in host else root
        shutil.copytree(source, self.folder)
        self.host = host
        if "gzip-static" in host:
            self.precompress()
        snippets = "".join("        include %s;\n" % os.path.join(HERE, "nginx", name + ".conf") for name in host)
        with open(CONFIG) as f:
            self.template = f.read().replace("@WORK@", self.work).replace("@ROOT@", root).replace(
                "@SNIPPETS@", snippets).replace("@USER@", pwd.getpwuid(os.getuid()).pw_name)
        self.process = None
        self.port = None
        self.start()
        self.url = "http://127.0.0.1:%d/%s" % (self.port, SUBFOLDER + "/" if "subpath" in host else "")

    def precompress(self):
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            if os.path.isfile(path) and name.endswith(PRECOMPRESSED):
                with open(path, "rb") as f:
                    data = f.read()
                # gzip's own framing, dated 0, as `gzip -n` writes it.
                compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
                with open(path + ".gz", "wb") as f:
                    f.write(compressor.compress(data) + compressor.flush())

    def start(self):
        """Starts nginx, on the port it had or (the first time) a free one;
        a port taken meanwhile by another program is given up for another."""
        for attempt in range(5):
            port = self.port or engines.free_port()
            config = os.path.join(self.work, "nginx.conf")
            with open(config, "w") as f:
                f.write(self.template.replace("@PORT@", str(port)))
            log = open(os.path.join(self.work, "stderr.log"), "w")
            self.process = subprocess.Popen([NGINX, "-p", self.work, "-e", os.path.join(self.work, "error.log"),
                                             "-c", config], stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True)
            log.close()

            def answers():
                if self.process.poll() is not None:
                    return "ended"
                try:
                    urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=5).close()
                except urllib.error.HTTPError:
                    pass  # an answer all the same
                except OSError:
                    return None
                return "answers"
            state = wait_for("nginx to answer on port %d" % port, answers, 30, 0.02)
            if state == "answers":
                self.port = port
                return
            with open(os.path.join(self.work, "error.log")) as f:
                why = f.read().strip()
            if "Address already in use" not in why or self.port:
                raise NginxFailed("nginx did not start: %s" % why[-400:])
        raise NginxFailed("nginx found no free port in five tries")

    def stop(self):
        engines.stop_process(self.process)

    def replace(self, source):
        """Serves `source`'s files from now on, in place (same address), each
        dated now, as a host's upload leaves them."""
        for name in os.listdir(source):
            path = os.path.join(source, name)
            if os.path.isfile(path):
                shutil.copyfile(path, os.path.join(self.folder, name))
        if "gzip-static" in self.host:
            self.precompress()

    def requests(self):
        """The access log's requests so far: (method and path, status)."""
        try:
            with open(os.path.join(self.work, "access.log")) as f:
                lines = f.readlines()
        except OSError:
            return []
        found = []
        for line in lines:
            match = re.search(r'"([A-Z]+ \S+) [^"]*" (\d+)', line)
            if match:
                found.append((match.group(1), int(match.group(2))))
        return found

    def close(self):
        self.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def head(url):
    """The answer's status, headers and body for a GET of `url`, redirects
    not followed, asking for gzip."""
    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args):
            return None
    opener = urllib.request.build_opener(NoRedirect)
    request = urllib.request.Request(url, headers={"Accept-Encoding": "gzip"})
    try:
        with opener.open(request, timeout=30) as reply:
            return reply.status, reply.headers, reply.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, b""

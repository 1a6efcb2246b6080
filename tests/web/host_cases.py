"""The page served as the common static hosts serve it, by nginx (Debian's),
in each engine (called from browser_cases.py, through install_cases.py):

- (a) every file plain under its own name, (b) "pretty URLs" (/index.html
  redirected to the folder), (c) compressed responses, with the compressed
  body's Content-Length (gzip_static) and chunked without one (gzip on),
  (d) revalidation by ETag and Last-Modified with a Cache-Control that lets
  the browser keep the files, (e) the page under a folder of the site
  (/terre/): on each, the page loads and draws, its service worker
  installs, and the page opens again from it, online and with the server
  stopped;
- the progress that the page is given while its files arrive counts the
  bytes it shows, compressed or not: never more than a total, a total only
  where it is the file's own size; and so does the sentence of a
  compressed program whose connection is reset part-way (serve.py);
- a new image put on the host is read on the next load of the page, with
  the worker and without it;
- the program's files of one build are used together, with no service
  worker, through a browser cache that keeps them.

Each case serves its own copy of a page from an nginx of its own, on a port
of its own (an origin with no service worker or cache left by another
case), started and ended by its process id. With --planted, each check is
also run, in every engine that can show the fault, against a copy of the
page with the fault that it guards planted in it: a worker that answers a
navigation with the redirected response it kept, one that never asks for
the image again, a page whose own fetch of the image takes the browser's
cached copy, one that takes a compressed Content-Length for its total, and
one whose program is asked for under the same names by every build.
"""

import hashlib
import json
import os
import pwd
import re
import shutil
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import zlib

import engines
from engines import EngineError, wait_for
from serve import CUT_FILE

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
# How many bytes of the compressed program serve.py sends before it resets
# the connection.
CUT_COMPRESSED = 40000
# The folder that the subpath host serves the page under.
SUBFOLDER = "terre"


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


def answer(url):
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


def png(width, height, rgb):
    """A PNG of one colour, width x height, as bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
    row = b"\0" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def build_hash(data):
    """The hash that scripts/build-web names a program's file by."""
    return hashlib.sha256(data).hexdigest()[:16]


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def plant(source, target, file, changes):
    """A copy of the folder `source` at `target` whose `file` has each of
    `changes`, a regular expression and what replaces it, made once where
    the expression matches once; `target`."""
    if os.path.isdir(target):
        return target
    shutil.copytree(source, target + ".part")
    path = os.path.join(target + ".part", file)
    text = read(path)
    for pattern, replacement in changes:
        text, count = re.subn(pattern, replacement, text)
        if count != 1:
            shutil.rmtree(target + ".part")
            raise EngineError("the plant no longer applies: %r is in the built %s %d times" % (pattern, file, count))
    write(path, text)
    os.rename(target + ".part", target)
    return target


# Each fault that these cases guard, planted in a copy of the page: the file,
# and the changes to it.
PLANTS = {
    # The service worker hands the browser the response that the host's
    # redirect of /index.html led to, as it kept it.
    "navigation-redirected": ("service_worker.js", [
        (re.escape("if (!response.redirected) return response;"), "return response;")]),
    # The image served from the cache kept at install, never asked for again.
    "image-never-asked-again": ("service_worker.js", [
        (re.escape("if (name === IMAGE) return image(cache, event.request);"), "")]),
    # The page's own fetch of the image answered by the browser's cache.
    "image-from-browser-cache": ("terre.js", [
        (re.escape('"the Earth image",0,"no-cache")'), '"the Earth image",0)')]),
    # The total taken from Content-Length however the body is encoded, and
    # kept when the bytes exceed it.
    "compressed-total": ("terre.js", [
        (re.escape('var total=size>0?size:encoding==="identity"?parseInt(response.headers.get("Content-Length"),'
                   '10)||0:0;'), 'var total=parseInt(response.headers.get("Content-Length"),10)||0;'),
        (re.escape("if(loaded>total)total=0;"), "")]),
}
# The planted faults that an engine cannot show, and why.
CANNOT_SHOW = {
    "webkit": {"image-from-browser-cache": "WebKit asks nginx for the image again on the next visit whatever the"
                                           " fetch's cache mode, so that the fault changes nothing there"},
}
# Every build asking for its program under the same names: two files.
ONE_NAME = [("index.html", [(r'src="terre\.js\?v=[0-9a-f]{16}"', 'src="terre.js"')]),
            ("terre.js", [(r'file\+"\?v=[0-9a-f]{16}"', "file")])]

# A script put ahead of the page's own in a copy of its index.html: records
# every report of progress that the page is given, (what, loaded, total).
RECORD_PROGRESS = """<script>
window.__terreProgress = [];
var Module = {};
(function() {
  var reported = null;
  Object.defineProperty(Module, 'terreLoading', {configurable: true, enumerable: false,
    set: function(f) { reported = f; },
    get: function() {
      return reported && function(what, loaded, total) {
        window.__terreProgress.push([what, loaded, total]);
        return reported.apply(this, arguments);
      };
    }});
})();
</script>
"""
# What the page's progress names each file by, and the file.
PROGRESS_FILES = {"the program": "terre.wasm", "the Earth image": "Terre-02048.png"}

# The second build of the page for the case of one build's files (and the
# second version of the update cases, whose index.html scripts/test-web
# marks alike): its index.html names itself so, its terre.js says so when
# it runs, its terre.wasm holds a custom section of that name.
SECOND_MARK = '<meta name="terre-build" content="second">'
SECOND_JS = "\n;window.__terreBuild = 'second';\n"
IS_SECOND = "!!document.querySelector('meta[name=\"terre-build\"][content=\"second\"]')"


def second_build(source, target):
    """A copy of the folder `source` as a build of other program files would
    be, its files named after their own hashes where `source` names them so
    (build-web's names): `target`."""
    shutil.copytree(source, target)
    wasm_path, js_path, page_path = (os.path.join(target, n) for n in ("terre.wasm", "terre.js", "index.html"))
    wasm = read(wasm_path, "rb")
    name, payload = b"terre-build", b"second"
    body = bytes([len(name)]) + name + payload
    wasm += b"\0" + bytes([len(body)]) + body
    write(wasm_path, wasm)
    js = re.sub(r'(file\+"\?v=)[0-9a-f]{16}"', lambda m: m.group(1) + build_hash(wasm) + '"', read(js_path))
    js += SECOND_JS
    write(js_path, js)
    page = read(page_path).replace("<title>La terre</title>", "<title>La terre</title>\n" + SECOND_MARK, 1)
    page = re.sub(r'(src="terre\.js\?v=)[0-9a-f]{16}"', lambda m: m.group(1) + build_hash(js.encode()) + '"', page)
    write(page_path, page)
    return build_hash(wasm)


class HostCases:
    """`cases` is browser_cases, whose runs, limits and failures these share;
    `install` the InstallCases of install_cases.py, whose checks of the
    service worker these use."""

    def __init__(self, run, cases, install):
        self.run = run
        self.cases = cases
        self.install = install
        self.args = run.args
        self.CaseFailed = cases.CaseFailed
        self.time_scale = cases.TIME_SCALE
        self.page = os.path.join(self.args.root, "page")

    @property
    def engine(self):
        return self.run.engine

    def fail(self, text):
        raise self.CaseFailed(text)

    def folder(self, name):
        """A folder of these cases' own, under the tests' work folder."""
        path = os.path.join(self.args.work, "hosts", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def planted(self, name):
        file, changes = PLANTS[name]
        return plant(self.page, self.folder("plant-" + name), file, changes)

    def serve(self, source, host):
        server = Nginx(source, self.args.work, host)
        self.install.servers.append(server)
        return server

    def visit(self, server, what):
        """Opens the served page and waits for its first frame; a page that
        does not draw fails the case, saying where the browser is: on its
        own error page (chrome-error://, about:neterror) at once."""
        def where():
            try:
                return self.engine.evaluate("location.href")
            except EngineError:
                return "?"
        try:
            self.engine.open(server.url)
            wait_for("the page's first frame (window.terre.ready), or the browser's error page",
                     lambda: (self.engine.terre() or {}).get("ready") or not where().startswith("http"),
                     60 * self.time_scale, 0.1)
        except EngineError as error:
            self.fail("%s: the page did not draw (%s; the browser is at %s)" % (what, error, where()))
        if not (self.engine.terre() or {}).get("ready"):
            self.fail("%s: the page did not draw: the browser is at %s" % (what, where()))
        self.run.state = dict(kind=0, detail=72, texture=1, fill=1, view_x=0.0, view_y=0.0)
        self.run.spin = 0.0
        self.run.ratio = 1

    # --- the cases ---

    def host(self, host, source=None, earth=False):
        """On `host`: the first visit draws and keeps the files, a later
        visit online draws from the worker, and one with the server stopped
        draws, with the image read whole (with `earth`, the textured Earth
        against the desktop's frame: one host proves the picture, the
        others the files)."""
        server = self.serve(source or self.page, host)
        self.visit(server, "the first visit")
        name = self.install.wait_kept("the first visit")
        self.visit(server, "a later visit, online")
        controlled = self.engine.evaluate("!!navigator.serviceWorker.controller")
        if not controlled:
            self.fail("a later visit, online: no service worker controls the page")
        server.stop()
        self.visit(server, "a visit with the server stopped")
        if earth:
            drawn = self.install.earth("offline on %s" % "+".join(host))
        else:
            size = os.path.getsize(os.path.join(server.folder, "Terre-02048.png"))
            if self.image_read() != size:
                self.fail("a visit with the server stopped: the page read an image of %s bytes, not the %d of"
                          " the host's" % (self.image_read(), size))
            drawn = "the image read whole (%d bytes)" % size
        return "first visit, kept in %r, a later one from the worker and one offline: %s" % (name, drawn)

    def progress(self, host, source=None):
        """The reports of progress on a first visit: each total, where one
        is given, is the file's own size and never below what has come; the
        last report of each file counts its whole size."""
        copy = self.folder("progress-" + os.path.basename(source or self.page))
        if not os.path.isdir(copy):
            shutil.copytree(source or self.page, copy + ".part")
            path = os.path.join(copy + ".part", "index.html")
            page = read(path)
            at = page.index('<script async type="text/javascript" src="terre.js')
            write(path, page[:at] + RECORD_PROGRESS + page[at:])
            os.rename(copy + ".part", copy)
        server = self.serve(copy, host)
        self.visit(server, "the first visit")
        reports = self.engine.evaluate("JSON.stringify(window.__terreProgress)")
        reports = json.loads(reports or "[]")
        sizes = {what: os.path.getsize(os.path.join(copy, name)) for what, name in PROGRESS_FILES.items()}
        problems = []
        last = {}
        for what, loaded, total in reports:
            if what not in sizes:
                problems.append("a report for %r" % what)
                continue
            last[what] = (loaded, total)
            if total and (total != sizes[what] or loaded > total):
                problems.append("%s: %d of %d bytes (the file has %d)" % (what, loaded, total, sizes[what]))
        for what, size in sizes.items():
            if what not in last or last[what][0] != size:
                problems.append("%s: the last report counts %s bytes, the file has %d" % (
                    what, last.get(what, ("no", 0))[0], size))
        encodings = {name: (answer(server.url + name)[1].get("Content-Encoding") or "none")
                     for name in PROGRESS_FILES.values()}
        if problems:
            self.fail("served with %s: %s" % (encodings, "; ".join(problems[:4])))
        return "served with %s: %d reports, totals %s" % (
            encodings, len(reports), ", ".join("%s %s" % (w, "of %d bytes" % t if t else "none")
                                               for w, (l, t) in sorted(last.items())))

    def new_image(self, source=None):
        """A new image put on a host whose browser cache keeps files for an
        hour: the next load reads it, and so does the next one offline."""
        server = self.serve(source or self.page, CACHED)
        self.visit(server, "the first visit")
        self.install.wait_kept("the first visit")
        old = self.image_read()
        image = png(256, 128, (40, 90, 200))
        write(os.path.join(server.folder, "Terre-02048.png"), image)
        seen = []
        for what in ("the next visit", "a visit with the server stopped"):
            if what != "the next visit":
                server.stop()
            self.visit(server, what)
            now = self.image_read()
            if now != len(image):
                self.fail("%s: the page read an image of %s bytes, not the host's new one of %d (the old one had"
                          " %s)" % (what, now, len(image), old))
            seen.append(what)
        return "the old image of %d bytes, then the new one of %d on %s" % (old, len(image), " and ".join(seen))

    def image_read(self):
        return self.engine.evaluate(
            "(function(){try{return FS.stat('/Terre-02048.png').size;}catch(e){return null;}})()")

    def one_build(self, source=None):
        """No service worker, a browser cache that keeps the program's files
        for an hour and asks for the page each time: the second build served
        in place of the first runs all its own files on the next visit, and
        a new image put there with it is read."""
        first = self.folder("one-build-" + os.path.basename(source or self.page))
        if not os.path.isdir(first):
            shutil.copytree(source or self.page, first)
            os.remove(os.path.join(first, "service_worker.js"))
        second = first + "-second"
        if os.path.isdir(second):
            shutil.rmtree(second)
        wasm = second_build(first, second)
        server = self.serve(first, CACHED)
        self.visit(server, "the first build")
        if self.engine.evaluate(IS_SECOND) or self.engine.evaluate("window.__terreBuild === 'second'"):
            self.fail("the first build's page already says it is the second")
        asked = len(server.requests())
        server.replace(second)
        # A new image too: the page asks for it past the browser's cache.
        image = png(128, 64, (200, 120, 40))
        write(os.path.join(server.folder, "Terre-02048.png"), image)
        self.visit(server, "the second build")
        if not self.engine.evaluate(IS_SECOND):
            self.fail("the next visit did not load the second build's index.html")
        if not self.engine.evaluate("window.__terreBuild === 'second'"):
            self.fail("the second build's index.html ran the first build's terre.js, kept by the browser's cache")
        wanted = [(request, status) for request, status in server.requests()[asked:]
                  if "terre.wasm" in request]
        if not any(wasm in request and status == 200 for request, status in wanted):
            self.fail("the second build's terre.js did not fetch its own terre.wasm (?v=%s): %r" % (wasm, wanted))
        if self.image_read() != len(image):
            self.fail("the next visit read an image of %s bytes, not the host's new one of %d" % (
                self.image_read(), len(image)))
        return "index.html, terre.js and terre.wasm (?v=%s) of the second build, and the host's new image," \
            " through the browser's cache" % wasm

    def cut_compressed(self, source=None):
        """The program sent compressed, with the compressed body's length,
        and the connection reset part-way (serve.py, which nginx cannot be
        made to do): the sentence says how much of the program had come, of
        its own size."""
        server = self.install.serve(source or self.page)
        write(os.path.join(server.folder, CUT_FILE), "terre.wasm %d gzip\n" % CUT_COMPRESSED)
        e = self.engine
        e.open(server.url)
        wait_for("the page to say that terre cannot start",
                 lambda: "cannot start" in (e.text_of("status") or ""), 30 * self.time_scale, 0.05)
        status = e.text_of("status").strip()
        found = re.search(r"part-way, after ([\d.]+)(?: of ([\d.]+))? MB", status)
        size = "%.1f" % (os.path.getsize(os.path.join(server.folder, "terre.wasm")) / 1e6)
        if not found or found.group(2) != size or float(found.group(1)) > float(found.group(2)):
            self.fail("the sentence does not count the program's bytes of its %s MB: %r" % (size, status))
        return repr(status)

    # --- the table ---

    def case(self, name, function, need=None):
        return self.install.case(name, function, need=need)

    def run_all(self, planted):
        hosts = (("(a) every file under its own name", FILES), ("(b) /index.html redirected to /", PRETTY),
                 ("(c) gzip_static, compressed Content-Length", GZIP_STATIC), ("(c) gzip, chunked", GZIP),
                 ("(d) ETag, kept an hour", CACHED), ("(e) under /terre/", SUBPATH))
        for words, host in hosts:
            self.case("host %s: first visit, later visit, offline" % words,
                      lambda: self.host(host, earth=host == PRETTY))
        for words, host in hosts[:4]:
            if host in (FILES, GZIP_STATIC, GZIP):
                self.case("host %s: the progress counts what it shows" % words, lambda: self.progress(host))
        self.case("(c) compressed, reset part-way (serve.py): the sentence counts the program's own bytes",
                  self.cut_compressed)
        self.case("host (d): a new image on the host is read on the next visit, and offline", self.new_image)
        self.case("host (d) without the worker: one build's files together through the browser's cache",
                  self.one_build)
        if not planted:
            return
        for name, case, sign, check in (
                ("navigation-redirected", "(b)'s later visit", "a later visit, online",
                 lambda folder: self.host(PRETTY, folder)),
                ("compressed-total", "(c)'s progress", "bytes", lambda folder: self.progress(GZIP_STATIC, folder)),
                ("compressed-total", "the compressed program's reset", "does not count the program's bytes",
                 self.cut_compressed),
                ("image-never-asked-again", "the new image", "not the host's new one", self.new_image),
                ("image-from-browser-cache", "one build's files", "not the host's new one", self.one_build),
                ("one-build-names", "one build's files", "first build's terre.js", self.one_build)):
            self.planted_case(name, case, sign, check)

    def planted_case(self, name, case, sign, check):
        label = "planted fault '%s': %s fails" % (name, case)
        results = self.run.results
        reason = CANNOT_SHOW.get(self.run.engine_name, {}).get(name)
        if reason:
            results.add(self.run.engine_name, label, "SKIP", reason)
            return
        sub = self.cases.Collected()
        self.run.results = sub
        try:
            if name == "one-build-names":
                folder = self.page
                for file, changes in ONE_NAME:
                    folder = plant(folder, self.folder("plant-%s-%s" % (name, file)), file, changes)
            else:
                folder = self.planted(name)
            self.case(name, lambda: check(folder))
        except EngineError as error:
            sub.add(self.run.engine_name, name, "FAIL", "could not plant it: %s" % error)
        finally:
            self.run.results = results
        _, status, detail = sub.rows[-1]
        results.planted(self.run.engine_name, label, status, detail, sign)


def run_all(run, cases, install, planted):
    """Called by install_cases.run_hosts for each engine; prints the time
    that these cases took."""
    started = time.monotonic()
    try:
        HostCases(run, cases, install).run_all(planted)
    finally:
        print("TIME %-9s the hosts' cases: %.0f s" % (run.engine_name, time.monotonic() - started), flush=True)

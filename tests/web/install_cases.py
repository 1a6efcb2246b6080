"""The page installed and offline, in each engine (called from
browser_cases.py, which runs the page's other cases):

- Chromium reports the page installable, and its manifest holds what a
  home screen needs (the name, the icons at their sizes, one maskable,
  standalone, the page's folder as start and scope, the page's colours);
- the service worker keeps the page's files in a cache named after the
  version, and with the server stopped the page opens again and draws the
  Earth;
- a second version served is offered on the page, the first one staying as
  it is until the offer's button is pressed, which brings the second in;
  against a planted worker that never lets a new version in, that case fails;
- the single file, served or opened from disk, and the folder's page opened
  from disk attempt none of this and say nothing about it.

Each case serves its own copy of a page from a server of its own, which it
starts and stops by its process id: a server of its own so that it can stop
it, and a port of its own so that the copy is an origin of its own, with no
service worker or cache left by another case or engine. The offline and
update cases are served by nginx as a host serves (host_cases.py); serve.py
serves the cases of failure_cases.py that need a network that fails.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

import engines
import host_cases
from engines import EngineError, wait_for

# The words of the offer, exactly.
OFFER = "a new version of terre is ready \u2014 reload"
# Every file that the service worker keeps.
KEPT = ("index.html", "terre.js", "terre.wasm", "Terre-02048.png", "manifest.webmanifest",
        "terre-192.png", "terre-512.png", "terre-maskable-512.png", "terre-touch-180.png")
# Whether the page is the second version (scripts/test-web writes a meta
# element into the second version's index.html).
IS_SECOND = host_cases.IS_SECOND

# What each engine cannot do of these cases, and why.
NO_INSTALLABILITY = "only Chromium's DevTools protocol reports a page's installability and manifest"
NO_EARLY_SCRIPT = ("only Chromium's DevTools protocol runs a script before the page's own, to watch its"
                   " registrations from the start")
CANNOT = {
    "firefox": {"installable": NO_INSTALLABILITY, "early-script": NO_EARLY_SCRIPT},
    "webkit": {"installable": NO_INSTALLABILITY, "early-script": NO_EARLY_SCRIPT},
}


class Server:
    """serve.py on a folder of its own under `work`, a copy of `source`."""

    def __init__(self, source, work):
        self.folder = tempfile.mkdtemp(prefix="served-", dir=work)
        shutil.rmtree(self.folder)
        shutil.copytree(source, self.folder)
        here = os.path.dirname(os.path.abspath(__file__))
        self.process = subprocess.Popen([sys.executable, os.path.join(here, "serve.py"), self.folder],
                                        stdout=subprocess.PIPE, text=True, start_new_session=True)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise EngineError("the case's web server named no port")
        self.url = "http://127.0.0.1:%d/" % int(line)

    def replace(self, source):
        """Serves `source`'s files from now on, in place (same address)."""
        for name in os.listdir(source):
            path = os.path.join(source, name)
            if os.path.isfile(path):
                shutil.copyfile(path, os.path.join(self.folder, name))

    def stop(self):
        engines.stop_process(self.process)

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def settle(engine, body, what, limit):
    """Runs `body`, a JavaScript function body that returns a promise, and
    waits for its value; fails on its rejection. The value comes as JSON:
    Firefox's agent hands nested arrays over only two levels deep."""
    engine.evaluate("(function(){ window.__terreSettled = null; Promise.resolve().then(function(){ %s })"
                    ".then(function(v){ window.__terreSettled = JSON.stringify({value: v === undefined ? null : v}); },"
                    " function(e){ window.__terreSettled = JSON.stringify({error: String(e)}); }); return true; })()"
                    % body)
    result = json.loads(wait_for(what, lambda: engine.evaluate("window.__terreSettled"), limit))
    if "error" in result:
        raise EngineError("%s: %s" % (what, result["error"]))
    return result["value"]


def png_size(data):
    """A PNG's width, height and colour type, from its header."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    width, height = struct.unpack(">II", data[16:24])
    return width, height, data[25]


def fetch(url):
    with urllib.request.urlopen(url, timeout=30) as reply:
        return reply.read()


class InstallCases:
    """`cases` is the module of the page's other cases (browser_cases), whose
    keys, limits and failures these share."""

    def __init__(self, run, cases):
        self.run = run
        self.cases = cases
        self.args = run.args
        self.CaseFailed = cases.CaseFailed
        self.time_scale = cases.TIME_SCALE
        self.servers = []

    @property
    def engine(self):
        return self.run.engine

    def cannot(self, need):
        return CANNOT.get(self.run.engine_name, {}).get(need)

    def case(self, name, function, need=None):
        reason = self.cannot(need) if need else None
        if reason:
            self.run.results.add(self.run.engine_name, name, "SKIP", reason)
            return False
        self.run.broken = None
        try:
            return self.run.case(name, function)
        finally:
            self.close_servers()

    def serve(self, folder, host=None):
        """A copy of `folder` served at an address of its own: by nginx in
        the ways `host` names (host_cases.py), or by serve.py without it,
        for the cases that need a network that fails."""
        source = os.path.join(self.args.root, folder)
        server = host_cases.Nginx(source, self.args.work, host) if host else Server(source, self.args.work)
        self.servers.append(server)
        return server

    def close_servers(self):
        for server in self.servers:
            server.close()
        self.servers = []

    # --- the page's service worker, as the page sees it ---

    def wait_kept(self, what):
        """Waits until a service worker controls the page and its cache holds
        every file; returns the cache's name."""
        limit = 60 * self.time_scale
        wait_for("a service worker to control the page (%s)" % what,
                 lambda: self.engine.evaluate("!!(navigator.serviceWorker && navigator.serviceWorker.controller)"),
                 limit, 0.1)

        def kept():
            names = settle(self.engine, """
                return caches.keys().then(function(names) {
                  return Promise.all(names.map(function(name) {
                    return caches.open(name).then(function(c) { return c.keys(); }).then(function(requests) {
                      return [name, requests.map(function(r) { return r.url; })];
                    });
                  }));
                });""", "the page's caches", limit)
            # The program's files are kept under their build's names,
            # terre.js?v=HASH: their paths are these names all the same.
            full = [(n, urls) for n, urls in names or []
                    if all(any(u.split("?")[0].endswith("/" + f) for u in urls) for f in KEPT)]
            return full[0] if len(full) == 1 else None
        name, _ = wait_for("the service worker's cache to hold %s (%s)" % (", ".join(KEPT), what), kept, limit, 0.2)
        return name

    def served_version(self, folder):
        with open(os.path.join(folder, "service_worker.js")) as f:
            for line in f:
                if line.startswith("var VERSION = '"):
                    return line.split("'")[1]
        raise self.CaseFailed("the served service_worker.js names no cache")

    def earth(self, what):
        """The page draws the textured Earth (the mesh, its spin stopped),
        as the desktop draws it."""
        run = self.run
        if "Terre-02048.png" in (self.engine.text_of("output") or ""):
            raise self.CaseFailed("%s: the page did not read its image: %r" % (what, self.engine.text_of("output")))
        run.press(self.cases.KEY_A, frame_expected=False)
        run.press(self.cases.SPACE)
        run.state["kind"] = 1
        run.wait_still()
        spin, difference, picture = run.find_spin()
        run.spin = spin
        if difference > self.cases.MEAN_LIMIT:
            run.compare("%s textured mesh" % what, picture)
        return "the textured Earth at %.1f degrees, mean difference %.2f from the desktop's" % (spin, difference)

    # --- the cases ---

    def installable(self):
        server = self.serve("page")
        self.run.open(None, url=server.url)
        e = self.engine
        errors = e.call("Page.getInstallabilityErrors").get("installabilityErrors", [])
        if errors:
            raise self.CaseFailed("Chromium finds the page not installable: %s" % json.dumps(errors))
        reply = e.call("Page.getAppManifest")
        if reply.get("errors"):
            raise self.CaseFailed("the manifest has errors: %s" % json.dumps(reply["errors"]))
        if not reply.get("url") or not reply.get("data"):
            raise self.CaseFailed("Chromium finds no manifest: %s" % json.dumps(reply)[:300])
        manifest = json.loads(reply["data"])
        base = reply["url"]
        problems = []

        def want(field, value):
            if manifest.get(field) != value:
                problems.append("%s is %r, not %r" % (field, manifest.get(field), value))
        want("name", "La terre")
        want("display", "standalone")
        if not manifest.get("short_name") or len(manifest["short_name"]) > 12:
            problems.append("short_name %r: none, or too long for a home screen" % manifest.get("short_name"))
        for field in ("start_url", "scope"):
            if urllib.parse.urljoin(base, manifest.get(field, "")) != server.url:
                problems.append("%s %r is not the page's folder %s" % (field, manifest.get(field), server.url))
        background = e.evaluate("getComputedStyle(document.body).backgroundColor")
        for field in ("background_color", "theme_color"):
            colour = manifest.get(field, "")
            rgb = "rgb(%d, %d, %d)" % tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5)) if len(colour) == 7 else colour
            if rgb != background:
                problems.append("%s %r is not the page's background %s" % (field, colour, background))
        sizes = {}
        for icon in manifest.get("icons", []):
            data = fetch(urllib.parse.urljoin(base, icon["src"]))
            size = png_size(data)
            declared = icon.get("sizes", "")
            if not size or declared != "%dx%d" % size[:2]:
                problems.append("icon %s is %s, declared %r" % (icon["src"], size and "%dx%d" % size[:2], declared))
                continue
            for purpose in icon.get("purpose", "any").split():
                sizes.setdefault(purpose, []).append(size)
        for purpose, side in (("any", 192), ("any", 512), ("maskable", 512)):
            if not any(s[0] == side for s in sizes.get(purpose, [])):
                problems.append("no %d px icon for the purpose '%s'" % (side, purpose))
        # PNG colour types 2 and 0: no alpha channel.
        if any(s[2] not in (0, 2) for s in sizes.get("maskable", [])):
            problems.append("the maskable icon has an alpha channel: a launcher shows its transparency as it likes")
        touch = e.evaluate("(function(){var l=document.querySelector('link[rel=\"apple-touch-icon\"]');"
                           "return l ? l.href : null;})()")
        touch_size = png_size(fetch(touch)) if touch else None
        if not touch_size or touch_size[:2] != (180, 180) or touch_size[2] not in (0, 2):
            problems.append("apple-touch-icon %r is %s, not an opaque 180 x 180 PNG" % (touch, touch_size))
        if problems:
            raise self.CaseFailed("; ".join(problems))
        return "no installability error; %s; icons %s; apple-touch-icon 180 x 180" % (
            ", ".join("%s %r" % (f, manifest.get(f)) for f in ("name", "short_name", "display", "start_url")),
            ", ".join("%s %s" % (p, "/".join(str(s[0]) for s in v)) for p, v in sorted(sizes.items())))

    def offline(self):
        server = self.serve("page", host_cases.FILES)
        self.run.open(None, url=server.url)
        name = self.wait_kept("the first visit")
        version = self.served_version(server.folder)
        if not name.endswith(" " + version):
            raise self.CaseFailed("the cache %r is not named after the served worker's %r" % (name, version))
        server.stop()
        try:
            fetch(server.url)
            raise self.CaseFailed("the page's server still answers after it was stopped")
        except OSError:
            pass
        self.run.open(None, url=server.url)
        return "cache %r; with the server stopped, %s" % (name, self.earth("offline"))

    def update(self, folder="page"):
        """The second version, served in place of the first, is offered on
        the next visit without being swapped in, and the offer's button
        brings it in."""
        e = self.engine
        limit = 30 * self.time_scale
        server = self.serve(folder, host_cases.CACHED)
        self.run.open(None, url=server.url)
        first = self.wait_kept("the first version")
        server.replace(os.path.join(self.args.root, folder + "-second"))
        # The next visit: the page comes from the first version's cache, and
        # the browser's update check and the page's own find the second.
        self.run.open(None, url=server.url)
        e.evaluate("window.__terreSameSession = true")
        # The spin stopped: in Chromium, whose WebGL is SwiftShader on the
        # processor, a page that draws frame after frame holds back its own
        # registration.update() and the browser's check (seen: none reaches
        # the server in 20 s; with the frames stopped, it does within 3 s).
        self.run.press(self.cases.KEY_A, frame_expected=False)
        wait_for("the page to say %r" % OFFER,
                 lambda: (e.text_of("update") or "").strip() == OFFER, limit, 0.1)
        state = settle(e, """return navigator.serviceWorker.getRegistration().then(function(r) {
            return {waiting: !!r.waiting, active: !!r.active,
                    controlling: navigator.serviceWorker.controller !== null && r.active !== null &&
                                 navigator.serviceWorker.controller.scriptURL === r.active.scriptURL};
            });""", "the registration", limit)
        if not state["waiting"] or not state["controlling"] or e.evaluate(IS_SECOND):
            raise self.CaseFailed("the second version was swapped in before the reload was asked for (%s, the page"
                                  " is the %s)" % (json.dumps(state), "second" if e.evaluate(IS_SECOND) else "first"))
        # The first version's page still runs: a key still draws a frame.
        self.run.press(self.cases.KEY_F)
        left, top, width, height = [float(v) for v in e.evaluate(
            "(function(){var r=document.querySelector('#update button').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];})()")]
        if width < 44 or height < 44:
            raise self.CaseFailed("the reload button is %g x %g CSS px, less than 44 x 44" % (width, height))
        e.drag([(left + width / 2, top + height / 2)])

        def second():
            try:
                return e.evaluate("window.__terreSameSession === undefined && " + IS_SECOND)
            except EngineError:
                return False  # between the two pages
        try:
            wait_for("the second version to take over after its reload button was pressed", second, limit, 0.1)
        except EngineError as error:
            raise self.CaseFailed(str(error))
        wait_for("the page's first frame (window.terre.ready)",
                 lambda: (e.terre() or {}).get("ready"), 60 * self.time_scale, 0.1)
        self.run.state = dict(kind=0, detail=72, texture=1, fill=1, view_x=0.0, view_y=0.0)
        now = self.wait_kept("the second version")
        names = settle(e, "return caches.keys();", "the page's caches", limit)
        if first in names or now == first:
            raise self.CaseFailed("the first version's cache %r is still there: %r" % (first, names))
        return "offered as %r, the first version kept and running meanwhile; its button: the second page, cache %r" \
            " alone" % (OFFER, now)

    def nothing_attempted(self):
        """The single file (served, and from disk) and the folder's page from
        disk register no service worker, link no manifest, and say nothing
        about either."""
        e = self.engine
        spy = e.call("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.__terreRegistered = 0;
            if (window.ServiceWorkerContainer) {
              var register = ServiceWorkerContainer.prototype.register;
              ServiceWorkerContainer.prototype.register = function() {
                window.__terreRegistered++;
                return register.apply(this, arguments);
              };
            }"""})["identifier"]
        seen = []
        try:
            single = os.path.abspath(self.args.single)
            for what, url, draws in (
                    ("the single file served", self.args.base + "single.html", True),
                    ("the single file from disk", "file://" + single, True),
                    ("the folder's page from disk", "file://" + os.path.join(self.args.root, "page", "index.html"),
                     False)):
                if draws:
                    self.run.open(None, url=url)
                else:
                    e.open(url)
                    # Whatever it does about its files, it does once loaded.
                    wait_for("the page's load event", lambda: e.evaluate("document.readyState") == "complete", 30)
                registered = e.evaluate("window.__terreRegistered")
                links = e.evaluate("document.querySelectorAll('link[rel=\"manifest\"]').length")
                offer = e.text_of("update")
                said = [text for _, text in e.console()
                        if any(w in text.lower() for w in ("service", "worker", "manifest", "cache"))]
                if registered or links or offer is not None or said:
                    raise self.CaseFailed("%s: %d registrations, %d manifest links, offer %r, console %r" % (
                        what, registered or 0, links, offer, said[:3]))
                seen.append(what)
        finally:
            e.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": spy})
        return "no registration, no word of it: " + ", ".join(seen)

    def run_all(self):
        self.case("installable: Chromium's check and the manifest's fields and icons", self.installable,
                  need="installable")
        self.case("offline: the files kept after one visit, the server stopped, the page draws the Earth",
                  self.offline)
        self.case("update: a second version served is offered, kept out until its reload button", self.update)
        self.case("single file and file://: no service worker, no manifest, nothing said",
                  self.nothing_attempted, need="early-script")

    def run_planted(self):
        """The update case fails against a page whose worker never lets the
        new version in."""
        label = "planted fault 'worker-keeps-old': the update case fails"
        results = self.run.results
        sub = self.cases.Collected()
        self.run.results = sub
        try:
            self.case("update", lambda: self.update("worker-keeps-old"))
        finally:
            self.run.results = results
        _, status, detail = sub.rows[-1]
        results.planted(self.run.engine_name, label, status, detail, "to take over")


def run_all(run, cases):
    InstallCases(run, cases).run_all()


def run_hosts(run, cases, planted):
    """The page on the common hosts' configurations (host_cases.py)."""
    host_cases.run_all(run, cases, InstallCases(run, cases), planted)


def run_planted(run, cases):
    InstallCases(run, cases).run_planted()

"""The page when something fails, in each engine (browser_cases.py runs these
after its other cases):

- the viewer stopped by what the page did not foresee, each failure planted
  from outside the product by a script that the case runs in the page: a
  request for memory that the browser cannot meet (WebAssembly's
  Memory.grow made to fail and what is left of the heap taken, then the
  detail raised to 1000), a WebGL call that throws while the program draws,
  one of the program's exported calls throwing under the page's own script,
  and a promise of the page's that fails unhandled. Each time the page must say what happened and that the
  viewer has stopped, offer its reload button, disable its controls, ask for
  no more animation frames (counted on a clock that the case holds, as
  promise_cases.py does) and print the cause on the console; the reload
  button starts the viewer afresh;
- a network that fails, made by the tests' server (serve.py's CUT_FILE): the
  program reset part-way and before any answer, the image reset part-way,
  and the service worker's install reset part-way, on the first visit and
  on an update;
- the library sphere at detail 300, beyond what the desktop's freeglut can
  index with 16 bits, against the desktop viewer's frame and whole.

In Chromium the checks are also run against copies of the page with the
fault that they guard planted in them (one expression replaced, as
promise_cases.py does): a page that dies in silence, an image whose failed
fetch is not said, a worker that keeps half a cache.
"""

import json
import os
import shutil
import time

import numpy

import control_cases
from engines import EngineError, key, wait_for

PLUS = key("+", "Equal", 187, shift=True)
KEY_F = key("f", "KeyF", 70)


# The failures planted in a page that runs: what the case's script does in
# the page, whether a key is then pressed, and the words that the page's
# sentence (and the console) must hold.
FAILURES = {
    "memory": (
        "a request for memory that cannot be met",
        """(function() {
          WebAssembly.Memory.prototype.grow = function() { throw new RangeError('planted: no more memory'); };
          // What is left of the heap taken too, so that the program's next
          // allocation fails however the page's GL keeps its vertices.
          if (typeof _malloc === 'function')
            for (var size = 1 << 24; size >= 16;)
              if (!_malloc(size)) size >>= 1;
          var canvas = document.getElementById('canvas');
          for (var i = 0; i < 928; i++)
            canvas.dispatchEvent(new KeyboardEvent('keydown', {key: '+', bubbles: true, cancelable: true}));
          return document.getElementById('detail').textContent === '1000';
        })()""",
        None, ("aborted", "memory"), "Aborted("),
    "webgl": (
        "a WebGL call that throws while the program draws",
        """(function() {
          var gl = WebGLRenderingContext.prototype;
          ['drawArrays', 'drawElements'].forEach(function(name) {
            gl[name] = function() { throw new Error('planted: the draw call failed'); };
          });
          return true;
        })()""",
        KEY_F, ("the program failed", "planted: the draw call failed"), "planted: the draw call failed"),
    "page-script": (
        "the program's state query throwing under the page's script",
        # By a script element of the page's, as the page's own scripts are
        # (a function made by the driver's script is not the page's: WebKit
        # names another file for its errors).
        """(function() {
          if (typeof window._terrePageDetail !== 'function') return false;
          var script = document.createElement('script');
          script.textContent = "window._terrePageDetail = function() {" +
            " throw new TypeError('planted: the state query failed'); };";
          document.head.appendChild(script);
          return true;
        })()""",
        KEY_F, ("the page's script failed", "planted: the state query failed"), "planted: the state query failed"),
    "rejection": (
        "a promise of the page's failing unhandled",
        """(function() {
          Promise.reject(new Error('planted: a promise of the page failed'));
          return true;
        })()""",
        None, ("the page's script failed", "planted: a promise of the page failed"),
        "planted: a promise of the page failed"),
}

# How many animation frames a case gives a page to say that the viewer has
# stopped, once the failure is planted: the first frame drawn fails.
STOP_FRAMES = 30

# The faulty copies of the page (Chromium): folder, file, what is replaced,
# by what.
PLANTS = {
    "dies-in-silence": ("page", "terre.js", "stop:function(error,inProgram){if(TerrePage.stopped||TerrePage.ended)return;",
                        "stop:function(error,inProgram){return;"),
    "image-failure-unsaid": ("cut-image", "terre.js", 'Module["printErr"]("The Earth image, Terre-02048.png, could not be '
                             'fetched: "+Module["terreFetchFailure"](e)+".")', "0"),
    # A stop disables Full screen with the other controls.
    "fullscreen-disabled": ("page", "terre.js", "TerrePage.controls().forEach(function(button){button.disabled=true})",
                            'document.querySelectorAll("#controls button").forEach(function(button){'
                            'button.disabled=true})'),
    "worker-keeps-half": ("page", "service_worker.js", "return caches.delete(CACHE).then(function() { throw error; });",
                          "throw error;"),
}

# Copies of the page whose files the tests' server fails (serve.py): the
# file, and the bytes sent before the connection is reset ("-": none, not
# even the answer's headers).
CUT_FOLDERS = {
    "cut-code": ("terre.wasm", "50000"),
    "blocked-code": ("terre.wasm", "-"),
    "cut-image": ("Terre-02048.png", "300000"),
}
CUT_FILE = ".terre-cut"
# A file that only the service worker fetches: the maskable icon, named by
# the manifest alone.
WORKER_ONLY = "terre-maskable-512.png"

# The library sphere's detail beyond what freeglut indexes with 16 bits (256
# with slices and stacks alike), and a drag that turns its poles into view,
# where wrapped indices show first.
HIGH_DETAIL = 300
HIGH_DETAIL_DRAG = 60
# The globe's radius as a share of the canvas's side (4 of the 10 units
# that the view spans across), and how far from its rim a pixel may go
# either way.
DISC_SHARE = 0.4
DISC_RIM = 1.5

# Waits for a service worker that the case asks the page for: registered
# anew (or found) for the page's script, then its installing worker's end,
# 'activated' or 'redundant' (its install failed). Updates the registration
# first when asked.
WORKER_OUTCOME = """
  var container = navigator.serviceWorker;
  function outcome(worker) {
    return new Promise(function(resolve) {
      function seen() {
        if (worker.state === 'activated' || worker.state === 'redundant') { resolve(worker.state); return true; }
        return false;
      }
      if (!seen()) worker.addEventListener('statechange', seen);
    });
  }
  return container.register('service_worker.js').then(function(registration) {
    var worker = registration.installing || (%(update)s ? null : registration.waiting || registration.active);
    if (worker) return outcome(worker);
    if (!%(update)s) return 'none';
    // An update: the one under way, or the next.
    return new Promise(function(resolve) {
      var found = false;
      registration.addEventListener('updatefound', function() {
        found = true;
        resolve(outcome(registration.installing));
      });
      registration.update().then(function() {
        if (found) return;
        if (registration.installing) resolve(outcome(registration.installing));
        else if (registration.waiting) resolve('installed');
      }, function(e) { resolve('update failed: ' + e); });
    });
  }).then(function(state) {
    return caches.keys().then(function(names) { return {state: state, caches: names}; });
  });"""


def copy_page(root, folder, source="page"):
    """`folder` under root, a copy of `source`, made once (the server serves
    the whole root)."""
    target = os.path.join(root, folder)
    if not os.path.isdir(target):
        shutil.copytree(os.path.join(root, source), target + ".part")
        os.rename(target + ".part", target)
    return target


def cut(folder, name, bytes_sent):
    with open(os.path.join(folder, CUT_FILE), "w") as f:
        f.write("%s %s\n" % (name, bytes_sent))


def planted(root, name):
    """The page with the fault `name` planted in a copy of its folder: the
    copy's folder name under root."""
    # Imported here: promise_cases imports browser_cases, which imports this.
    import promise_cases
    source, file, old, new = PLANTS[name]
    return promise_cases.planted_copy(root, name, source, file, old, new)


class Failures:
    """One engine's cases of this module. `cases` is browser_cases, whose
    checks, limits and failures these share."""

    def __init__(self, run, cases):
        self.run = run
        self.cases = cases
        self.root = run.args.root
        for folder, (name, bytes_sent) in CUT_FOLDERS.items():
            cut(copy_page(self.root, folder), name, bytes_sent)

    @property
    def engine(self):
        return self.run.engine

    def fail(self, text):
        raise self.cases.CaseFailed(text)

    def wait(self, what, condition, limit=20):
        try:
            return wait_for(what, condition, limit * self.cases.TIME_SCALE, 0.05)
        except EngineError as error:
            self.fail(str(error))

    def console_text(self):
        return " | ".join("%s: %s" % (level, text) for level, text in self.engine.console())

    # --- the viewer stopped ---

    def stopped(self, failure, folder="page", reload=False):
        """The page opened, `failure` planted in it while the globe spins on
        the case's own clock; then what the page says and does."""
        import promise_cases
        words, script, press, said, cause = FAILURES[failure]
        run, e = self.run, self.engine
        promise_cases.open_page(run, folder + "/index.html")
        promise_cases.hold_clock(run)
        if not e.evaluate(script):
            self.fail("the planted failure no longer applies to the built page (%s)" % words)
        if press:
            e.press(press)

        # A few animation frames: the page draws, and fails, in the first.
        for _ in range(STOP_FRAMES):
            if "has stopped" in (e.text_of("status") or ""):
                break
            promise_cases.step(run)
        status = (e.text_of("status") or "").strip()
        if "has stopped" not in status:
            self.fail("%d animation frames after %s the page does not say that the viewer has stopped: it says "
                      "%r; %d frames drawn" % (STOP_FRAMES, words, status, run.frames()))
        missing = [w for w in said + ("reload",) if w not in status.lower()]
        if missing:
            self.fail("the sentence does not say %s: %r" % (", ".join(repr(w) for w in missing), status))
        page = e.evaluate(
            "(function(){var r=document.getElementById('reload');"
            "var b=Array.prototype.slice.call(document.querySelectorAll('#controls button'));"
            "return {stopped: window.terre ? window.terre.stopped : null, reloadHidden: r.hidden,"
            " reloadDisabled: r.disabled, disabled: b.filter(function(x){return x.disabled;}).map(function(x){"
            "return x.id;}), detail: document.getElementById('detail').textContent,"
            " fullscreen: document.getElementById('control-fullscreen').disabled};})()")
        if page["stopped"] is not True:
            self.fail("window.terre.stopped is %r once the page says it" % page["stopped"])
        if page["reloadHidden"] or page["reloadDisabled"]:
            self.fail("the reload button is %s" % ("hidden" if page["reloadHidden"] else "disabled"))
        if page["fullscreen"]:
            self.fail("the Full screen control is disabled: a touch user in full screen has no way out")
        if sorted(page["disabled"]) != sorted(control_cases.disabled_when_stopped(e)):
            self.fail("%s of the controls are disabled, not %s" % (", ".join(page["disabled"]) or "none",
                                                                  ", ".join(control_cases.disabled_when_stopped(e))))
        console = self.console_text()
        if "The viewer has stopped" not in console or cause not in console:
            self.fail("the console does not hold the sentence and its cause %r: %s" % (cause, console[:600]))
        # A key and a click on More change nothing, and no animation frame
        # is asked for.
        e.evaluate("document.getElementById('canvas').focus()")
        e.press(PLUS)
        left, top, width, height = e.box_of("control-more")
        e.click(left + width / 2, top + height / 2)
        frames = promise_cases.no_frames_asked(run, "once the viewer has stopped")
        if e.text_of("detail") != page["detail"]:
            self.fail("the detail reads %r after a key and a click, %r before" % (e.text_of("detail"), page["detail"]))
        words = "%r; the controls disabled, reload offered, the cause on the console; %s, none for a key or a " \
            "click" % (status, frames)
        if reload:
            words += "; " + self.reloaded()
        return words

    def reloaded(self):
        """The reload button starts the viewer afresh."""
        e = self.engine
        left, top, width, height = e.box_of("reload")
        e.click(left + width / 2, top + height / 2)

        def drawn():
            try:  # the old page's scripts go while the new one loads
                return e.evaluate("!!(window.terre && window.terre.ready && !window.terre.stopped)")
            except EngineError:
                return False
        self.wait("the reloaded page's first frame", drawn, 60)
        self.run.state = dict(kind=0, detail=72, texture=1, fill=1, view_x=0.0, view_y=0.0)
        self.run.spin = 0.0
        if (e.text_of("status") or "").strip():
            self.fail("the reloaded page says %r" % e.text_of("status"))
        return "reload starts the viewer again: " + self.run.compare("after the stop, reloaded", steady=False)

    # --- the network failing ---

    def code_fails(self, folder, sign):
        e = self.engine
        e.open(self.run.args.base + folder + "/index.html")
        self.wait("the page to say that terre cannot start", lambda: "cannot start" in (e.text_of("status") or ""), 30)
        status = e.text_of("status").strip()
        if "terre.wasm" not in status or sign not in status:
            self.fail("the sentence does not name terre.wasm and %r: %r" % (sign, status))
        if e.terre() is not None:
            self.fail("the viewer started all the same")
        enabled = sorted(set(control_cases.disabled_when_stopped(e)) - set(json.loads(e.evaluate(
            "JSON.stringify(Array.prototype.slice.call(document.querySelectorAll('#controls button'))"
            ".filter(function(b){return b.disabled;}).map(function(b){return b.id;}))"))))
        if enabled:
            self.fail("%s enabled without a program" % ", ".join(enabled))
        return "%r; the controls disabled" % status

    def image_fails(self, folder="cut-image"):
        run, e = self.run, self.engine
        run.open(folder + "/index.html")
        run.state["texture"] = 0  # the white globe
        compared = run.compare("image cut short", steady=False)
        output = e.text_of("output") or ""
        lines = [l.strip() for l in output.splitlines() if "Terre-02048.png" in l]
        fetched = [l for l in lines if "could not be fetched" in l and "part-way" in l]
        if not fetched or len(lines) < 2:
            self.fail("under the globe the page does not say that the image's fetch failed part-way, then what "
                      "that means: %r" % output)
        if "early-console" not in e.cannot and fetched[0] not in self.console_text():
            self.fail("the console's errors do not hold %r: %s" % (fetched[0], self.console_text()[:400]))
        return "white globe (%s); %r" % (compared, " ".join(lines))

    def worker_first_visit(self, folder="page"):
        """The first visit's install fails part-way: no worker, no cache
        left, the page runs and says nothing of it; the next visit, the
        network mended, installs it."""
        import install_cases
        run, e = self.run, self.engine
        installing = install_cases.InstallCases(run, self.cases)
        server = installing.serve(folder)
        try:
            cut(server.folder, WORKER_ONLY, 1000)
            run.open(None, url=server.url)
            outcome = install_cases.settle(e, WORKER_OUTCOME % {"update": "false"}, "the service worker's install",
                                           60 * self.cases.TIME_SCALE)
            if outcome["state"] != "redundant":
                self.fail("with %s cut short the service worker's install ended %r" % (WORKER_ONLY, outcome["state"]))
            if outcome["caches"]:
                self.fail("the failed install left caches behind: %r" % outcome["caches"])
            if e.evaluate("!!navigator.serviceWorker.controller"):
                self.fail("a service worker controls the page after its install failed")
            # The page runs on from the network, and says nothing of it.
            run.press(self.cases.KEY_A, frame_expected=False)
            run.press(self.cases.SPACE)
            said = ((e.text_of("status") or "") + (e.text_of("update") or "")).strip()
            if said:
                self.fail("the page says %r" % said)
            os.remove(os.path.join(server.folder, CUT_FILE))
            run.open(None, url=server.url)
            name = installing.wait_kept("the next visit, the network mended")
            return "install failed, no cache left, the page runs and says nothing; the next visit keeps %r" % name
        finally:
            installing.close_servers()

    def worker_update(self):
        """A second version whose install fails part-way is never offered:
        the first stays, controlling the page, with its cache alone."""
        import install_cases
        run, e = self.run, self.engine
        installing = install_cases.InstallCases(run, self.cases)
        server = installing.serve("page")
        try:
            run.open(None, url=server.url)
            first = installing.wait_kept("the first version")
            server.replace(os.path.join(self.root, "page-second"))
            cut(server.folder, WORKER_ONLY, 1000)
            run.open(None, url=server.url)
            # The spin stopped: see install_cases.update.
            run.press(self.cases.KEY_A, frame_expected=False)
            outcome = install_cases.settle(e, WORKER_OUTCOME % {"update": "true"}, "the second version's install",
                                           60 * self.cases.TIME_SCALE)
            if outcome["state"] != "redundant":
                self.fail("with %s cut short the second version's install ended %r" % (WORKER_ONLY, outcome["state"]))
            if outcome["caches"] != [first]:
                self.fail("the caches are %r, not the first version's %r alone" % (outcome["caches"], first))
            if e.text_of("update") is not None or e.evaluate(install_cases.IS_SECOND):
                self.fail("the second version was offered (%r) or swapped in" % e.text_of("update"))
            run.press(self.cases.KEY_F)
            return "the second version's install failed: not offered, the first runs on with its cache %r" % first
        finally:
            installing.close_servers()

    # --- the library sphere at a high detail ---

    def high_detail(self):
        run, e = self.run, self.engine
        run.open("page/index.html")
        run.press(self.cases.ENTER)
        run.state["texture"] = 0
        run.press(self.cases.KEY_A, frame_expected=False)
        run.wait_still()
        left, top, width, height = e.canvas_box()
        x, y = left + width / 2, top + 60
        e.drag([(x, y + step) for step in range(0, HIGH_DETAIL_DRAG + 1, 10)])
        run.state["view_x"] += HIGH_DETAIL_DRAG
        e.press(PLUS, HIGH_DETAIL - 72)
        self.wait("the detail to read %d" % HIGH_DETAIL, lambda: e.text_of("detail") == str(HIGH_DETAIL), 60)
        run.state["detail"] = HIGH_DETAIL
        picture = run.steady_picture()
        compared = run.compare("library sphere at %d" % HIGH_DETAIL, picture)
        radius = DISC_SHARE * picture.shape[1]
        off = pixels_off_the_disc(picture, radius)
        if off:
            self.fail("the globe at detail %d is not whole: %d pixels off a disc of radius %.1f" % (
                HIGH_DETAIL, off, radius))
        run.check_console()
        return "%s; whole (no pixel off the disc)" % compared

    # --- the table ---

    def run_all(self):
        run = self.run
        for failure, reload in (("memory", True), ("webgl", False), ("page-script", False), ("rejection", False)):
            run.broken = None
            run.case("the viewer stopped by %s: the page says so, no more frames" % FAILURES[failure][0],
                     lambda: self.stopped(failure, reload=reload))
        for folder, what, sign in (("cut-code", "reset part-way", "part-way"),
                                   ("blocked-code", "reset before any answer", "blocked")):
            run.broken = None
            run.case("program's fetch %s: the page says so" % what, lambda: self.code_fails(folder, sign))
        run.broken = None
        run.case("image's fetch reset part-way: white globe, the page says why", self.image_fails)
        run.broken = None
        run.case("service worker's install reset part-way: nothing kept, the next visit keeps the page",
                 self.worker_first_visit)
        run.broken = None
        run.case("an update's install reset part-way: not offered, the first version runs on", self.worker_update)
        run.broken = None
        run.case("library sphere at detail %d: the desktop's frame, whole" % HIGH_DETAIL, self.high_detail)

    def run_planted(self):
        """Each check fails against the page with its fault planted."""
        for name, go, sign in (
                ("dies-in-silence", lambda folder: self.stopped("memory", folder), "does not say that the viewer has stopped"),
                ("fullscreen-disabled", lambda folder: self.stopped("rejection", folder), "no way out"),
                ("image-failure-unsaid", self.image_fails, "does not say that the image's fetch failed"),
                ("worker-keeps-half", self.worker_first_visit, "left caches behind")):
            label = "planted fault '%s': its case fails" % name
            sub = self.cases.Collected()
            results, self.run.results = self.run.results, sub
            try:
                folder = planted(self.root, name)
                self.run.broken = None
                self.run.case(name, lambda: go(folder))
            except Exception as e:
                sub.rows.append((name, "FAIL", "could not bring the page to the case: %s" % e))
            finally:
                self.run.results = results
            _, status, detail = sub.rows[-1]
            results.planted(self.run.engine_name, label, status, detail, sign)


def pixels_off_the_disc(picture, radius):
    """How many pixels are lit outside a disc of `radius` centred in the
    picture, or black inside it, beyond DISC_RIM of its rim."""
    height, width = picture.shape[:2]
    y, x = numpy.mgrid[0:height, 0:width]
    r = numpy.hypot(x + 0.5 - width / 2, y + 0.5 - height / 2)
    lit = picture.max(axis=2) > 0
    return int(((r < radius - DISC_RIM) & ~lit).sum() + ((r > radius + DISC_RIM) & lit).sum())


def run_all(run, cases, planted_faults):
    started = time.monotonic()
    failures = Failures(run, cases)
    failures.run_all()
    if planted_faults and run.engine_name == "chromium":
        failures.run_planted()
    print("TIME %-9s the failures' cases: %.0f s" % (run.engine_name, time.monotonic() - started), flush=True)

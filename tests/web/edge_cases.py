"""The page at the edges of what it is given (browser_cases.py runs these
after its other cases), in every engine unless said:

- a stop while the page starts stays a stop: a failure of the page's own
  while its files arrive is not undone when the program starts (its
  controls stay disabled, its sentence stays);
- only the page's own failures stop it: errors and rejections of a script
  of another file, of another origin, and the browser's notice of a
  ResizeObserver loop leave the viewer running;
- a drag ends when the pointer's capture is lost, and on a move with no
  button held, though no pointerup came: hovering then turns nothing;
- the screen: a pinch-zoom (the visual viewport, which WebKit's innerHeight
  follows, half the layout viewport) leaves the globe its size; a drawing
  buffer smaller than the canvas asked for is the size the viewer is told;
  a change of the pixel ratio alone is followed with the globe still
  (Chromium, the only engine whose driver sets the ratio); Escape arriving
  just after full screen was left does not end the viewer (the engines that
  go full screen).

The situations are made from outside the product: a copy of the page with a
script put ahead of its own (injected), or events dispatched by the case.
Each case also runs against a copy of the page with its fault planted, in
every engine that runs the case, and must fail there.
"""

import os
import shutil
import time

from engines import EngineError, wait_for

import promise_cases

# The running browser_cases module, set by run_all.
cases = None

# Faults planted in copies of the built page: file, old, new.
PLANTS = {
    # The start re-enables the controls and clears the sentence of a stop.
    "stop-undone": ("terre.js", 'if(TerrePage.stopped||window.terreStatus&&window.terreStatus.has("cannot-load")){',
                    "if(false){"),
    # Any error on the page stops the viewer; and any rejection.
    "others-errors-stop": ("terre.js", "function othersError(event){", "function othersError(event){return false;"),
    "others-rejections-stop": ("terre.js", "function othersRejection(reason){",
                               "function othersRejection(reason){return false;"),
    # The drag ends on pointerup and pointercancel only.
    "drag-keeps-capture": ("terre.js", 'TerrePage.listen(canvas,"lostpointercapture",TerrePage.onLostCapture,false);',
                           ""),
    "drag-ignores-buttons": ("terre.js", "if(event.buttons===0){", "if(false){"),
    # The globe sized by innerHeight, which follows the visual viewport.
    "pinch-shrinks": ("index.html", "root.clientHeight - px(body.paddingTop)",
                      "window.innerHeight - px(body.paddingTop)"),
    # The viewer told the size asked for, not the drawing buffer's.
    "reshape-asked-size": ("terre.js", "getWasmTableEntry(GLUT.reshapeFunc)(width,height)})",
                           "getWasmTableEntry(GLUT.reshapeFunc)(canvas.width,canvas.height)})"),
    # No watch on the pixel ratio: only a resize lays the page out again.
    "ratio-unwatched": ("index.html", "if (!window.matchMedia) return;", "return;"),
    # Escape ends the viewer unless fullscreenElement is still set.
    "escape-after-fullscreen": ("index.html", "return wasFull || window.performance.now() - leftAt < 1000;",
                                "return false;"),
}
promise_cases.PLANTS.update(PLANTS)

# Scripts put ahead of the page's own, in a copy of the page: a failure of
# the page's own (an inline script of index.html is the page's) while its
# files arrive; the visual viewport at half the layout viewport, as a
# pinch-zoom leaves it; a drawing buffer smaller than asked, with the
# viewport that the program sets recorded.
EARLY_FAILURE = """<script>
  var Module = {preRun: [function() {
    Promise.reject(new Error('planted: a promise of the page failed while it loaded'));
  }]};
</script>"""
PINCHED = """<script>
  Object.defineProperty(window, 'innerHeight', {configurable: true,
    get: function() { return Math.round(document.documentElement.clientHeight / 2); }});
</script>"""
SMALL_BUFFER = 200
SMALLER_BUFFER = """<script>
  (function() {
    var proto = WebGLRenderingContext.prototype;
    ['drawingBufferWidth', 'drawingBufferHeight'].forEach(function(name) {
      var real = Object.getOwnPropertyDescriptor(proto, name).get;
      Object.defineProperty(proto, name, {configurable: true,
        get: function() { return Math.min(real.call(this), %d); }});
    });
    var viewport = proto.viewport;
    proto.viewport = function(x, y, w, h) {
      window.__terreViewport = [x, y, w, h];
      return viewport.apply(this, arguments);
    };
  })();
</script>""" % SMALL_BUFFER
# The window moved to a screen of another pixel ratio, as the page sees
# it: devicePixelRatio changes, and the resolution queries that the page
# asked for say so (a change alone fires no resize). Made here, as no
# driver makes it: Chromium's emulated ratio fires no query's change.
RATIO = """<script>
  (function() {
    var ratio = window.devicePixelRatio || 1;
    Object.defineProperty(window, 'devicePixelRatio', {configurable: true, get: function() { return ratio; }});
    var asked = [];
    var matchMedia = window.matchMedia.bind(window);
    window.matchMedia = function(text) {
      var query = matchMedia(text);
      var resolution = /^\\(resolution: ([0-9.]+)dppx\\)$/.exec(text);
      if (resolution) asked.push([Number(resolution[1]), query]);
      return query;
    };
    window.__terreMoveToRatio = function(to) {
      ratio = to;
      asked.splice(0).forEach(function(a) { if (a[0] !== to) a[1].dispatchEvent(new Event('change')); });
      return true;
    };
  })();
</script>"""
# Where the globe and the controls stand in the page's first animation frame
# that has them, before its first paint with them: window.__terreFirstBoxes.
FIRST_FRAME = """<script>
  (function look() {
    var ids = ['canvas', 'controls', 'status'];
    if (!ids.every(function(id) { return document.getElementById(id); }) || !document.getElementById('about')) {
      requestAnimationFrame(look);
      return;
    }
    window.__terreFirstBoxes = ids.map(function(id) {
      var r = document.getElementById(id).getBoundingClientRect();
      return [id, r.left, r.top, r.width, r.height];
    });
  })();
</script>"""
INJECTED = {"early-failure": EARLY_FAILURE, "pinched": PINCHED, "small-buffer": SMALLER_BUFFER, "ratio": RATIO,
            "first-frame": FIRST_FRAME}

# Other scripts beside the page's own: one of another file on the page's
# origin, one of another origin (the same server by another name), each
# failing when asked, once in an error and once in a rejection.
OTHER_SCRIPT = """window.__terreOthers = window.__terreOthers || {};
window.__terreOthers[%(name)r] = function() {
  setTimeout(function() { throw new Error('planted: the %(name)s script failed'); }, 0);
  Promise.reject(new Error('planted: a promise of the %(name)s script failed'));
  setTimeout(function() { window.__terreOthersDone = (window.__terreOthersDone || 0) + 1; }, 50);
};
"""
OTHERS = """<script src="other.js"></script>
<script src="{other}%(folder)s/elsewhere.js"></script>"""
RESIZE_OBSERVER_LOOP = ("window.dispatchEvent(new ErrorEvent('error', {message: 'ResizeObserver loop completed with"
                        " undelivered notifications.'}))")


def injected(root, name, base, source="page"):
    """A copy of `source` under root, "NAME-SOURCE", with INJECTED[name] (or
    the other scripts) ahead of the page's own scripts: its index.html's
    path under root."""
    folder = "%s-%s" % (name, source)
    target = os.path.join(root, folder)
    if not os.path.isdir(target):
        shutil.copytree(os.path.join(root, source), target + ".part")
        if name == "others":
            head = OTHERS.replace("{other}", base.replace("//127.0.0.1:", "//localhost:")) % {"folder": folder}
            for script, label in (("other.js", "same-origin"), ("elsewhere.js", "other-origin")):
                with open(os.path.join(target + ".part", script), "w") as f:
                    f.write(OTHER_SCRIPT % {"name": label})
        else:
            head = INJECTED[name]
        path = os.path.join(target + ".part", "index.html")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        anchor = '<meta charset="utf-8">\n'
        if text.count(anchor) != 1:
            raise cases.CaseFailed("the built index.html has no %r to put a script after" % anchor)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(anchor, anchor + head + "\n"))
        os.rename(target + ".part", target)
    return folder + "/index.html"


def fail(text):
    raise cases.CaseFailed(text)


def wait(what, condition, limit=20, interval=0.05):
    try:
        return wait_for(what, condition, limit * cases.TIME_SCALE, interval)
    except EngineError as error:
        fail(str(error))


PAGE_STATE = ("(function(){var b=Array.prototype.slice.call(document.querySelectorAll('#controls button[data-key]'));"
              "return {stopped: window.terre ? window.terre.stopped : null, ready: window.terre ? window.terre.ready"
              " : null, status: document.getElementById('status').textContent, reload: !document.getElementById("
              "'reload').hidden, enabled: b.filter(function(x){return !x.disabled;}).map(function(x){return x.id;})};"
              "})()")


class Edges:
    def __init__(self, run, source="page"):
        self.run = run
        self.source = source  # the page, or a planted copy of it

    @property
    def engine(self):
        return self.run.engine

    def path(self, name):
        return injected(self.run.args.root, name, self.run.args.base, self.source)

    def state(self):
        return self.engine.evaluate(PAGE_STATE)

    # --- a stop before the start ---

    def stop_while_loading(self):
        e = self.engine
        e.open(self.run.args.base + self.path("early-failure"))
        # The page says so at once; then the program arrives, and starts.
        wait("the page to say that the viewer has stopped",
             lambda: "has stopped" in (e.text_of("status") or ""), 30)
        wait("the program to have arrived and started (window.terre)", lambda: e.terre() is not None, 60)
        # Its start is over within the task that publishes window.terre;
        # what a start that undoes the stop would do is done by then.
        page = self.state()
        wrong = []
        if page["stopped"] is not True:
            wrong.append("window.terre.stopped is %r" % page["stopped"])
        if "has stopped" not in page["status"] or "planted: a promise of the page failed" not in page["status"]:
            wrong.append("the sentence is now %r" % page["status"])
        if page["enabled"]:
            wrong.append("the start enabled %s" % ", ".join(page["enabled"]))
        if not page["reload"]:
            wrong.append("the reload button is hidden")
        if wrong:
            fail("the stop while the page loaded was undone when the program started: " + "; ".join(wrong))
        cases.control_cases.no_frames_for(self.run, cases, e.terre()["frames"], "after the stop")
        return "%r stays once the program has come; the controls stay disabled, no frame drawn" % page["status"]

    # --- only the page's own failures stop it ---

    def others_fail(self):
        run, e = self.run, self.engine
        run.open(self.path("others"))
        run.press(cases.KEY_A, frame_expected=False)
        e.evaluate(RESIZE_OBSERVER_LOOP)
        missing = e.evaluate("['same-origin', 'other-origin'].filter(function(n){"
                             "return !(window.__terreOthers && window.__terreOthers[n]);})")
        if missing:
            fail("the other scripts did not load: %s" % ", ".join(missing))
        e.evaluate("window.__terreOthers['same-origin'](), window.__terreOthers['other-origin'](), true")
        wait("the other scripts to have failed", lambda: e.evaluate("window.__terreOthersDone") == 2)
        # The rejections' events came after their task, before the timers'.
        page = self.state()
        if page["stopped"] or page["status"].strip() or page["reload"]:
            fail("another script's failure stopped the viewer: the page says %r" % page["status"])
        if len(page["enabled"]) < len(cases.control_cases.keyed_controls(e)):
            fail("controls disabled after another script's failure: only %s enabled" % page["enabled"])
        # And the viewer still draws.
        run.press(cases.KEY_A)
        return ("a ResizeObserver loop's error event, and an error and a rejection of a script of another file and"
                " of another origin: the viewer runs on (the spin started again), the page says nothing")

    # --- the drag's end ---

    def drag_end(self):
        run, e = self.run, self.engine
        run.open(self.source + "/index.html")
        run.press(cases.KEY_A, frame_expected=False)
        run.wait_still()
        left, top, width, height = e.canvas_box()
        x, y = left + width / 2, top + height / 2

        def pointer(kind, dx, buttons, pointer_id=7):
            e.evaluate("document.getElementById('canvas').dispatchEvent(new PointerEvent(%r, {pointerId: %d,"
                       " isPrimary: true, pointerType: 'mouse', button: %d, buttons: %d, clientX: %r, clientY: %r,"
                       " bubbles: true, cancelable: true})), true" % (
                           kind, pointer_id, 0 if kind == "pointerdown" else -1, buttons, x + dx, y))
        results = []
        # Once the capture is lost the pointer's moves are another's, with
        # its button held or not.
        for how, end, held in (("the capture lost", lambda: pointer("lostpointercapture", 20, 0), 1),
                               ("a move with no button held", lambda: pointer("pointermove", 20, 0), 0)):
            pointer("pointerdown", 0, 1)
            pointer("pointermove", 20, 1)
            pointer("pointermove", 20, 1)
            before = run.steady_picture()
            end()
            # Hovering, the button up: nothing may turn.
            for dx in (40, 60, 80):
                pointer("pointermove", dx, held)
            after = run.steady_picture()
            moved = cases.mean_difference(before, after)
            if moved > 0:
                fail("after %s, hovering turned the globe (the frame changed by %.2f)" % (how, moved))
            results.append(how)
        # A drag afterwards turns it: the page took the drag as over.
        before = run.steady_picture()
        frames = run.frames()
        pointer("pointerdown", 0, 1, 8)
        pointer("pointermove", 30, 1, 8)
        pointer("pointerup", 30, 0, 8)
        wait("a frame after a new drag", lambda: run.frames() > frames)
        if cases.mean_difference(before, run.steady_picture()) == 0:
            fail("a new drag after it turned nothing")
        return "the drag ended on %s: hovering afterwards turned nothing, a new drag turns the globe" % (
            " and on ".join(results))

    # --- the screen ---

    def side(self):
        return self.engine.canvas_box()[2]

    def pinch(self):
        run = self.run
        run.open("page/index.html")
        plain = self.side()
        run.open(self.path("pinched"))
        pinched = self.side()
        inner = run.engine.evaluate("[window.innerHeight, document.documentElement.clientHeight]")
        if abs(pinched - plain) > 0.5:
            fail("with the visual viewport %d of the layout viewport's %d CSS pixels high (a pinch-zoom), the globe"
                 " is %g CSS pixels, %g without" % (inner[0], inner[1], pinched, plain))
        return "globe %g CSS pixels with the visual viewport at %d of %d, as without" % (pinched, inner[0], inner[1])

    def small_buffer(self):
        run, e = self.run, self.engine
        run.open(self.path("small-buffer"))
        canvas = e.evaluate("[document.getElementById('canvas').width, window.__terreViewport]")
        if canvas[0] <= SMALL_BUFFER:
            fail("the canvas is only %d device pixels across: no room to make its drawing buffer smaller" % canvas[0])
        if canvas[1] != [0, 0, SMALL_BUFFER, SMALL_BUFFER]:
            fail("with a drawing buffer of %d x %d for a canvas of %d, the viewer set the viewport %r" % (
                SMALL_BUFFER, SMALL_BUFFER, canvas[0], canvas[1]))
        return "canvas %d across, drawing buffer %d: the viewer's viewport %r" % (canvas[0], SMALL_BUFFER, canvas[1])

    def ratio_alone(self):
        run, e = self.run, self.engine
        run.open(self.path("ratio"))
        run.press(cases.KEY_A, frame_expected=False)
        run.wait_still()
        before = e.evaluate("document.getElementById('canvas').width")
        side = self.side()
        # The same window moved to a screen of twice the ratio.
        e.evaluate("window.__terreMoveToRatio(2 * window.devicePixelRatio)")
        wait("the backing store to follow the ratio of 2 (it stays %d for a globe of %g CSS pixels)" % (before, side),
             lambda: e.evaluate("document.getElementById('canvas').width") == round(2 * self.side()), 10)
        return "backing store %d at ratio 1, %d at ratio 2, the globe still" % (
            before, e.evaluate("document.getElementById('canvas').width"))

    def escape_after_fullscreen(self):
        run, e = self.run, self.engine
        run.open(self.source + "/index.html", size=(1366, 768))
        import screen_cases
        screen_cases.click_fullscreen(run)
        # In full screen, as the page knows it (its control pressed), for
        # longer than the page gives an Escape on the way in.
        wait("full screen entered", lambda: e.evaluate("!!document.fullscreenElement && document.getElementById("
                                                       "'control-fullscreen').getAttribute('aria-pressed') === 'true'"),
             10)
        e.evaluate("window.__terreIn = performance.now(), true")
        wait("a second in full screen", lambda: e.evaluate("performance.now() - window.__terreIn > 1000"), 10, 0.1)
        # Escape arriving once the browser has left full screen, as a browser
        # may order it.
        e.evaluate("document.exitFullscreen().then(function() { %s; window.__terreEscaped = true; }), true" %
                   screen_cases.ESCAPE_TO_PAGE)
        wait("full screen left and Escape handed to the page", lambda: e.evaluate("!!window.__terreEscaped"), 10)
        if e.terre()["ended"]:
            fail("Escape arriving just after full screen was left ended the viewer")
        return "Escape right after leaving full screen: the viewer runs on"


CASES = [
    ("stop-undone", "a stop while the page loads stays once the program starts", "stop_while_loading", (),
     "was undone"),
    ("others-errors-stop", "another script's error or rejection, a ResizeObserver loop: the viewer runs on",
     "others_fail", (), "stopped the viewer"),
    ("others-rejections-stop", None, "others_fail", (), "stopped the viewer"),
    ("drag-keeps-capture", "a drag ends on the capture lost and on a move with no button held", "drag_end", (),
     "hovering turned"),
    ("drag-ignores-buttons", None, "drag_end", (), "with no button held, hovering turned"),
    ("pinch-shrinks", "a pinch-zoom leaves the globe its size", "pinch", (), "a pinch-zoom"),
    ("reshape-asked-size", "the viewer told the drawing buffer's size", "small_buffer", (), "the viewer set"),
    ("ratio-unwatched", "the pixel ratio changed alone, the globe still: the backing store follows", "ratio_alone",
     (), "to follow the ratio"),
    ("escape-after-fullscreen", "Escape just after leaving full screen does not end the viewer",
     "escape_after_fullscreen", ("fullscreen",), "ended the viewer"),
]


def run_all(run, module, planted):
    global cases
    cases = module
    started = time.monotonic()
    edges = Edges(run)
    for plant, label, method, needs, sign in CASES:
        if label:
            run.broken = None
            run.case("edge: " + label, getattr(edges, method), needs=needs)
    # Each engine that runs a case runs it against its fault too: the
    # situations are the page's own doing, not one engine's.
    if planted:
        for plant, label, method, needs, sign in CASES:
            if any(need in run.engine.cannot for need in needs):
                continue
            name = "planted fault '%s': its edge case fails" % plant
            sub = cases.Collected()
            faulty = cases.Run(run.args, run.reference, sub, run.engine_name)
            faulty.engine = run.engine
            try:
                folder = promise_cases.plant(run.args.root, plant, run.args.base).split("/")[0]
            except Exception as e:
                run.results.add(run.engine_name, name, "FAIL", "could not plant it: %s" % e)
                continue
            faulty.case(plant, getattr(Edges(faulty, folder), method), needs=needs)
            _, status, detail = sub.rows[-1]
            run.results.planted(run.engine_name, name, status, detail, sign)
    print("TIME %-9s the edges' cases: %.0f s" % (run.engine_name, time.monotonic() - started), flush=True)

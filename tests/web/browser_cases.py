#!/usr/bin/env python3
"""The web page's cases, run in each browser engine that Debian ships.

    browser_cases.py --base URL --root FOLDER --reference PROGRAM --assets DIR
                     --shots DIR [--engines chromium,firefox,webkit] [--planted]

URL serves FOLDER (scripts/test-web starts the server), which holds:
  page/                  the zip's folder as built
  missing/, damaged/     the same without the image, and with it cut short
  single.html            the self-contained file (opened from file://)
  damaged-code/, missing-code/   the page with its terre.wasm cut short, and without it
  missing-script/        the page without its terre.js
  page-second/           a second version of page/ (install_cases.py)
  worker-keeps-old/, worker-keeps-old-second/   a planted faulty service
                         worker, and its page's second version (--planted)

With --planted, the cases also make faulty pages there, plant-NAME/, each
a copy of page/ with one expression replaced or a script put ahead of the
page's own, and show that the check that guards each fault fails on them.

Each frame is compared with the desktop viewer's frame for the same state,
drawn by its own code (terre_web_reference, on the Xvfb that DISPLAY names,
with llvmpipe). Prints one line per case and engine, each engine's time and
the browsers' versions, and at the end "N passed, N failed, N skipped".
Exits 1 when a case failed. Pictures of each failed comparison, the page's
and the desktop's, are left in the shots folder.
"""

import argparse
import os
import sys
import time
import traceback

import control_cases
import engines
import failure_cases
import install_cases
import link_cases
import memory_cases
from engines import EngineError, key, wait_for
from pictures import Reference, mean_difference, save_png

# promise_cases imports this module by its name: run as a script, it is that
# module too, with the same classes.
if __name__ == "__main__":
    sys.modules["browser_cases"] = sys.modules[__name__]

# How far a page's frame may be from the desktop's for the same state: the
# mean absolute difference over every channel of every pixel, in levels of
# 255. Measured here: the filled spheres, textured or not, differ by 0.00 to
# 0.04 in Firefox and WebKit (which draw through the X server's Mesa, as the
# desktop does) and by 0.01 to 0.06 in Chromium (SwiftShader); the outlines,
# which the page draws as narrow bands of triangles where the desktop draws
# lines, by up to 0.44 and 0.67. Drawn one degree of drag or half a degree
# of spin away, those outlines differ by 6 to 11; a drag that loses its last
# motion by 5.7; detail 11 from 12 by 1.9. The limit leaves twice the
# largest difference measured. Smaller changes (the library sphere for the
# mesh untextured: 0.12; one idle step of spin on the textured mesh: 0.31;
# outlines for filled faces at detail 72: 0.45) are told apart by the
# second check, NEARER.
MEAN_LIMIT = 1.5
# After an input, the frame's difference from the desktop's frame for the
# new state must be less than this fraction of its difference from the
# frame for the state before.
NEARER = 2.0

# The spin: the viewer's step (degrees a pass) and its idle passes a second,
# read from render/ through terre_web_reference --constants when the cases
# start (main), and the rate they give. The rate is measured over about four
# seconds from the globe's angle in two frames (the angle to a step, the time
# to a few milliseconds). The tolerance leaves room for a loaded machine
# whose browser offers its animation frames unevenly, and still catches a
# spin tied to the display's rate (double at 120 Hz, more at 144 Hz or
# unlimited) or one that loses half its passes.
SPIN_STEP = None
PASSES_PER_SECOND = None
SPIN_RATE = None
SPIN_RATE_TOLERANCE = 0.3

# What one frame of the spinning textured mesh may cost the page, filled or
# outlined, once its vertices are in WebGL's buffers: draw calls, and bytes
# handed to bufferData and bufferSubData. The vertices change with the detail
# or the sphere, not with the spin, so a frame of the spin uploads nothing
# but what is drawn anew. Counts, not timings: the same on any machine.
MOST_DRAWS = 4
MOST_UPLOADED = 4096

# Counts WebGL's draw calls and buffer uploads in the page, for each value of
# window.terre.frames at the time of the call: those of the frame after it.
COUNT_WEBGL_CALLS = """(function() {
  if (window.__terreCost) return true;
  var cost = window.__terreCost = {};
  function count(draws, bytes) {
    var frame = window.terre ? window.terre.frames : -1;
    var c = cost[frame] || (cost[frame] = [0, 0]);
    c[0] += draws;
    c[1] += bytes;
  }
  function wrap(proto, name, measure) {
    var original = proto[name];
    if (!original) return;
    proto[name] = function() { measure(arguments); return original.apply(this, arguments); };
  }
  function size(data) { return typeof data === 'number' ? data : (data ? data.byteLength : 0); }
  var gl = WebGLRenderingContext.prototype;
  wrap(gl, 'drawArrays', function() { count(1, 0); });
  wrap(gl, 'drawElements', function() { count(1, 0); });
  wrap(gl, 'bufferData', function(a) { count(0, size(a[1])); });
  wrap(gl, 'bufferSubData', function(a) { count(0, size(a[2])); });
  var instanced = document.getElementById('canvas').getContext('webgl').getExtension('ANGLE_instanced_arrays');
  if (instanced) {
    var angle = Object.getPrototypeOf(instanced);
    wrap(angle, 'drawArraysInstancedANGLE', function() { count(1, 0); });
    wrap(angle, 'drawElementsInstancedANGLE', function() { count(1, 0); });
  }
  return true;
})()"""

# Slower or emulated machines wait longer.
TIME_SCALE = max(1.0, float(os.environ.get("TERRE_E2E_TIME_SCALE") or 1))

# What a page may print to the console and still pass: what the browser
# itself says about a favicon that no static host is obliged to have.
EXPECTED_MESSAGES = ("favicon.ico",)

# The keys as browsers send them. "-" and "+": the key's character is what
# counts, whatever the physical key and legacy keyCode (Chromium's US
# layout, Firefox's own codes, and an AZERTY keyboard's).
ENTER = key("Enter", "Enter", 13, text="\r")
ESCAPE = key("Escape", "Escape", 27)
SPACE = key(" ", "Space", 32)
KEY_A = key("a", "KeyA", 65)
KEY_F = key("f", "KeyF", 70)
MINUS_VARIANTS = {
    "us": key("-", "Minus", 189),
    "firefox": key("-", "Minus", 173),
    "azerty": key("-", "Digit6", 54),
}
PLUS_VARIANTS = {
    "us": key("+", "Equal", 187, shift=True),
    "firefox": key("+", "Equal", 61, shift=True),
    "azerty": key("+", "Equal", 187, shift=True),
    "keypad": key("+", "NumpadAdd", 107),
}
# The AZERTY keyboard's "+" is Shift and the "=" key, as on the US layout;
# its "-" is the 6 key without Shift, whose keyCode is the digit's.


class CaseFailed(Exception):
    pass


class Skipped(Exception):
    pass


class Results:
    def __init__(self):
        self.rows = []

    def add(self, engine, case, status, detail):
        self.rows.append((engine, case, status, detail))
        print("%-4s %-9s %s: %s" % (status, engine, case, detail), flush=True)

    def count(self, status):
        return sum(1 for row in self.rows if row[2] == status)

    def planted(self, engine, label, status, detail, sign):
        """A case run against a deliberately faulty page passes here when it
        failed there, and for the fault's reason: `sign` in its detail."""
        if status == "FAIL" and sign in detail:
            self.add(engine, label, "PASS", "it fails: " + detail)
        else:
            self.add(engine, label, "FAIL", "against the faulty build it %s: %s" % (
                "passed" if status == "PASS" else "failed on something else", detail))


class Collected:
    """Results kept aside, not printed: the cases run against the faulty
    pages, which must fail."""

    def __init__(self):
        self.rows = []

    def add(self, engine, case, status, detail):
        self.rows.append((case, status, detail))


class Run:
    """One engine's run of the table, on one page at a time."""

    def __init__(self, args, reference, results, engine_name):
        self.args = args
        self.reference = reference
        self.results = results
        self.engine_name = engine_name
        self.engine = None
        self.state = None
        self.spin = 0.0
        self.broken = None  # why the page's later cases cannot run

    # --- the page's life ---

    def start(self, unlimited=False):
        self.close()
        self.engine = engines.ENGINES[self.engine_name](self.args.work, unlimited=unlimited)

    def close(self):
        if self.engine:
            self.engine.close()
            self.engine = None

    def open(self, path, ratio=1, touch=False, url=None, **emulation):
        self.broken = None
        self.engine.open(url or self.args.base + path, ratio=ratio, touch=touch, **emulation)
        self.ratio = ratio
        wait_for("the page's first frame (window.terre.ready)",
                 lambda: (self.engine.terre() or {}).get("ready"), 60 * TIME_SCALE, 0.1)
        self.state = dict(kind=0, detail=72, texture=1, fill=1, view_x=0.0, view_y=0.0)
        self.spin = 0.0

    def case(self, name, function, needs=()):
        """Runs one case and records it; a case that the engine cannot do is
        skipped with the engine's reason, and the page's later cases are not
        run once one has left the page in an unknown state."""
        for need in needs:
            reason = self.engine.cannot.get(need) if self.engine else None
            if reason:
                self.results.add(self.engine_name, name, "SKIP", reason)
                return False
        if self.broken:
            self.results.add(self.engine_name, name, "FAIL", "not run: " + self.broken)
            return False
        try:
            detail = function()
        except CaseFailed as e:
            self.results.add(self.engine_name, name, "FAIL", str(e))
            self.broken = "'%s' failed before it" % name
            return False
        except Skipped as e:
            self.results.add(self.engine_name, name, "SKIP", str(e))
            return False
        except Exception as e:  # the engine or its driver
            self.results.add(self.engine_name, name, "FAIL", "%s: %s" % (type(e).__name__, e))
            if not isinstance(e, EngineError):
                traceback.print_exc()
            self.broken = "'%s' failed before it" % name
            return False
        self.results.add(self.engine_name, name, "PASS", detail)
        return True

    # --- frames ---

    def frames(self):
        return self.engine.terre()["frames"]

    def steady_picture(self):
        """The canvas once it shows the same picture twice in a row."""
        last = self.engine.screenshot()

        def same():
            nonlocal last
            now = self.engine.screenshot()
            if now.shape == last.shape and (now == last).all():
                return True
            last = now
            return False
        wait_for("the canvas to show a steady picture", same, 20 * TIME_SCALE, 0.05)
        return last

    def wait_still(self):
        """Waits until no frame has been drawn for a quarter of a second (the
        spin is off and every frame asked for is drawn)."""
        seen = [self.frames(), time.monotonic()]

        def still():
            now = self.frames()
            if now != seen[0]:
                seen[0], seen[1] = now, time.monotonic()
                return False
            return time.monotonic() - seen[1] >= 0.25
        wait_for("the page to stop drawing", still, 20 * TIME_SCALE, 0.05)

    def press(self, k, frame_expected=True):
        before = self.frames()
        self.engine.press(k)
        if frame_expected:
            try:
                wait_for("a frame after the key %r" % k["key"], lambda: self.frames() > before, 10 * TIME_SCALE)
            except EngineError as e:
                raise CaseFailed(str(e))

    def compare(self, label, picture=None, steady=True, before=None):
        """Compares the canvas (or `picture`) with the desktop's frame for the
        state expected; returns the mean difference as a case's detail. While
        the globe spins (steady False) the canvas is taken as it is. With
        `before`, the state that the page was in before the input, the frame
        must also be clearly nearer the desktop's frame for the new state
        than the one for the old: some changes (one step of detail at 72,
        the library sphere for the mesh untextured) move the mean less than
        the limit does."""
        if picture is None:
            picture = self.steady_picture() if steady else self.engine.screenshot()
        scale = int(self.ratio)
        # The desktop's window as large, in device pixels, as the canvas on
        # the screen.
        size = picture.shape[1]
        expected = self.reference.frame(spin=self.spin, scale=scale, size=size, **self.state)
        difference = mean_difference(picture, expected)
        old = None
        if before is not None:
            old = mean_difference(picture, self.reference.frame(spin=self.spin, scale=scale, size=size, **before))
        if difference > MEAN_LIMIT or (old is not None and not difference < old / NEARER):
            stem = os.path.join(self.args.shots, "%s-%s" % (self.engine_name, label.replace(" ", "-")))
            save_png(picture, stem + "-page.png")
            save_png(expected, stem + "-desktop.png")
            if difference > MEAN_LIMIT:
                raise CaseFailed("%s: %d x %d frame, mean difference %.2f from the desktop's (limit %g; %s)" % (
                    label, picture.shape[1], picture.shape[0], difference, MEAN_LIMIT,
                    state_words(self.state, self.spin)))
            raise CaseFailed("%s: the frame is %.2f from the desktop's for the new state (%s) and %.2f from its"
                             " frame for the state before (%s): the input did not take effect" % (
                                 label, difference, state_words(self.state, self.spin), old,
                                 state_words(before, self.spin)))
        words = "mean difference %.2f from the desktop's frame (%s)" % (difference, state_words(self.state, self.spin))
        if old is not None:
            words += ", %.2f from the state before" % old
        return words

    def find_spin(self):
        """The spin angle of the textured mesh on the canvas now, and how near
        the desktop's frame at that angle is."""
        picture = self.steady_picture()
        scale = int(self.ratio)
        state = dict(self.state)
        if scale != 1:
            # The search at one device pixel per pixel, on the frame shrunk by
            # averaging; the last half degrees at the page's own ratio.
            side = picture.shape[1] // scale
            small = picture[:side * scale, :side * scale].reshape(side, scale, side, scale, 3).mean(
                axis=(1, 3)).round().astype("uint8")
            coarse, _ = self.reference.find_spin(small, **state)
            candidates = [(coarse + d) % 360 for d in (-1, -0.5, 0, 0.5, 1)]
            best = min((mean_difference(picture, self.reference.frame(spin=s, scale=scale, size=picture.shape[1],
                                                                      **state)), s)
                       for s in candidates)
            return best[1], best[0], picture
        spin, difference = self.reference.find_spin(picture, **state)
        return spin, difference, picture

    def spin_rate_on_clock(self, hz=60, seconds=2.0):
        """How fast the globe turns at a display of `hz`, judged as the
        pacing cases judge it (promise_cases.py): on the page's own clock,
        whose animation frames the case gives it with their time stamps, so
        that a busy machine, which offers fewer frames or shows a picture
        late, cannot slow it. The angles come from pictures taken while the
        clock is held, the page still. Degrees a second, frames drawn a
        second and animation frames given a second, all of the page's clock."""
        e = self.engine
        e.evaluate(promise_cases.CLOCK)
        promise_cases.hold_clock(self)
        try:
            first = self.find_spin()[0]
            drawn, _, given = e.evaluate("window.__terreClock.run(%d, %r, 0, 0)" % (hz, seconds))
            second = self.find_spin()[0]
        finally:
            e.evaluate("window.__terreClock.release()")
        return (second - first) % 360 / seconds, drawn / seconds, given / seconds

    def spin_rate(self):
        """How fast the globe turns, from two frames of the textured mesh
        taken several seconds apart: degrees a second, the frames that the
        page drew a second (one for each idle pass) and the animation frames
        that the browser gave it a second. The angles are found once both
        frames are taken, so that drawing the desktop's frames takes no time
        from the browser meanwhile."""
        self.engine.evaluate("(function(){ if (window.__terreTicks === undefined) { window.__terreTicks = 0;"
                             " (function tick() { window.__terreTicks++; requestAnimationFrame(tick); })(); }"
                             " return true; })()")

        def sample():
            t = time.monotonic()
            counts = self.engine.evaluate("[window.terre.frames, window.__terreTicks]")
            picture = self.engine.screenshot()
            return (t + time.monotonic()) / 2, counts[0], counts[1], picture
        t0, frames0, ticks0, first = sample()
        # About four seconds of spin at 60 passes a second, but well under a
        # whole turn even if it turns far too fast.
        wait_for("240 more frames", lambda: self.frames() >= frames0 + 240, 60 * TIME_SCALE, 0.1)
        t1, frames1, ticks1, second = sample()
        turned = (self.reference.find_spin(second, **self.state)[0] -
                  self.reference.find_spin(first, **self.state)[0]) % 360
        return turned / (t1 - t0), (frames1 - frames0) / (t1 - t0), (ticks1 - ticks0) / (t1 - t0)

    # --- the cases ---

    def check_console(self, allowed=()):
        unexpected = []
        for level, text in self.engine.console():
            if any(a in text for a in EXPECTED_MESSAGES + tuple(allowed)):
                continue
            unexpected.append("%s: %s" % (level, text.strip()))
        output = self.engine.text_of("output") or ""
        if "erreur OpenGL" in output:
            unexpected.append("on the page: " + output.strip())
        if unexpected:
            raise CaseFailed("unexpected messages: " + " | ".join(unexpected[:6]))
        return "nothing in the console or under the globe"

    def run_main_page(self):
        self.broken = None
        e = self.engine
        self.case("page opens and draws its first frame", lambda: self.open("page/index.html") or (
            "title %r, version %r" % (e.evaluate("document.title"), e.text_of("version"))))
        self.case("title, version and empty status", self.check_page_text)
        # The library sphere has no texture coordinates: one texel's colour all
        # over, which the spin does not change.
        self.case("first frame: library sphere, textured", lambda: self.compare("first frame", steady=False))

        def spin_limited():
            self.press(SPACE)
            self.state["kind"] = 1
            return check_rate(*self.spin_rate_on_clock())
        self.case("spin rate at a 60 Hz display's rate, on the page's own clock (Space first: the textured mesh)",
                  spin_limited)

        def stop_spin():
            self.press(KEY_A, frame_expected=False)
            self.wait_still()
            spin, difference, picture = self.find_spin()
            self.spin = spin
            if difference > MEAN_LIMIT:
                self.compare("textured mesh", picture)
            return "no frame drawn after it; textured mesh at %.1f degrees: mean difference %.2f" % (
                spin, difference)
        self.case("key a stops the spin; textured mesh, spin stopped", stop_spin)
        self.key_case("key Enter: texture off", ENTER, texture=0)
        self.key_case("key Space: library sphere", SPACE, kind=0)
        self.key_case("key f: outlines", KEY_F, fill=0)
        self.detail_cases()
        self.drag_case("mouse drag of 60 x 30 pixels", self.engine.drag, 60, 30)
        self.escape_case()
        self.case("console: no GL error line, no unexpected message", self.check_console)
        if "early-console" in self.engine.cannot:
            self.case("console: messages while the page starts", lambda: None, needs=("early-console",))

    def check_page_text(self):
        e = self.engine
        title, version, status = e.evaluate("document.title"), e.text_of("version"), e.text_of("status")
        if title != "La terre":
            raise CaseFailed("title %r, not 'La terre'" % title)
        if not version or not version.startswith("terre "):
            raise CaseFailed("version %r does not read as 'terre VERSION'" % version)
        if status and status.strip():
            raise CaseFailed("status says %r while the viewer runs" % status)
        return "'%s', '%s'" % (title, version.strip())

    def key_case(self, name, k, **change):
        def run():
            before = dict(self.state)
            self.press(k)
            self.state.update(change)
            return self.compare(name, before=before)
        self.case(name, run)

    def detail_cases(self):
        """'-' from 72 down to 3 and '+' up to 5, each key as every layout and
        browser sends it that the engine can send."""
        chromium = self.engine_name == "chromium"
        minus = list(MINUS_VARIANTS.values()) if chromium else [MINUS_VARIANTS["us"]]
        plus = list(PLUS_VARIANTS.values()) if chromium else [PLUS_VARIANTS["us"]]

        def down():
            before = dict(self.state)
            for i in range(69):
                self.press(minus[i % len(minus)])
            self.state["detail"] = 3
            how = ", ".join(sorted(MINUS_VARIANTS)) if chromium else "as the engine types '-'"
            return "69 presses (%s) to detail 3, %s" % (how, self.compare("detail 3", before=before))

        def up():
            before = dict(self.state)
            for i in range(2 * len(plus)):
                self.press(plus[i % len(plus)])
            self.state["detail"] = 3 + 2 * len(plus)
            return "%d presses (%s), %s" % (
                2 * len(plus), ", ".join(sorted(PLUS_VARIANTS)) if chromium else "Shift and '+'",
                self.compare("more detail", before=before))
        self.case("key '-' by its character, down to detail 3", down)
        self.case("key '+' by its character", up)
        if not chromium:
            self.case("keys '-' and '+' from other layouts", lambda: None, needs=("layout",))

    def drag_case(self, name, drag, dx, dy, prefix=""):
        def run():
            left, top, width, height = self.engine.canvas_box()
            x0, y0 = left + 100, top + 110
            # In steps of 10 pixels: a drag that loses the last motion, or
            # takes the pointer from before each move, turns by less.
            steps = max(abs(dx), abs(dy)) // 10
            points = [(x0 + dx * i / steps, y0 + dy * i / steps) for i in range(steps + 1)]
            frames = self.frames()
            before = dict(self.state)
            drag(points)
            wait_for("a frame after the drag", lambda: self.frames() > frames, 10 * TIME_SCALE)
            # A drag of N CSS pixels turns by N degrees at every ratio.
            self.state["view_y"] += dx
            self.state["view_x"] += dy
            return self.compare(prefix + "drag", before=before)
        self.case(name, run)

    def escape_case(self):
        def run():
            # The spin on again, so that a page that kept drawing would show it.
            self.press(KEY_A)
            self.press(ESCAPE, frame_expected=False)
            wait_for("window.terre.ended after Escape", lambda: self.engine.terre()["ended"], 10 * TIME_SCALE)
            ended_at = self.frames()
            status = self.engine.text_of("status") or ""
            # A second is 60 passes of the spin: a page that kept drawing
            # after Escape shows it even on a machine so busy that the
            # browser draws a few frames a second, in its count of frames
            # and in the canvas, where the spin turns the outlines.
            first = self.engine.screenshot()
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline:
                if self.frames() != ended_at:
                    raise CaseFailed("%d frames drawn after Escape" % (self.frames() - ended_at))
                time.sleep(0.05)
            last = self.engine.screenshot()
            if mean_difference(first, last) > 0:
                raise CaseFailed("frames drawn after Escape: the canvas changed by %.2f in a second, "
                                 "window.terre.frames stayed at %d" % (mean_difference(first, last), ended_at))
            self.engine.press(SPACE)
            self.engine.press(KEY_A)
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline:
                if self.frames() != ended_at:
                    raise CaseFailed("a key after Escape drew %d frames" % (self.frames() - ended_at))
                time.sleep(0.05)
            if not status.strip():
                raise CaseFailed("the page's status says nothing after Escape")
            return "no frame after it, none for later keys; the page says %r" % status.strip()
        self.case("key Escape ends the viewer", run)

    def run_ratio_two(self):
        self.broken = None
        e = self.engine

        def opened():
            self.open("page/index.html", ratio=2, touch=True)
            size = e.evaluate("[document.getElementById('canvas').width, document.getElementById('canvas').height]")
            box = e.canvas_box()
            if size != [round(box[2] * 2), round(box[3] * 2)] or size[0] != size[1]:
                raise CaseFailed("the canvas's backing store is %s at a ratio of 2 for a globe of %g x %g CSS"
                                 " pixels" % (size, box[2], box[3]))
            return "backing store %d x %d for %g CSS pixels" % (size[0], size[1], box[2])
        if not self.case("ratio 2: page opens, drawn at twice its CSS size", opened, needs=("ratio",)):
            return

        def textured():
            self.press(KEY_A, frame_expected=False)
            self.press(SPACE)
            self.state["kind"] = 1
            self.wait_still()
            spin, difference, picture = self.find_spin()
            self.spin = spin
            if difference > MEAN_LIMIT:
                self.compare("ratio 2 textured mesh", picture)
            return "textured mesh at %.1f degrees: mean difference %.2f" % (spin, difference)
        self.case("ratio 2: textured mesh, spin stopped", textured)

        def outlines():
            self.press(ENTER)
            self.press(KEY_F)
            for _ in range(69):
                self.press(MINUS_VARIANTS["us"])
            self.state.update(texture=0, fill=0, detail=3)
            picture = self.steady_picture()
            return self.compare("ratio 2 outlines", picture) + "; " + width_cases.outline_widths(self, picture, 2)
        self.case("ratio 2: outlines 2 pixels wide at detail 3", outlines)
        self.drag_case("ratio 2: mouse drag of 60 x 30 CSS pixels", e.drag, 60, 30, "ratio 2 mouse ")
        if "touch" in e.cannot:
            self.case("ratio 2: touch drag", lambda: None, needs=("touch",))
        else:
            self.drag_case("ratio 2: touch drag of -40 x 20 CSS pixels", e.touch_drag, -40, 20, "ratio 2 touch ")
        self.case("ratio 2: console", self.check_console)

    def run_frame_cost(self):
        """The draw calls and uploads of a frame of the spinning textured
        mesh, filled and then outlined, counted by wrapping WebGL's own
        functions in the page."""
        self.broken = None

        def frames_counted(what):
            # A few frames after the change, whose first frame uploads the
            # new vertices; then 30 frames, each counted whole.
            start = self.frames() + 3
            wait_for("frames of the %s" % what, lambda: self.frames() >= start + 31, 30 * TIME_SCALE, 0.05)
            counted = self.engine.evaluate("window.__terreCost")
            rows = [counted.get(str(k), [0, 0]) for k in range(start, start + 30)]
            draws = sorted(r[0] for r in rows)
            uploaded = sorted(r[1] for r in rows)
            words = "%s: %d to %d draws, %d to %d bytes uploaded a frame over 30 frames" % (
                what, draws[0], draws[-1], uploaded[0], uploaded[-1])
            if draws[-1] > MOST_DRAWS or uploaded[-1] > MOST_UPLOADED:
                raise CaseFailed("%s (at most %d draws and %d bytes)" % (words, MOST_DRAWS, MOST_UPLOADED))
            if draws[0] == 0:
                raise CaseFailed("%s: a frame without a draw call was counted" % words)
            return words

        def run():
            self.open("page/index.html")
            self.engine.evaluate(COUNT_WEBGL_CALLS)
            self.press(SPACE)
            filled = frames_counted("textured mesh spinning, filled")
            self.press(KEY_F)
            return filled + "; " + frames_counted("outlined")
        self.case("frame cost: draws and uploads of the spinning textured mesh", run)

    def run_unlimited(self):
        self.broken = None
        def run():
            self.open("page/index.html")
            self.press(SPACE)
            self.state["kind"] = 1
            return check_rate(*self.spin_rate())
        self.case("spin rate with the frame rate unlimited", run, needs=("unlimited",))

    def run_image_faults(self):
        for folder, what in (("missing", "missing"), ("damaged", "damaged")):
            self.broken = None

            def run():
                self.open(folder + "/index.html")
                # The white globe: the library sphere lit and untextured.
                self.state["texture"] = 0
                compared = self.compare("%s image" % what, steady=False)
                output = self.engine.text_of("output") or ""
                if "Terre-02048.png" not in output:
                    raise CaseFailed("the page does not name Terre-02048.png under the globe: %r" % output)
                console = " ".join(text for _, text in self.engine.console())
                if "Terre-02048.png" not in console and "early-console" not in self.engine.cannot:
                    raise CaseFailed("the console does not name Terre-02048.png: %r" % console[:300])
                line = next(l for l in output.splitlines() if "Terre-02048.png" in l)
                where = "on the page" if "early-console" in self.engine.cannot else "on the page and in the console"
                return "white globe (%s); %s: %r" % (compared, where, line.strip())
            self.case("image %s: white globe and the line" % what, run)

    def run_single_file(self):
        self.broken = None
        def run():
            self.open(None, url="file://" + os.path.abspath(self.args.single))
            compared = self.compare("single file", steady=False)
            self.check_console()
            return "from file://, " + compared
        self.case("single HTML file from file://", run)

    def run_planted(self):
        """The checks fail where they should: the drag case against a build
        whose drag takes emscripten's stale pointer positions, the Escape
        case against one whose Escape leaves the frames running."""
        # Each must fail on what its check sees (the frame, the frames drawn),
        # not on some other trouble with the page.
        for folder, case, sign in (("stale-drag", "drag", "mean difference"),
                                   ("escape-keeps-drawing", "escape", "frames drawn after Escape")):
            sub = Collected()
            planted = Run(self.args, self.reference, sub, self.engine_name)
            planted.engine = self.engine
            label = "planted fault '%s': the %s case fails" % (folder, case)
            try:
                planted.open(promise_cases.plant(self.args.root, folder, self.args.base))
                planted.press(KEY_A, frame_expected=False)
                planted.wait_still()
                planted.press(KEY_F)
                planted.state["fill"] = 0
                for _ in range(69):
                    planted.press(MINUS_VARIANTS["us"])
                planted.state["detail"] = 3
                if case == "drag":
                    # The spin is stopped at an angle unknown here: the frame
                    # before the drag gives it.
                    spin, _ = self.reference.find_spin(planted.steady_picture(), **planted.state)
                    planted.spin = spin
                    planted.drag_case("drag", self.engine.drag, 60, 30)
                else:
                    planted.escape_case()
            except Exception as e:
                self.results.add(self.engine_name, label, "FAIL", "could not bring the page to the case: %s" % e)
                continue
            name, status, detail = sub.rows[-1]
            self.results.planted(self.engine_name, label, status, detail, sign)


def check_rate(rate, fps, display):
    """At most SPIN_RATE degrees a second however many animation frames the
    browser offers (PASSES_PER_SECOND passes of SPIN_STEP), and SPIN_RATE
    wherever it offers well over PASSES_PER_SECOND. A machine too busy to
    offer that many slows the page, as it slows the desktop viewer, without
    a catch up: then the globe turns one step for most frames offered (not all: frames that come early, as they do
    when the browser is not held to a display's rate, wait for the next).
    The frames drawn a second are reported, not judged."""
    words = "%.1f degrees a second, %.0f animation frames a second, %.0f frames drawn a second" % (
        rate, display, fps)
    if rate > SPIN_RATE * (1 + SPIN_RATE_TOLERANCE):
        raise CaseFailed("faster than %g degrees a second: %s" % (SPIN_RATE, words))
    least = SPIN_STEP * min(display, PASSES_PER_SECOND) * (1 - SPIN_RATE_TOLERANCE)
    if rate < least:
        raise CaseFailed("slower than %.1f degrees a second for the frames offered: %s" % (least, words))
    return words


def state_words(state, spin):
    return "%s, %s, %s, detail %d, spin %.1f, drag %+g/%+g" % (
        "mesh" if state["kind"] else "library sphere", "textured" if state["texture"] else "untextured",
        "filled" if state["fill"] else "outlines", state["detail"], spin, state["view_y"], state["view_x"])


def run_engine(name, args, reference, results):
    started = time.monotonic()
    version = "?"
    run = Run(args, reference, results, name)
    try:
        try:
            run.start()
        except Exception as e:
            results.add(name, "browser starts", "FAIL", "%s: %s" % (type(e).__name__, e))
            return
        version = run.engine.version()
        run.run_main_page()
        if "ratio" in run.engine.cannot:
            run.case("ratio 2 and touch", lambda: None, needs=("ratio",))
        else:
            run.run_ratio_two()
        run.run_frame_cost()
        run.run_image_faults()
        run.run_single_file()
        promise_cases.run_all(run)
        # Installed and offline (install_cases.py).
        install_cases.run_all(run, sys.modules[__name__])
        # Served by nginx as the common static hosts serve (host_cases.py).
        install_cases.run_hosts(run, sys.modules[__name__], args.planted)
        if args.planted and name == "chromium":
            run.run_planted()
            install_cases.run_planted(run, sys.modules[__name__])
        # The controls under the globe, the page's loading and a lost
        # picture (tests/web/control_cases.py).
        control_cases.run_all(run, sys.modules[__name__], args.planted)
        # The page when something fails: the viewer stopped, the network
        # failing, the library sphere beyond the desktop GLUT's 16-bit
        # indices (tests/web/failure_cases.py).
        failure_cases.run_all(run, sys.modules[__name__], args.planted)
        # The page's memory at a high detail (tests/web/memory_cases.py).
        memory_cases.run_all(run, sys.modules[__name__], args.planted)
        # The outlines' width at ratios 2 and 3, both ways of drawing them
        # (tests/web/width_cases.py).
        width_cases.run_all(run, args.planted)
        # The view in the page's address, the guide's links and Share
        # (tests/web/link_cases.py).
        link_cases.run_all(run, sys.modules[__name__], args.planted)
        # The page on large screens, resized and turned (screen_cases.py).
        screen_cases.run_all(run, sys.modules[__name__], args.planted)
        # The page at its edges: stops, others' errors, the drag's end, the
        # screen (tests/web/edge_cases.py).
        edge_cases.run_all(run, sys.modules[__name__], args.planted)
        # The page for assistive technology (tests/web/a11y_cases.py).
        a11y_cases.run_all(run, sys.modules[__name__], args.planted)
        if "unlimited" in run.engine.cannot:
            run.case("spin rate with the frame rate unlimited", lambda: None, needs=("unlimited",))
        else:
            try:
                run.start(unlimited=True)
            except Exception as e:
                results.add(name, "browser starts with the frame rate unlimited", "FAIL",
                            "%s: %s" % (type(e).__name__, e))
                return
            run.run_unlimited()
    finally:
        run.close()
        print("TIME %-9s %s: %.0f s" % (name, version, time.monotonic() - started), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--base", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--single", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--engines", default="chromium,firefox,webkit")
    parser.add_argument("--planted", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)
    results = Results()
    reference = Reference(args.reference, args.assets)
    global SPIN_STEP, PASSES_PER_SECOND, SPIN_RATE
    SPIN_STEP = reference.spin_step
    PASSES_PER_SECOND = reference.constants["passes_per_second"]
    SPIN_RATE = SPIN_STEP * PASSES_PER_SECOND
    try:
        for name in args.engines.split(","):
            run_engine(name, args, reference, results)
    finally:
        reference.close()
    print("%d passed, %d failed, %d skipped" % (results.count("PASS"), results.count("FAIL"), results.count("SKIP")))
    return 1 if results.count("FAIL") else 0


# The page's promises as a user meets them, in a module of their own; it
# uses this module's classes, so it comes once they are defined.
import promise_cases  # noqa: E402
import screen_cases  # noqa: E402
import width_cases  # noqa: E402
import edge_cases  # noqa: E402
import a11y_cases  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())

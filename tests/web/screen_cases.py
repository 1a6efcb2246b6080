"""The page on the screens it is given (see browser_cases.py, which runs
these after its own): the globe the largest square that fits beside or
under the controls, its backing store that size in device pixels, the page
following a resize, a phone turned and full screen without a reload, and
its frames the desktop's in a window of the same size in device pixels.

Chromium plays a phone upright and on its side, a tablet and a desktop
window (its DevTools protocol sets the screen, the ratio, touch and the
orientation, and a click through it is a user's gesture, which full screen
needs); Firefox and WebKit play desktop windows of two sizes, one resized
into the other, and WebKit full screen too. These are the only cases with large canvases: every other
case runs in a small window (engines.WINDOW), as drawing on the CPU costs in
proportion to the canvas's area.

The globe on these screens is the library sphere, whose picture the spin
does not change (one texel's colour all over), so a frame can be judged
while the globe spins and after any number of idle passes.
"""

import time

from engines import EngineError, wait_for

import control_cases
import promise_cases
from browser_cases import TIME_SCALE

# The running browser_cases module (its __main__), whose classes the cases
# raise and run with: set by run_all.
cases = CaseFailed = Collected = Run = None

# Chromium's screens: label, CSS pixels, ratio, a phone or tablet (touch and
# the viewport meta honoured), safe-area insets (left, top, right, bottom).
SCREENS = [
    ("phone upright", (390, 844), 3, True, (0, 47, 0, 34)),
    ("phone on its side", (844, 390), 3, True, (47, 0, 47, 21)),
    ("short phone on its side", (640, 360), 2, True, (0, 0, 0, 0)),
    ("tablet", (820, 1180), 2, True, None),
    ("desktop window", (1366, 768), 1, False, None),
]

# Firefox's and WebKit's windows: one, then resized to the other.
WINDOWS = [(900, 620), (760, 520)]

# The faults that these cases guard, planted in a copy of the built page
# as promise_cases.plant makes them.
PLANTS = {
    # The page lays itself out once, and never again.
    "keeps-first-size": ("index.html", "if (now === seen && !force) return;", "if (seen && !force) return;"),
    # The backing store at the globe's CSS size, stretched at a ratio of 2.
    "backing-at-css-size": ("terre.js", "canvas.width=pixels;canvas.height=pixels;",
                            "pixels=Math.round(pixels/(window.devicePixelRatio||1));canvas.width=pixels;"
                            "canvas.height=pixels;"),
    # Escape in full screen ends the viewer as well.
    "escape-ends-fullscreen": ("terre.js", "if(code===27&&window.terreLayout.escapeLeavesFullscreen())return;", ""),
    # The page laid out only once its program runs.
    "laid-out-late": ("index.html", "layout.follow = function(force) {",
                      "layout.follow = function(force) { if (!window.terre) return;"),
    # The column beside the globe sized for the controls alone: a long
    # sentence and its Reload fall below them, out of view.
    "sentence-below-fold": ("index.html", "var last = reload && !reload.hidden ? reload : status;",
                            "var last = controls;"),
}
promise_cases.PLANTS.update(PLANTS)


# Below this, a layout shift is "good" by the figures of Core Web Vitals
# tenfold: the page must not move at all as it loads.
MOST_SHIFT = 0.01

# The layout shifts of the page since it opened (PerformanceObserver,
# buffered), summed as Chromium's cumulative score counts them (those
# without a recent input), each with its sources; null where the engine
# does not report layout shifts.
LAYOUT_SHIFTS = """(function() {
  if (!window.PerformanceObserver || PerformanceObserver.supportedEntryTypes.indexOf('layout-shift') < 0)
    return null;
  if (window.__terreShifts) return window.__terreShifts.done ? window.__terreShifts : false;
  var shifts = window.__terreShifts = {score: 0, sources: [], done: false};
  new PerformanceObserver(function(list) {
    list.getEntries().forEach(function(entry) {
      if (entry.hadRecentInput) return;
      shifts.score += entry.value;
      (entry.sources || []).forEach(function(source) {
        var node = source.node;
        shifts.sources.push((node && (node.id || node.nodeName)) + ' ' + JSON.stringify(source.previousRect) + '->' +
                            JSON.stringify(source.currentRect));
      });
    });
    shifts.done = true;
  }).observe({type: 'layout-shift', buffered: true});
  // No shift at all: the observer is never called.
  requestAnimationFrame(function() { requestAnimationFrame(function() { shifts.done = true; }); });
  return false;
})()"""


# The network as a phone's may be, slow enough that the browser paints the
# page long before its program and image have come (a fast one may not
# paint at all before): bytes a second.
SHIFT_THROUGHPUT = 1500000


# The boxes of the globe, the controls and the sentence now.
BOXES = ("['canvas', 'controls', 'status'].map(function(id){var r=document.getElementById(id)"
         ".getBoundingClientRect();return [id, r.left, r.top, r.width, r.height];})")


def first_paint(run, size, ratio, mobile, insets, source="page"):
    """The page opened on the screen (over a slow network, in Chromium):
    the globe, the controls and the sentence stand in its first animation
    frame where they stand once the viewer runs; and, where the engine
    reports layout shifts, the page's as it loaded is under MOST_SHIFT."""
    import edge_cases
    e = run.engine
    path = edge_cases.injected(run.args.root, "first-frame", run.args.base, source)
    slow = {"throughput": SHIFT_THROUGHPUT} if run.engine_name == "chromium" else {}
    run.open(path, ratio=ratio, touch=mobile, size=size, mobile=mobile, insets=insets, **slow)
    run.press(cases.KEY_A, frame_expected=False)
    first, now = e.evaluate("window.__terreFirstBoxes"), e.evaluate(BOXES)
    if not first:
        raise CaseFailed("the page's first animation frame was not seen")
    moved = ["%s from %s to %s" % (a[0], [round(v, 1) for v in a[1:]], [round(v, 1) for v in b[1:]])
             for a, b in zip(first, now) if any(abs(x - y) > 0.5 for x, y in zip(a[1:], b[1:]))]
    if moved:
        raise CaseFailed("the page moved between its first animation frame and the viewer's start: %s" %
                         "; ".join(moved))
    words = "the globe, the controls and the sentence where they stood in the first frame"
    try:
        return words + "; " + layout_shift(run)
    except cases.Skipped as skipped:
        return words + "; " + str(skipped)


def layout_shift(run):
    """The page's layout shift as it loaded, up to its first frame and a few
    more: under MOST_SHIFT."""
    e = run.engine
    if e.evaluate(LAYOUT_SHIFTS) is None:
        raise cases.Skipped("this engine reports no layout shift (PerformanceObserver's 'layout-shift')")
    try:
        shifts = wait_for("the page's layout shifts to be reported", lambda: e.evaluate(LAYOUT_SHIFTS), 10 * TIME_SCALE)
    except EngineError as error:
        raise CaseFailed(str(error))
    words = "layout shift %.4f as the page loaded" % shifts["score"]
    if shifts["score"] >= MOST_SHIFT:
        raise CaseFailed("%s (at most %g): %s" % (words, MOST_SHIFT, "; ".join(shifts["sources"][:6])))
    return words


# The page's sentence and its Reload, where they stand: out of view is above
# the top or below the viewport's bottom inset.
SENTENCE_BOXES = ("(function(){return ['status', 'reload'].map(function(id){var e=document.getElementById(id);"
                  "var r=e.getBoundingClientRect();return [id, r.top, r.bottom, e.textContent, e.hidden];})"
                  ".concat([[innerHeight]]);})()")


def sentence_in_view(run, insets, what):
    e = run.engine
    boxes = e.evaluate(SENTENCE_BOXES)
    height = boxes[-1][0] - (insets[3] if insets else 0)
    wrong = []
    for name, top, bottom, text, hidden in boxes[:-1]:
        if hidden:
            wrong.append("%s is hidden" % name)
        elif top < 0 or bottom > height + 0.5:
            wrong.append("%s spans %.0f to %.0f down, out of a view %.0f high" % (name, top, bottom, height))
    if wrong:
        raise CaseFailed("%s: %s" % (what, "; ".join(wrong)))
    return "%s: the sentence %.0f to %.0f and Reload %.0f to %.0f of %.0f" % (
        what, boxes[0][1], boxes[0][2], boxes[1][1], boxes[1][2], height)


def sentences(run, insets):
    """During a loss, then after a stop while the picture is lost (the stop's
    sentence prevails), the sentence and its Reload in view."""
    e = run.engine
    control_cases.lose_context(run, cases)
    wait_for("the page to say that the picture was lost",
             lambda: "picture was lost" in (e.text_of("status") or ""), 10 * TIME_SCALE)
    lost = sentence_in_view(run, insets, "the picture lost")
    e.evaluate("Promise.reject(new Error('planted: a promise of the page failed')), true")
    wait_for("the page to say that the viewer has stopped, the picture lost",
             lambda: "has stopped" in (e.text_of("status") or ""), 10 * TIME_SCALE)
    return lost + "; " + sentence_in_view(run, insets, "then stopped")


def viewport(run):
    """The viewport's size in CSS pixels, as near the window asked for as
    the engine could make it."""
    return run.engine.evaluate("[window.innerWidth, window.innerHeight]")


def backing(run):
    return run.engine.evaluate("[document.getElementById('canvas').width, document.getElementById('canvas').height]")


def reshaped(run, before, frames):
    """Waits for the page to draw at its new size: a backing store other than
    `before`, and a frame more than the `frames` drawn before the change."""
    def drawn():
        now = backing(run)
        return now != before and now
    try:
        size = wait_for("the canvas to take a new size after the screen changed (it stays %s)" % before, drawn,
                        10 * TIME_SCALE)
        wait_for("a frame at the new size", lambda: run.frames() > frames, 10 * TIME_SCALE)
    except EngineError as e:
        raise CaseFailed(str(e))
    return size


def layout(run, size, ratio, insets, share=0.85):
    """control_cases.check_layout for this screen, and the frame."""
    words = control_cases.check_layout(run, cases, size, ratio, insets, share)
    return words + "; " + run.compare("screen", steady=True)


def open_screen(run, size, ratio, mobile, insets, path="page/index.html"):
    run.open(path, ratio=ratio, touch=mobile, size=size, mobile=mobile, insets=insets)
    # The spin off: the library sphere looks the same at every angle, and a
    # still page costs the machine nothing meanwhile.
    run.press(cases.KEY_A, frame_expected=False)


def turn(run, size, ratio, insets):
    """The phone turned, as the page sees it: the screen's size, its
    orientation and the insets of its notch change at once. With the spin
    off, the page draws at the new size by itself."""
    e = run.engine
    before, frames = backing(run), run.frames()
    left, top, right, bottom = insets
    e.call("Emulation.setSafeAreaInsetsOverride",
           {"insets": {"left": left, "top": top, "right": right, "bottom": bottom}})
    e.resize(size, landscape=size[0] > size[1])
    return before, reshaped(run, before, frames)


def chromium_cases(run):
    for label, size, ratio, mobile, insets in SCREENS:
        run.broken = None

        def opened():
            open_screen(run, size, ratio, mobile, insets)
            return layout(run, size, ratio, insets)
        if not run.case("screen: %s %d x %d at ratio %d: the largest square, sharp" % ((label,) + size + (ratio,)),
                        opened):
            continue
        run.case("screen: %s: laid out from the first frame, nothing moving as it loads over a slow network" % label,
                 lambda: first_paint(run, size, ratio, mobile, insets))
        if label == "phone upright":
            def turned():
                _, side, side_ratio, _, side_insets = SCREENS[1]
                before, after = turn(run, side, side_ratio, side_insets)
                return "%s before the turn, %s after: %s" % (before, after, layout(run, side, side_ratio, side_insets))
            run.case("screen: the phone turned on its side, spin off: the page follows without a reload", turned)
        elif label == "desktop window":
            def resized():
                before, frames = backing(run), run.frames()
                run.engine.resize((1024, 600))
                after = reshaped(run, before, frames)
                return "%s before, %s after: %s" % (before, after, layout(run, (1024, 600), 1, None))
            run.case("screen: the desktop window resized to 1024 x 600, spin off: the globe follows", resized)
            fullscreen_cases(run)
        run.broken = None

        def said():
            open_screen(run, size, ratio, mobile, insets)
            return sentences(run, insets)
        run.case("screen: %s: the sentence and Reload in view, the picture lost and the viewer stopped" % label, said)


def fullscreen_state(run):
    return run.engine.evaluate(
        "(function(){var b=document.getElementById('control-fullscreen');"
        "return {full: !!document.fullscreenElement, pressed: b.getAttribute('aria-pressed'), hidden: b.hidden,"
        " ended: window.terre.ended};})()")


def escape_on_globe(run):
    """Escape pressed on the globe, as after a click on it: the globe has the
    keys (a focused button would take Escape itself)."""
    run.engine.evaluate("document.getElementById('canvas').focus()")
    run.engine.press(cases.ESCAPE)


# Escape handed to the page in full screen, as a browser does that lets the
# page have it there (Chromium with the keyboard locked, say): Chromium here
# keeps a real Escape in full screen for itself, and the page never sees it.
ESCAPE_TO_PAGE = ("document.getElementById('canvas').dispatchEvent(new KeyboardEvent('keydown',"
                  " {key: 'Escape', code: 'Escape', keyCode: 27, bubbles: true, cancelable: true}))")


def escape_to_page(run):
    """Enters full screen by its control, hands the page Escape there, and
    waits for it to leave full screen, or to end."""
    click_fullscreen(run)
    wait_for("full screen entered", lambda: fullscreen_state(run)["full"], 10 * TIME_SCALE)
    run.engine.evaluate(ESCAPE_TO_PAGE)
    try:
        wait_for("the page to leave full screen, or end, on Escape",
                 lambda: not fullscreen_state(run)["full"] or fullscreen_state(run)["ended"], 10 * TIME_SCALE)
    except EngineError as error:
        raise CaseFailed(str(error))
    if fullscreen_state(run)["ended"]:
        raise CaseFailed("Escape in full screen ended the viewer")


def click_fullscreen(run):
    left, top, width, height = run.engine.box_of("control-fullscreen")
    run.engine.click(left + width / 2, top + height / 2)


def fullscreen_cases(run):
    """Full screen by its control, left by it, then entered again and left
    with Escape, which must not end the viewer. Headless Chromium's full
    screen is its window's size: the globe keeps its size there, and is
    judged by its frame."""
    e = run.engine

    def wait_full(want):
        pressed = "true" if want else "false"
        try:
            wait_for("full screen %s" % ("entered" if want else "left"),
                     lambda: fullscreen_state(run)["full"] == want, 10 * TIME_SCALE)
            # The control follows the browser's fullscreenchange, which comes
            # in the next animation frame.
            wait_for("the control's aria-pressed to be %s in full screen %s" % (pressed, want),
                     lambda: fullscreen_state(run)["pressed"] == pressed, 10 * TIME_SCALE)
        except EngineError as error:
            raise CaseFailed(str(error))

    def enter_leave():
        if fullscreen_state(run)["hidden"]:
            raise CaseFailed("the Full screen control is hidden in a browser that has the Fullscreen API")
        click_fullscreen(run)
        wait_full(True)
        inside = run.compare("full screen", steady=True)
        click_fullscreen(run)
        wait_full(False)
        return "entered and left by its control, aria-pressed following; in full screen " + inside
    if not run.case("screen: Full screen by its control, and back", enter_leave, needs=("fullscreen",)):
        return

    def escape():
        click_fullscreen(run)
        wait_full(True)
        escape_on_globe(run)
        wait_full(False)
        if fullscreen_state(run)["ended"]:
            raise CaseFailed("Escape in full screen left it and ended the viewer")
        escape_to_page(run)
        run.engine.evaluate("document.getElementById('canvas').focus()")
        frames = run.frames()
        run.press(cases.KEY_A)
        wait_for("a frame after 'a'", lambda: run.frames() > frames + 1, 10 * TIME_SCALE)
        run.press(cases.KEY_A, frame_expected=False)
        return ("Escape left full screen, pressed on the globe and handed to the page there; the viewer runs on"
                " (the spin started and stopped again)")
    run.case("screen: Escape in full screen leaves it, the viewer runs on", escape, needs=("fullscreen",))


def desktop_cases(run):
    """Firefox and WebKit: a window of one size, then resized to another."""
    run.broken = None
    first, second = WINDOWS

    def opened():
        open_screen(run, first, 1, False, None)
        return layout(run, viewport(run), 1, None)
    if not run.case("screen: a window of %d x %d: the largest square" % first, opened):
        return
    run.case("screen: a window of %d x %d: laid out from the first frame" % first,
             lambda: first_paint(run, first, 1, False, None))
    open_screen(run, first, 1, False, None)

    def resized():
        before, frames = backing(run), run.frames()
        run.engine.resize(second)
        after = reshaped(run, before, frames)
        return "%s before, %s after: %s" % (before, after, layout(run, viewport(run), 1, None))
    if run.case("screen: the window resized to %d x %d, spin off: the globe follows" % second, resized):
        fullscreen_cases(run)
    for size in WINDOWS:
        run.broken = None

        def said():
            open_screen(run, size, 1, False, None)
            return sentences(run, None)
        run.case("screen: a window of %d x %d: the sentence and Reload in view, the picture lost and the viewer"
                 " stopped" % size, said)


def planted_cases(run):
    """Each fault above, planted, fails its case (Chromium)."""
    phone, side, tablet = SCREENS[0], SCREENS[1], SCREENS[3]

    def after_turn(sub):
        open_screen(sub, phone[1], phone[2], phone[3], phone[4], path=sub.plant_path)
        turn(sub, side[1], side[2], side[4])
        return layout(sub, side[1], side[2], side[4])

    def blurred(sub):
        open_screen(sub, tablet[1], tablet[2], tablet[3], tablet[4], path=sub.plant_path)
        return layout(sub, tablet[1], tablet[2], tablet[4])

    def escape_ends(sub):
        open_screen(sub, (1366, 768), 1, False, None, path=sub.plant_path)
        escape_to_page(sub)

    def moved(sub):
        first_paint(sub, phone[1], phone[2], phone[3], phone[4], source=sub.plant_path.split("/")[0])

    short = SCREENS[2]

    def below(sub):
        open_screen(sub, short[1], short[2], short[3], short[4], path=sub.plant_path)
        sentences(sub, short[4])

    for name, go, sign in (("laid-out-late", moved, "the page moved"),
                           ("sentence-below-fold", below, "out of a view"),
                           ("keeps-first-size", after_turn, "the canvas to take a new size"),
                           ("backing-at-css-size", blurred, "backing store"),
                           ("escape-ends-fullscreen", escape_ends, "ended the viewer")):
        label = "planted fault '%s': its screen case fails" % name
        sub = Run(run.args, run.reference, Collected(), run.engine_name)
        sub.engine = run.engine
        try:
            sub.plant_path = promise_cases.plant(run.args.root, name, run.args.base)
            go(sub)
        except CaseFailed as e:
            run.results.add(run.engine_name, label, "PASS" if sign in str(e) else "FAIL",
                            ("it fails: %s" if sign in str(e) else "it failed on something else: %s") % e)
            continue
        except Exception as e:
            run.results.add(run.engine_name, label, "FAIL", "%s: %s" % (type(e).__name__, e))
            continue
        run.results.add(run.engine_name, label, "FAIL", "against the faulty page it passed")


def run_all(run, module, planted):
    """Called by browser_cases.run_engine for each engine, with that module;
    prints the time that these cases took."""
    global cases, CaseFailed, Collected, Run
    cases, CaseFailed, Collected, Run = module, module.CaseFailed, module.Collected, module.Run
    started = time.monotonic()
    try:
        if run.engine_name == "chromium":
            chromium_cases(run)
            if planted:
                planted_cases(run)
        else:
            desktop_cases(run)
    finally:
        print("TIME %-9s the screens' cases: %.0f s" % (run.engine_name, time.monotonic() - started), flush=True)

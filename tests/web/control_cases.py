"""The page's controls under the globe, its loading and a lost picture, given
back or reloaded: the cases that browser_cases.py runs in each engine after
its table of keys.

Each control is used as a phone's user uses it (a tap, in Chromium with a
phone's screen and touch), as a mouse's and as a keyboard's (Tab to it from
the globe, then Enter), and each time the frame is judged against the
desktop viewer's frame for the state that the control's key gives, as the
keys' cases are, with the switches' aria-pressed and the detail's number
read back from the page. Every function here takes the engine's Run and the
browser_cases module itself (`cases`: its checks, keys and limits).
"""

import json
import os
import re
import shutil
import time

from engines import EngineError, key, wait_for

TAB = key("Tab", "Tab", 9)


def page_controls(engine):
    """Every control of the page (#controls' buttons, those hidden too), as
    the page lists them: their ids in its order."""
    return json.loads(engine.evaluate(
        "JSON.stringify(Array.prototype.slice.call(document.querySelectorAll('#controls button'))"
        ".map(function(b){return b.id;}))"))


def order(run):
    """The controls that the page offers, read from it, in its order, which
    is their tab order after the globe: Full screen only where the browser
    can put a page in full screen."""
    return json.loads(run.engine.evaluate(
        "JSON.stringify(Array.prototype.slice.call(document.querySelectorAll('#controls button'))"
        ".filter(function(b){return !b.hidden;}).map(function(b){return b.id;}))"))


def keyed_controls(engine):
    """The controls that carry a key, read from the page in its order: each
    one's id, the code that it hands the viewer (data-key) and the key that
    it names (aria-keyshortcuts), with its label (its text without the key
    shown beside it)."""
    return json.loads(engine.evaluate(
        "JSON.stringify(Array.prototype.slice.call(document.querySelectorAll('#controls button[data-key]'))"
        ".map(function(b){var c=b.cloneNode(true);Array.prototype.slice.call(c.querySelectorAll('kbd'))"
        ".forEach(function(k){k.remove();});return {id: b.id, code: b.getAttribute('data-key'),"
        " key: b.getAttribute('aria-keyshortcuts'), label: c.textContent.trim()};}))"))


def key_named(cases, name):
    """The key event for a key as aria-keyshortcuts names it."""
    named = {"Enter": cases.ENTER, "Space": cases.SPACE, "Escape": cases.ESCAPE,
             "+": cases.PLUS_VARIANTS["us"], "-": cases.MINUS_VARIANTS["us"]}
    if name in named:
        return named[name]
    if name and re.fullmatch("[a-z]", name):
        return key(name, "Key" + name.upper(), ord(name.upper()))
    raise cases.CaseFailed("no key event is known for aria-keyshortcuts %r" % name)


def disabled_when_stopped(engine):
    """The controls that the end, a stop, a lost picture or a program that
    cannot load disable: every one but Full screen, which stays usable
    whatever the viewer's state (so that a touch user can always leave full
    screen)."""
    return [c for c in page_controls(engine) if c != "control-fullscreen"]


# The four switches and the state that each shows as pressed.
SWITCHES = {
    "control-texture": lambda state, spinning: bool(state["texture"]),
    "control-mesh": lambda state, spinning: bool(state["kind"]),
    "control-outlines": lambda state, spinning: not state["fill"],
    "control-spin": lambda state, spinning: spinning,
}
# The least size of a control, in CSS pixels (WCAG 2.5.5's target size).
TARGET = 44

# The phones' screens, in CSS pixels, with their device pixel ratio and the
# safe-area insets (left, top, right, bottom) of a notch and rounded corners
# where the phone lies on its side.
PHONES = [
    ("upright 390 x 844 at ratio 3", (390, 844), 3, None),
    ("on its side 844 x 390 at ratio 3, notch 47 px", (844, 390), 3, (47, 0, 47, 21)),
    ("upright 320 x 568 at ratio 2", (320, 568), 2, None),
    ("on its side 568 x 320 at ratio 2, notch 44 px", (568, 320), 2, (44, 0, 44, 21)),
]

REDUCED_MOTION = [("prefers-reduced-motion", "reduce")]

# While the page loads, Chromium's network is held to this many bytes a
# second, so that the page's 1.8 MB take a few seconds to arrive.
LOADING_THROUGHPUT = 600000


class Controls:
    """One page's controls, used one way (tap, click or keyboard), with the
    state that the page should be in."""

    def __init__(self, run, cases, how):
        self.run = run
        self.cases = cases
        self.how = how
        self.spinning = True

    def fail(self, text):
        raise self.cases.CaseFailed(text)

    # --- reading the page ---

    def shown(self):
        """The switches' aria-pressed, the detail's number and which
        controls are disabled, as the page shows them."""
        return self.run.engine.evaluate(
            "(function(){var s={};['control-texture','control-mesh','control-outlines','control-spin']"
            ".forEach(function(id){s[id]=document.getElementById(id).getAttribute('aria-pressed');});"
            "var b=Array.prototype.slice.call(document.querySelectorAll('#controls button:not([hidden])'));"
            "return {pressed: s, detail: document.getElementById('detail').textContent,"
            " disabled: b.filter(function(e){return e.disabled;}).map(function(e){return e.id;})};})()")

    def check_shown(self):
        """The page shows the state that its frames are judged against."""
        shown = self.shown()
        wrong = []
        for name, expected in SWITCHES.items():
            want = "true" if expected(self.run.state, self.spinning) else "false"
            if shown["pressed"][name] != want:
                wrong.append("%s aria-pressed %s, not %s" % (name, shown["pressed"][name], want))
        if shown["detail"].strip() != str(self.run.state["detail"]):
            wrong.append("the detail reads %r, not %d" % (shown["detail"], self.run.state["detail"]))
        if shown["disabled"]:
            wrong.append("disabled while the viewer runs: " + ", ".join(shown["disabled"]))
        if wrong:
            self.fail("; ".join(wrong))
        return "aria-pressed and detail %s follow" % shown["detail"].strip()

    def center(self, control):
        left, top, width, height = self.run.engine.box_of(control)
        return left + width / 2, top + height / 2

    # --- using a control ---

    def focus_by_tab(self, control):
        """Tab from the globe to the control, as a keyboard's user does: it
        must come as many presses after the globe as its place in the page's
        order, with a visible focus."""
        e = self.run.engine
        offered = order(self.run)
        e.evaluate("document.getElementById('canvas').focus()")
        for presses in range(1, len(offered) + 2):
            e.press(TAB)
            if e.evaluate("document.activeElement && document.activeElement.id") == control:
                break
        else:
            self.fail("Tab from the globe never reached %s (the focus went to %r)" % (
                control, e.evaluate("document.activeElement && document.activeElement.id")))
        if presses != offered.index(control) + 1:
            self.fail("%s came %d Tabs after the globe, not %d" % (control, presses, offered.index(control) + 1))
        outline = e.evaluate("(function(){var s=getComputedStyle(document.activeElement);"
                             "return [s.outlineStyle, parseFloat(s.outlineWidth)];})()")
        if outline[0] == "none" or outline[1] < 2:
            self.fail("%s shows no focus: outline %s %spx" % (control, outline[0], outline[1]))

    def use(self, control, times=1, until=None, what=None):
        """Uses the control `times` times, as this object's `how` says, and
        waits for `until` (by default, a frame drawn after it)."""
        e = self.run.engine
        frames = self.run.frames()
        if self.how == "keyboard":
            self.focus_by_tab(control)
            e.press(self.cases.ENTER, times)
        else:
            x, y = self.center(control)
            getattr(e, self.how)(x, y, times)
        condition = until or (lambda: self.run.frames() > frames)
        try:
            wait_for(what or "a frame after %s (%s)" % (control, self.how), condition,
                     10 * self.cases.TIME_SCALE)
        except Exception as error:
            self.fail(str(error))

    def detail_is(self, number):
        return lambda: self.shown()["detail"].strip() == str(number)

    def pressed_is(self, control, value):
        return lambda: self.shown()["pressed"][control] == ("true" if value else "false")

    # --- the commands, one case each ---

    def switch(self, control, change, prefix):
        """A case: the switch used, then its frame against the desktop's for
        the state `change` makes, and what the page shows."""
        def check():
            before = dict(self.run.state)
            self.use(control)
            self.run.state.update(change)
            compared = self.run.compare("%s %s" % (prefix, control), before=before)
            return "%s; %s" % (compared, self.check_shown())
        return check

    def command_cases(self, prefix):
        """Every control, from a page just opened (spinning, the library
        sphere, textured, detail 72), each judged by its frame against the
        desktop's for the state that its key gives."""
        run = self.run
        name = lambda words: "%s: %s" % (prefix, words)

        def spin_and_mesh():
            self.use("control-spin", until=self.pressed_is("control-spin", False), what="Spin's aria-pressed false")
            self.spinning = False
            run.wait_still()
            self.use("control-mesh")
            run.state["kind"] = 1
            spin, difference, picture = run.find_spin()
            run.spin = spin
            if difference > self.cases.MEAN_LIMIT:
                run.compare(prefix + " mesh", picture)
            return "textured mesh at %.1f degrees, mean difference %.2f; %s" % (spin, difference, self.check_shown())
        if not run.case(name("Spin stops it, Mesh shows the textured mesh"), spin_and_mesh):
            return

        run.case(name("Texture off"), self.switch("control-texture", dict(texture=0), prefix))
        run.case(name("Outlines"), self.switch("control-outlines", dict(fill=0), prefix))

        def fewer():
            before = dict(run.state)
            # Once, then down to 3: a control that ran its command twice (its
            # own and its key's) would leave 70, then 1.
            self.use("control-fewer", until=self.detail_is(71), what="the detail to read 71")
            run.state["detail"] = 71
            self.check_shown()
            self.use("control-fewer", 68, until=self.detail_is(3), what="the detail to read 3 after 68 more")
            run.state["detail"] = 3
            return "71 after one, 3 after 68 more; %s; %s" % (
                run.compare(prefix + " fewer", before=before), self.check_shown())
        run.case(name("Fewer, once and down to detail 3"), fewer)

        def more():
            before = dict(run.state)
            self.use("control-more", 2, until=self.detail_is(5), what="the detail to read 5")
            run.state["detail"] = 5
            return "%s; %s" % (run.compare(prefix + " more", before=before), self.check_shown())
        run.case(name("More, twice: detail 5"), more)

        def spin_again():
            frames = run.frames()
            self.use("control-spin", until=lambda: run.frames() >= frames + 30, what="30 frames of spin")
            self.spinning = True
            return "30 frames drawn after it; " + self.check_shown()
        run.case(name("Spin starts it again"), spin_again)

        def end():
            self.use("control-end", until=lambda: run.engine.terre()["ended"], what="window.terre.ended")
            ended_at = run.frames()
            shown = self.shown()
            if sorted(shown["disabled"]) != sorted(disabled_when_stopped(run.engine)):
                self.fail("after the end only %s are disabled" % (", ".join(shown["disabled"]) or "none"))
            status = run.engine.text_of("status") or ""
            if "ended" not in status:
                self.fail("the page does not say that the viewer has ended: %r" % status)
            no_frames_for(run, self.cases, ended_at, "after the end")
            return "ended, every control disabled, the page says %r" % status.strip()
        run.case(name("End ends the viewer and disables the controls"), end)


def check_layout(run, cases, size, ratio, insets, share=0.85):
    """The page on one phone's screen: it fits without scrolling sideways,
    clear of the insets, every control at least 44 x 44 and in view, the
    globe a square of at least `share` of the screen's shorter side inside
    the insets, its backing store that size at the screen's ratio, zooming
    allowed."""
    e = run.engine
    page = json.loads(e.evaluate(
        "JSON.stringify((function(){var c=document.getElementById('canvas');"
        "var boxes=Array.prototype.slice.call(document.querySelectorAll('#controls button, #canvas'))"
        ".map(function(b){var r=b.getBoundingClientRect();return [b.id,r.left,r.top,r.width,r.height];});"
        "return {width: innerWidth, scroll: document.documentElement.scrollWidth, backing: [c.width, c.height],"
        " boxes: boxes, viewport: document.querySelector('meta[name=viewport]').content};})())"))
    left, top, right, bottom = insets or (0, 0, 0, 0)
    shorter = min(size[0] - left - right, size[1] - top - bottom)
    wrong = []
    if page["width"] != size[0]:
        wrong.append("the layout is %s CSS pixels wide on a screen of %d" % (page["width"], size[0]))
    if page["scroll"] > page["width"]:
        wrong.append("it scrolls sideways: %d wide in a viewport of %d" % (page["scroll"], page["width"]))
    for name, x, y, width, height in page["boxes"]:
        if name == "canvas":
            if page["backing"] != [round(width * ratio), round(height * ratio)]:
                wrong.append("the globe's backing store is %s at ratio %d for %g x %g CSS pixels" % (
                    page["backing"], ratio, width, height))
            if abs(width - height) > 0.5 or width < share * shorter:
                wrong.append("the globe is %g x %g CSS pixels, under %d %% of the %d of the screen's shorter side" %
                             (width, height, round(100 * share), shorter))
        elif not width and not height:
            continue  # a control that this browser does not offer, hidden
        elif width < TARGET or height < TARGET:
            wrong.append("%s is %.0f x %.0f" % (name, width, height))
        elif y < 0 or y + height > size[1] - bottom:
            wrong.append("%s spans %.0f to %.0f down, out of view in %d" % (name, y, y + height, size[1] - bottom))
        if x < left or x + width > page["width"] - right:
            wrong.append("%s spans %.0f to %.0f, outside %d to %d" % (name, x, x + width, left,
                                                                    page["width"] - right))
    if re.search(r"user-scalable\s*=\s*(no|0)|maximum-scale\s*=\s*1(\.0*)?(\D|$)", page["viewport"]):
        wrong.append("the viewport forbids zooming: %r" % page["viewport"])
    if wrong:
        raise cases.CaseFailed("; ".join(wrong))
    smallest = min(min(b[3], b[4]) for b in page["boxes"] if b[0] != "canvas" and b[3])
    globe = [b for b in page["boxes"] if b[0] == "canvas"][0]
    return ("no sideways scrolling (%d in %d), controls at least %.0f px and in view, inside the insets, globe %g"
            " CSS pixels (%.0f %% of %d), backing store %d x %d" % (
                page["scroll"], page["width"], smallest, globe[3], 100 * globe[3] / shorter, shorter,
                page["backing"][0], page["backing"][1]))


def no_frames_for(run, cases, count, when):
    """Watches the page for a second, the spin's 60 passes: it must draw no
    frame (its count stays at `count`)."""
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        if run.frames() != count:
            raise cases.CaseFailed("%d frames drawn %s" % (run.frames() - count, when))
        time.sleep(0.05)


def run_phones(run, cases):
    """Chromium as phones: the layout on each screen, then on the upright
    phone every control tapped."""
    for label, size, ratio, insets in PHONES:
        run.broken = None

        def layout():
            run.open("page/index.html", ratio=ratio, touch=True, size=size, mobile=True, insets=insets)
            return check_layout(run, cases, size, ratio, insets)
        opened = run.case("phone %s: fits, targets of 44 px" % label, layout)
        if opened and label == PHONES[0][0]:
            Controls(run, cases, "tap").command_cases("phone %s, taps" % label)
        elif opened and label == PHONES[-1][0]:
            run.case("phone %s: a tap reaches each control beside the globe" % label,
                     lambda: tap_each(Controls(run, cases, "tap")))


def tap_each(controls):
    """Each control tapped once where it stands, the page's state read back
    after each: a control hidden under another, or out of reach of a finger,
    shows here. (Its frames are judged on the upright phone.)"""
    run = controls.run
    steps = [("control-spin", dict(), False), ("control-texture", dict(texture=0), None),
             ("control-mesh", dict(kind=1), None), ("control-outlines", dict(fill=0), None),
             ("control-fewer", dict(detail=71), None), ("control-more", dict(detail=72), None),
             ("control-spin", dict(), True)]
    for control, change, spinning in steps:
        state = dict(run.state, **change)
        want = dict(controls.shown(), disabled=[])
        want["pressed"] = {name: "true" if pressed(state, controls.spinning if spinning is None else spinning)
                           else "false" for name, pressed in SWITCHES.items()}
        want["detail"] = str(state["detail"])
        controls.use(control, until=lambda: controls.shown() == want, what="the page to show the state after "
                     "a tap on " + control)
        run.state = state
        if spinning is not None:
            controls.spinning = spinning
    controls.use("control-end", until=lambda: run.engine.terre()["ended"], what="window.terre.ended")
    return "Spin, Texture, Mesh, Outlines, Fewer, More, Spin and End, each by one tap"


def run_desktop(run, cases):
    """Firefox and WebKit: every control by mouse click and by the keyboard
    (Tab to it from the globe, then Enter), each on a page of its own."""
    for how, words in (("click", "mouse clicks"), ("keyboard", "Tab and Enter")):
        run.broken = None
        if how == "keyboard" and "key-activation" in run.engine.cannot:
            break
        if run.case("controls by %s: page opens" % words, lambda: run.open("page/index.html") or "first frame"):
            Controls(run, cases, how).command_cases("controls by " + words)
    else:
        return
    # Where a focused button takes no key from the driver, the tab order
    # alone.
    def tab_order():
        e = run.engine
        run.open("page/index.html")
        e.evaluate("document.getElementById('canvas').focus()")
        reached = []
        for _ in order(run):
            e.press(TAB)
            reached.append(e.evaluate("document.activeElement && document.activeElement.id"))
        if reached != order(run):
            raise cases.CaseFailed("Tab from the globe went to %s" % ", ".join(map(str, reached)))
        return "Tab from the globe: " + ", ".join(reached)
    run.broken = None
    run.case("controls: the tab order after the globe", tab_order)
    run.case("controls by Tab and Enter", lambda: None, needs=("key-activation",))


def run_reduced_motion(run, cases):
    """Chromium with prefers-reduced-motion: reduce: the page starts with the
    spin off, at its very first angle, and Spin starts it; and a control
    activated by Space or Enter on the keyboard runs its command once."""
    run.broken = None
    controls = Controls(run, cases, "click")

    def still():
        run.open("page/index.html", media=REDUCED_MOTION)
        controls.spinning = False
        controls.check_shown()
        run.wait_still()
        frames = run.frames()
        controls.use("control-mesh")
        run.state["kind"] = 1
        spin, difference, picture = run.find_spin()
        if spin != 0 or difference > cases.MEAN_LIMIT:
            run.spin = spin
            raise cases.CaseFailed("the textured mesh is at %.1f degrees (mean difference %.2f): the globe turned "
                                   "before the spin went off" % (spin, difference))
        return "%d frames, none after them; Spin's aria-pressed false; the mesh at 0 degrees (%.2f)" % (
            frames, difference)
    if not run.case("reduced motion: the globe starts still", still):
        return

    def start():
        frames = run.frames()
        controls.use("control-spin", until=lambda: run.frames() >= frames + 30, what="30 frames of spin")
        controls.spinning = True
        return "30 frames drawn after Spin; " + controls.check_shown()
    run.case("reduced motion: Spin starts the spin", start)

    def keys_once():
        e = run.engine
        done = []
        for k, detail in ((cases.SPACE, 71), (cases.ENTER, 70)):
            controls.focus_by_tab("control-fewer")
            e.press(k)
            wait_for("the detail to read %d after %s on Fewer" % (detail, k["code"]), controls.detail_is(detail),
                     10 * cases.TIME_SCALE)
            run.state["detail"] = detail
            # The key's own command (Space: the sphere, Enter: the texture)
            # must not have run as well.
            controls.check_shown()
            done.append("%s: %d" % (k["code"], detail))
        return "Fewer by %s, once each; the switches unchanged" % ", ".join(done)
    run.case("keyboard: Space or Enter on a control runs its command once", keys_once)


def lose_context(run, cases):
    """Takes the canvas's WebGL context away through WEBGL_lose_context (kept
    on the page as window.__terreLose, to give it back later); Skipped where
    the engine's WebGL has no such extension."""
    have = run.engine.evaluate(
        "(function(){var c=document.getElementById('canvas');"
        "var gl=c.getContext('webgl')||c.getContext('experimental-webgl');"
        "window.__terreLose=gl&&gl.getExtension('WEBGL_lose_context');"
        "if(!window.__terreLose)return false;window.__terreLose.loseContext();return true;})()")
    if not have:
        raise cases.Skipped("this engine's WebGL has no WEBGL_lose_context")


def restore_context(run, cases, lost_at):
    """Gives the context back and waits for the page's first frame on it."""
    e = run.engine
    e.evaluate("(function(){window.__terreLose.restoreContext();return true;})()")
    try:
        wait_for("the page to draw again once the context was given back (window.terre.restored, a frame)",
                 lambda: (e.terre() or {}).get("restored", 0) >= 1 and run.frames() > lost_at,
                 20 * cases.TIME_SCALE)
    except EngineError as error:
        raise cases.CaseFailed("%s; the page says %r" % (error, (e.text_of("status") or "").strip()))


def bring_to_state(run, cases, path, controls):
    """The page opened and brought, by keys and controls, to a state that
    is not its first one: the spin stopped, the textured mesh, the outlines
    on and detail 70. The frame after a restore must show it."""
    run.open(path)
    run.press(cases.KEY_A, frame_expected=False)
    controls.spinning = False
    run.wait_still()
    run.press(cases.SPACE)
    run.state["kind"] = 1
    controls.use("control-outlines")
    run.state["fill"] = 0
    controls.use("control-fewer", times=2, until=controls.detail_is(70), what="the detail to read 70")
    run.state["detail"] = 70
    run.spin = run.find_spin()[0]
    return "the mesh, outlines, detail 70, still at %.1f degrees" % run.spin


def run_lost_context(run, cases):
    """The WebGL context taken away (WEBGL_lose_context) and given back: while
    it is away the frames and the input stop, no GL error is printed, and the
    page says so with a reload button; once it is back, the page draws the
    state that the viewer was in, textured, and takes its controls and keys
    again; and the reload button starts the viewer afresh, in the view that
    the page's address names."""
    run.broken = None
    e = run.engine
    controls = Controls(run, cases, "click")
    at = {}

    def lost():
        before = bring_to_state(run, cases, "page/index.html", controls)
        e.messages = []
        lose_context(run, cases)
        # What a page that kept drawing would print is looked for first.
        wait_for("the page to say that the picture was lost (or a GL error line)",
                 lambda: "picture was lost" in (e.text_of("status") or "") or
                 "erreur OpenGL" in (e.text_of("output") or ""), 10 * cases.TIME_SCALE)
        console = run.check_console()
        reload = e.evaluate("(function(){var b=document.getElementById('reload');"
                            "return [b.hidden, b.disabled, document.activeElement===b];})()")
        at["lost"] = run.frames()
        # The keys, to the globe (the reload button may have the focus now):
        # they must change nothing, neither now nor once the picture is back.
        e.evaluate("document.getElementById('canvas').focus()")
        e.press(cases.SPACE)
        e.press(cases.KEY_A)
        no_frames_for(run, cases, at["lost"], "after the context was lost")
        status = e.text_of("status") or ""
        if "Reload" not in status or "restored" not in status:
            raise cases.CaseFailed("the page does not say that the picture is being restored, or how to start "
                                   "again: %r" % status)
        if reload[0] or reload[1]:
            raise cases.CaseFailed("the reload button is %s" % ("hidden" if reload[0] else "disabled"))
        shown = controls.shown()
        if sorted(shown["disabled"]) != sorted(disabled_when_stopped(e)):
            raise cases.CaseFailed("after the loss only %s are disabled" % (", ".join(shown["disabled"]) or "none"))
        return "%s; %s; no frame after it, none for keys; %r; reload button shown%s; controls disabled" % (
            before, console, status.strip(), " and focused" if reload[2] else "")
    if not run.case("context lost: frames stop, the page says so, no GL error", lost):
        return

    def restored():
        restore_context(run, cases, at["lost"])
        # The outlines move the mean little: the frame must also be clearly
        # nearer the outlined frame than the filled one (a context given back
        # without the extension for large indices draws no outlines).
        compared = run.compare("restored", before=dict(run.state, fill=1))
        page = e.evaluate("(function(){return [document.getElementById('status').textContent,"
                          "document.getElementById('reload').hidden];})()")
        if page[0].strip() or not page[1]:
            raise cases.CaseFailed("once the picture is back the status says %r and the reload button is %s" % (
                page[0], "hidden" if page[1] else "shown"))
        shown = controls.check_shown()
        # A control and a key, each changing the frame.
        before = dict(run.state)
        controls.use("control-more")
        run.state["detail"] = 71
        more = run.compare("restored, then More", before=before)
        before = dict(run.state)
        e.evaluate("document.getElementById('canvas').focus()")
        run.press(cases.KEY_F)
        run.state["fill"] = 1
        key_f = run.compare("restored, then f", before=before)
        controls.check_shown()
        return "%s; status cleared, reload hidden; %s; More: %s; f: %s; %s" % (
            compared, shown, more, key_f, run.check_console())
    if not run.case("context restored: the state kept is drawn, textured; controls and keys work again", restored):
        return

    def reload():
        # Lost a second time, and this time the reload button is used.
        lose_context(run, cases)
        wait_for("the page to say that the picture was lost a second time",
                 lambda: "picture was lost" in (e.text_of("status") or ""), 10 * cases.TIME_SCALE)
        e.messages = []
        x, y = controls.center("reload")
        e.click(x, y)

        def drawn():
            try:  # the old page's scripts go while the new one loads
                return e.evaluate("!!(window.terre && window.terre.ready && !window.terre.lost)")
            except EngineError:
                return False
        wait_for("the reloaded page's first frame", drawn, 60 * cases.TIME_SCALE, 0.1)
        # The page's address names the view it had (the spin stopped), in
        # which the viewer starts again.
        return "the viewer starts again, in the view that the address names: " + run.compare("after reload")
    run.case("context lost again: the reload button starts the viewer afresh, in the view it had", reload)


def run_planted_restore(run, cases):
    """The restored picture's check fails where it should, against a build
    whose GL leaves the texture without its image on the context given back:
    the untextured mesh is far from the desktop's textured frame."""
    label = "planted fault 'restore-no-texture': the frame after the restore fails"
    sub = cases.Collected()
    planted = cases.Run(run.args, run.reference, sub, run.engine_name)
    planted.engine = run.engine
    controls = Controls(planted, cases, "click")
    try:
        bring_to_state(planted, cases, cases.promise_cases.plant(run.args.root, "restore-no-texture", run.args.base),
                       controls)
        lost_at = planted.frames()
        lose_context(planted, cases)
        wait_for("the faulty page to say that the picture was lost",
                 lambda: "picture was lost" in (run.engine.text_of("status") or ""), 10 * cases.TIME_SCALE)
        restore_context(planted, cases, lost_at)
    except Exception as e:
        run.results.add(run.engine_name, label, "FAIL", "could not bring the page to the case: %s" % e)
        return
    planted.case("restored", lambda: planted.compare("planted restored"))
    name, status, detail = sub.rows[-1]
    run.results.planted(run.engine_name, label, status, detail, "from the desktop's")


def run_loading(run, cases, path="page/index.html"):
    """Chromium with the network held to 600 kB/s: while the program and the
    image arrive, the page shows how much of each has come, outside its live
    region, which says the loading once; once the viewer runs, it says
    nothing."""
    run.broken = None
    e = run.engine

    def loading():
        e.open(run.args.base + path, throughput=LOADING_THROUGHPUT)
        seen = []
        said = []

        def started():
            text, status = e.evaluate("[document.getElementById('progress').textContent,"
                                      " document.getElementById('status').textContent]")
            if not seen or seen[-1] != text:
                seen.append(text)
            if not said or said[-1] != status:
                said.append(status)
            return (e.terre() or {}).get("ready")
        wait_for("the page's first frame with the network slowed", started, 120 * cases.TIME_SCALE, 0.02)
        seen.append(e.evaluate("getComputedStyle(document.getElementById('progress')).visibility === 'hidden'"
                               " ? '' : document.getElementById('progress').textContent"))
        if said[-1] != (e.text_of("status") or ""):
            said.append(e.text_of("status") or "")
        e.open("about:blank")  # the network as it was
        # The live region says the loading once, not each piece that comes.
        if [s for s in said if s.strip() not in ("Loading terre\u2026", "")] or len(said) > 2:
            raise cases.CaseFailed("the live region (#status) said %d sentences while loading: %r" % (
                len(said), said[:6]))
        found = {}
        for text in seen:
            for what, percent in re.findall(r"(the program|the Earth image) (\d+) %", text):
                found.setdefault(what, set()).add(int(percent))
        image = found.get("the Earth image", set())
        if "the program" not in found or len([p for p in image if 0 < p < 100]) < 2:
            raise cases.CaseFailed("while loading the page said %r" % seen[:12])
        if seen[-1].strip():
            raise cases.CaseFailed("the progress still shows %r once the viewer runs" % seen[-1])
        return "the live region said %r; %d sentences of progress outside it, e.g. %r; the program at %s %%, " \
            "the image at %s %%" % (
            said, len(seen), next(t for t in seen if "the Earth image" in t and re.search(r" [1-9]\d? %", t)),
            ", ".join(str(p) for p in sorted(found["the program"])),
            ", ".join(str(p) for p in sorted(image)[:8]) + (", ..." if len(image) > 8 else ""))
    return run.case("loading: the progress of the program and the image", loading)


def run_code_faults(run, cases):
    """A program that cannot load (damaged, missing): the page says so in a
    sentence, and offers no control."""
    for folder, sign in (("damaged-code", "damaged"), ("missing-code", "404")):
        run.broken = None

        def check():
            e = run.engine
            e.open(run.args.base + folder + "/index.html")
            wait_for("the page to say that terre cannot start",
                     lambda: "cannot start" in (e.text_of("status") or ""), 30 * cases.TIME_SCALE)
            status = e.text_of("status").strip()
            if "terre.wasm" not in status or sign not in status:
                raise cases.CaseFailed("the sentence does not say what went wrong: %r" % status)
            if e.terre() is not None:
                raise cases.CaseFailed("the viewer started all the same")
            disabled = Controls(run, cases, "click").shown()["disabled"]
            wanted = disabled_when_stopped(e)
            if sorted(disabled) != sorted(wanted):
                raise cases.CaseFailed("controls enabled without a program: %s" % sorted(
                    set(wanted) - set(disabled)))
            return "%r; the controls disabled" % status
        run.case("program %s: the page says so" % folder.split("-")[0], check)

    def script_missing():
        """terre.js itself not there (asked for under its build's name,
        terre.js?v=HASH): the page's own sentence names the file."""
        run.broken = None
        e = run.engine
        e.open(run.args.base + "missing-script/index.html")
        wait_for("the page to say that terre cannot start",
                 lambda: "cannot start" in (e.text_of("status") or ""), 30 * cases.TIME_SCALE)
        status = e.text_of("status").strip()
        if "its program, terre.js, could not be loaded" not in status:
            raise cases.CaseFailed("the sentence does not name terre.js: %r" % status)
        return repr(status)
    run.case("program's script missing: the page says so", script_missing)

    def from_disk():
        """The folder's page opened from disk, where most browsers let it read
        no other file: it runs, or says why not and what to open instead."""
        e = run.engine
        e.open("file://" + os.path.abspath(os.path.join(run.args.root, "page", "index.html")))
        wait_for("the page to run or to say that it cannot",
                 lambda: (e.terre() or {}).get("ready") or "cannot start" in (e.text_of("status") or ""),
                 30 * cases.TIME_SCALE)
        if (e.terre() or {}).get("ready"):
            return "this browser lets the page read its files from disk: it runs"
        status = e.text_of("status").strip()
        if "from a file on disk" not in status or ".html" not in status:
            raise cases.CaseFailed("the sentence does not say why, or what to open instead: %r" % status)
        return repr(status)
    run.broken = None
    run.case("the folder's page from file://: runs or says why not", from_disk)


# What the page shows of the viewer's state: every control's aria-pressed,
# the detail's number, and whether the viewer has ended.
SHOWN_STATE = ("JSON.stringify({pressed: Array.prototype.slice.call(document.querySelectorAll("
               "'#controls button[aria-pressed]')).map(function(b){return b.id + ' ' + b.getAttribute('aria-pressed');}),"
               " detail: document.getElementById('detail').textContent.trim(),"
               " ended: !!(window.terre && window.terre.ended)})")


def shown_state(run):
    return json.loads(run.engine.evaluate(SHOWN_STATE))


def state_from_shown(shown):
    """The state for the desktop's frame, as the page shows it."""
    pressed = dict(p.split(" ") for p in shown["pressed"])
    return dict(texture=int(pressed["control-texture"] == "true"), kind=int(pressed["control-mesh"] == "true"),
                fill=int(pressed["control-outlines"] != "true"), detail=int(shown["detail"]))


def ending_last(controls):
    """The controls in the page's order, but the one whose key ends the
    viewer last: no control is used after it."""
    return [c for c in controls if c["key"] != "Escape"] + [c for c in controls if c["key"] == "Escape"]


def buttons_do_what_their_keys_do(run, cases, path="page/index.html"):
    """Every control that carries a key, read from the page (none from a
    list kept here), does what its key does: on one page each key is pressed
    on the globe in turn, on another each button is clicked in the same
    turn, and after each the second page must show what the first showed
    (the switches' aria-pressed, the detail, the end), and its frame, while
    the globe is still, must be the desktop's for that state. Both pages
    stop the spin first, by the key a."""
    e = run.engine

    def opened():
        run.open(path)
        run.press(cases.KEY_A, frame_expected=False)
        run.wait_still()
        return ending_last(keyed_controls(e))

    controls = opened()
    if not controls:
        raise cases.CaseFailed("the page has no control that carries a key (#controls button[data-key])")
    by_keys = []
    for control in controls:
        before, frames = shown_state(run), run.frames()
        e.evaluate("document.getElementById('canvas').focus()")
        e.press(key_named(cases, control["key"]))
        try:
            wait_for("the key %s to draw a frame or end the viewer" % control["key"],
                     lambda: run.frames() > frames or shown_state(run) != before, 10 * cases.TIME_SCALE)
        except EngineError as error:
            raise cases.CaseFailed(str(error))
        by_keys.append(shown_state(run))

    controls = opened()
    run.spin = run.find_spin()[0]
    used = []
    for control, expected in zip(controls, by_keys):
        words = "%s (data-key %s)" % (control["label"], control["code"])
        x, y = Controls(run, cases, "click").center(control["id"])
        e.click(x, y)
        try:
            wait_for("the page to show after %s what it showed after the key %s" % (words, control["key"]),
                     lambda: shown_state(run) == expected, 10 * cases.TIME_SCALE)
        except EngineError:
            raise cases.CaseFailed("after %s the page shows %s; after its key %s it showed %s" % (
                words, shown_state(run), control["key"], expected))
        spinning = ("control-spin true" in expected["pressed"])
        if not expected["ended"] and not spinning:
            run.state = dict(run.state, **state_from_shown(expected))
            run.compare("button " + control["label"])
        used.append("%s = %s" % (control["label"], control["key"]))
    return "on two pages, each button as its key: " + ", ".join(used)


def accessible_names(run, cases, path="page/index.html"):
    """Each control's accessible name is its label, the key shown beside it
    left out of it ("Spin", not "Spina"), and, where the engine's tree tells
    it, its keyboard shortcut the key that it names."""
    if "accessibility-tree" in run.engine.cannot:
        raise cases.Skipped(run.engine.cannot["accessibility-tree"])
    run.open(path)
    wanted = {c["id"]: c for c in keyed_controls(run.engine)}
    found = run.engine.accessible_names("#controls button[data-key]")
    wrong = []
    for element_id, name, shortcut in found:
        control = wanted.get(element_id)
        if control is None:
            continue
        if name != control["label"]:
            wrong.append("%s is named %r, not %r" % (element_id, name, control["label"]))
        if shortcut is not None and shortcut != control["key"]:
            wrong.append("%s has the shortcut %r, not %r" % (element_id, shortcut, control["key"]))
    if len(found) != len(wanted):
        wrong.append("the tree gives %d of the %d controls" % (len(found), len(wanted)))
    if wrong:
        raise cases.CaseFailed("; ".join(wrong))
    return ", ".join("%s%s" % (name, " (%s)" % shortcut if shortcut else "") for _, name, shortcut in found)


# The buttons of a faulty page each send their neighbour's key: the keys'
# codes swapped in pairs on a copy of the page's index.html.
SWAPPED_KEYS = {"13": "32", "32": "13", "45": "43", "43": "45", "97": "102", "102": "97"}


def planted_copy(root, folder, pattern, replace, least=1):
    """A copy of the page beside it, `folder`, whose index.html has
    `pattern` replaced by `replace` (a string or a function of the match),
    at least `least` times: its path under root."""
    target = os.path.join(root, folder)
    if not os.path.isdir(target):
        if os.path.isdir(target + ".part"):
            shutil.rmtree(target + ".part")
        shutil.copytree(os.path.join(root, "page"), target + ".part")
        path = os.path.join(target + ".part", "index.html")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        planted, count = re.subn(pattern, replace, text)
        if count < least or planted == text:
            shutil.rmtree(target + ".part")
            raise EngineError("%s cannot be planted: %d matches of %r in the built index.html" % (
                folder, count, pattern))
        with open(path, "w", encoding="utf-8") as f:
            f.write(planted)
        os.rename(target + ".part", target)
    return folder + "/index.html"


def swapped_keys(root):
    """The page with its buttons' data-key attributes swapped in pairs
    (SWAPPED_KEYS)."""
    return planted_copy(root, "plant-buttons-wrong-key", r'data-key="(\d+)"',
                        lambda m: 'data-key="%s"' % SWAPPED_KEYS.get(m.group(1), m.group(1)), len(SWAPPED_KEYS))


# Faults planted in copies of the page, each with what its case must say:
# the Outlines button sending the f key's keyCode (70, 'F', which the viewer
# ignores) instead of the character 'f' (102), as a button written with the
# key's code rather than its character's would; and the key shown beside
# each label taken into the button's name ("Outlinesf").
KEYCODE_NOT_CHARACTER = ("plant-button-keycode", r'(id="control-outlines" data-key=)"102"', r'\1"70"', 1)
NAMES_RUN_TOGETHER = ("plant-names-run-together", r'<kbd aria-hidden="true">', "<kbd>", 2)


def run_planted_buttons(run, cases):
    """The cases built from the page fail where they should: every control
    as its key, against a page whose Outlines sends 'F'; the accessible
    names, against a page whose buttons' names take in their keys."""
    for (folder, pattern, replace, least), label, check, sign in (
            (KEYCODE_NOT_CHARACTER, "planted fault 'button-keycode': every control as its key fails on Outlines",
             buttons_do_what_their_keys_do, "Outlines (data-key 70)"),
            (NAMES_RUN_TOGETHER, "planted fault 'names-run-together': the accessible names fail",
             accessible_names, "not 'Texture'")):
        if check is accessible_names and "accessibility-tree" in run.engine.cannot:
            continue
        sub = cases.Collected()
        planted = cases.Run(run.args, run.reference, sub, run.engine_name)
        planted.engine = run.engine
        try:
            path = planted_copy(run.args.root, folder, pattern, replace, least)
        except Exception as e:
            run.results.add(run.engine_name, label, "FAIL", "could not plant the fault: %s" % e)
            continue
        planted.case(label, lambda: check(planted, cases, path))
        name, status, detail = sub.rows[-1]
        run.results.planted(run.engine_name, label, status, detail, sign)


def run_planted(run, cases):
    """The controls' checks fail where they should, against a build whose
    buttons each send another key: Texture, which sends Space there, fails
    on its frame from the library sphere (it shows the textured mesh), and on
    its aria-pressed from the textured mesh (whose frame untextured is much
    like the library sphere's, which shows one white texel)."""
    control, change = "control-texture", dict(texture=0)
    for setup, check, sign in (("library sphere", "frame", "from the desktop's"),
                               ("textured mesh", "aria-pressed", "aria-pressed")):
        sub = cases.Collected()
        planted = cases.Run(run.args, run.reference, sub, run.engine_name)
        planted.engine = run.engine
        label = "planted fault 'buttons-wrong-key': Texture from the %s fails on its %s" % (setup, check)
        try:
            planted.open(swapped_keys(run.args.root))
            # Brought to the state by its keys, which the fault leaves alone.
            planted.press(cases.KEY_A, frame_expected=False)
            planted.wait_still()
            if setup == "textured mesh":
                planted.press(cases.SPACE)
                planted.state["kind"] = 1
                planted.spin = planted.find_spin()[0]
            controls = Controls(planted, cases, "click")
            controls.spinning = False
            planted.case(control, controls.switch(control, change, "planted"))
        except Exception as e:
            run.results.add(run.engine_name, label, "FAIL", "could not bring the page to the case: %s" % e)
            continue
        name, status, detail = sub.rows[-1]
        run.results.planted(run.engine_name, label, status, detail, sign)


def run_all(run, cases, planted):
    """Every case of this module that the engine can run."""
    started = time.monotonic()
    if run.engine_name == "chromium":
        run_phones(run, cases)
        run_reduced_motion(run, cases)
        run_loading(run, cases)
    else:
        run_desktop(run, cases)
    run.broken = None
    run.case("every control with a key does what its key does, the controls read from the page",
             lambda: buttons_do_what_their_keys_do(run, cases))
    run.broken = None
    run.case("each control's accessible name is its label, its key its shortcut",
             lambda: accessible_names(run, cases), needs=("accessibility-tree",))
    run_lost_context(run, cases)
    run_code_faults(run, cases)
    if planted and run.engine_name == "chromium":
        run_planted(run, cases)
        run_planted_restore(run, cases)
    if planted:
        run_planted_buttons(run, cases)
    print("TIME %-9s the controls, loading and the lost picture: %.0f s" % (
        run.engine_name, time.monotonic() - started), flush=True)

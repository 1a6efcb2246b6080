"""The web page's promises as a user meets them, in each engine that can be
made to show them (see browser_cases.py, which runs these after its own):

- a key acts when it goes down, a held key repeats, the browser's own
  shortcuts (Ctrl or Meta with a key) are left to it and AltGr's characters
  (Ctrl and Alt together, on Windows) are taken;
- the canvas takes the keyboard back when it is clicked;
- a cancelled touch leaves the next drag working, a second finger does not
  take the drag over, a right-button drag turns nothing, and a drag on the
  globe does not scroll the page;
- 60 idle passes a second at any display's rate, no catch up after a hidden
  tab or a stalled frame, and no animation frame asked for by a stopped or
  an ended globe;
- no frame drawn in a tab hidden for real (Chromium), and the spin at its
  rate when it is back in view;
- without WebGL the page says so and still names its version; nothing is
  loaded from another site; another image beside the page is the one shown;
  standard error goes to the console's errors.

The pacing is judged on the page's own animation frames, given to it by a
clock that the case drives: window.requestAnimationFrame is wrapped once the
page runs, so that every frame that the page asks for is counted and, while
the clock is held, kept until the case hands it a time stamp. Each idle pass
posts a frame that is drawn in the same animation frame, so the frames that
the page draws (window.terre.frames) are its idle passes; the globe's angle,
found from the picture, tells whether a frame ran more than one.

Each check is also run against a page with the fault that it guards planted
in it: a copy of the built page whose terre.js (or index.html) has one
expression replaced. A plant whose expression is no longer in the built page
fails its line, so that a change to the page cannot leave a check unproven.
"""

import os
import shutil
import subprocess
import time

import numpy

from engines import WINDOW, EngineError, key, wait_for
from pictures import Reference, decode_ppm, mean_difference

import browser_cases as cases
from browser_cases import CaseFailed, Collected, Run, Skipped, TIME_SCALE

MINUS = key("-", "Minus", 189)
PLUS = key("+", "Equal", 187, shift=True)
KEY_F = cases.KEY_F
KEY_A = cases.KEY_A
SPACE = cases.SPACE
ENTER = cases.ENTER
ESCAPE = cases.ESCAPE

# Chromium's modifier bits in Input.dispatchKeyEvent.
ALT, CTRL, META, SHIFT = 1, 2, 4, 8
# WebDriver's code points for the modifiers.
WEBDRIVER_MODIFIERS = {ALT: "\ue00a", CTRL: "\ue009", META: "\ue03d", SHIFT: "\ue008"}

# The clock that gives the page its animation frames (see the module's
# comment). In the page: window.__terreClock.
CLOCK = r"""(function() {
  if (window.__terreClock) return true;
  var real = window.requestAnimationFrame.bind(window);
  var c = window.__terreClock = { held: false, queue: [], requests: 0, now: 0 };
  window.requestAnimationFrame = function(callback) {
    c.requests++;
    if (c.held) { c.queue.push(callback); return c.queue.length; }
    return real(callback);
  };
  c.hold = function() { c.held = true; c.now = performance.now() + 1000; return true; };
  c.release = function() {
    c.held = false;
    var q = c.queue; c.queue = [];
    q.forEach(function(f) { real(f); });
    return true;
  };
  // One animation frame, dt milliseconds after the last: the callbacks
  // waiting get its time stamp, as a browser gives them. Returns how many ran.
  c.step = function(dt) {
    c.now += dt;
    var q = c.queue; c.queue = [];
    q.forEach(function(f) { f(c.now); });
    return q.length;
  };
  // Frames at `hz` for `seconds`, the first `gap` ms after the last frame,
  // each early or late by up to `jitter` ms (a fixed sequence); the frames
  // drawn and the animation frames asked for meanwhile.
  c.run = function(hz, seconds, gap, jitter) {
    var frames = window.terre.frames, requests = c.requests, n = Math.round(hz * seconds), seed = 12345;
    var period = 1000 / hz, late = 0;
    for (var i = 0; i < n; i++) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      var wobble = jitter ? (seed / 2147483648 * 2 - 1) * jitter : 0;
      c.step((i === 0 ? gap : 0) + period + wobble - late);
      late = wobble;
    }
    return [window.terre.frames - frames, c.requests - requests, n];
  };
  return true;
})()"""

# The keys as the page's own listener saw them, for the cases that must know
# whether the page took a key (defaultPrevented) and whether the engine sent
# a repeat: a listener on the window, which the canvas's event reaches after
# the page's own.
KEY_RECORDER = r"""(function() {
  if (window.__terreKeys) return true;
  var seen = window.__terreKeys = [];
  ['keydown', 'keyup'].forEach(function(type) {
    window.addEventListener(type, function(e) {
      seen.push({ type: e.type, key: e.key, repeat: e.repeat, ctrl: e.ctrlKey, alt: e.altKey, meta: e.metaKey,
                  taken: e.defaultPrevented });
    });
  });
  return true;
})()"""

# The faulty pages: (name, file, what is replaced, by what). Each is the
# fault of one check below, as a change to the page could bring it.
PLANTS = {
    "keys-on-release": ("terre.js", 'listen(canvas,"keydown",TerrePage.onKeyDown', 'listen(canvas,"keyup",TerrePage.onKeyDown'),
    "no-repeat": ("terre.js", "onKeyDown:function(event){var code", "onKeyDown:function(event){if(event.repeat)return;var code"),
    "shortcuts-taken": ("terre.js", "if(event.metaKey||event.ctrlKey&&!event.altKey)return null;", ""),
    "altgr-refused": ("terre.js", "event.ctrlKey&&!event.altKey", "event.ctrlKey"),
    "no-focus-on-click": ("terre.js", 'var canvas=Module["canvas"];canvas.focus();if(TerrePage.dragging',
                          'var canvas=Module["canvas"];if(TerrePage.dragging'),
    # The cancel unheard, and the capture's end that follows it.
    "cancel-unheard": ("terre.js", 'TerrePage.listen(canvas,"pointercancel",TerrePage.onPointerUp,false);'
                       'TerrePage.listen(canvas,"lostpointercapture",TerrePage.onLostCapture,false);', ""),
    "second-finger-takes-over": ("terre.js", "if(TerrePage.dragging!==null||!event.isPrimary||event.button!==0)return;",
                                 "if(event.button!==0)return;"),
    "any-button-drags": ("terre.js", "||event.button!==0)return;", ")return;"),
    "drag-scrolls": ("index.html", "touch-action: none;", ""),
    "passes-at-display-rate": ("terre.js", "else if(now>=next-period/4)", "else if(true)"),
    "catches-up": ("terre.js", "now-next>=period||", ""),
    "stopped-asks-frames": ("terre.js", "}else{TerrePage.nextIdle=null}", "}else{TerrePage.nextIdle=null;TerrePage.requestFrame()}"),
    "no-webgl-silent": ("terre.js", "if(!gl){", "if(false){"),
    # The image that the page's own build came with, whatever sits beside it.
    "image-not-the-hosts": ("terre.js", 'terreFetch"]("Terre-02048.png"', 'terreFetch"]("../page/Terre-02048.png"'),
    "runs-on-timers": ("terre.js", "window.requestAnimationFrame(TerrePage.onFrame)",
                       "setTimeout(function(){TerrePage.onFrame(performance.now())},16)"),
    "errors-as-log": ("terre.js", "console.error(text);show(text)", "console.log(text);show(text)"),
    # {other}: the same server under another name, another site to the page.
    "loads-from-elsewhere": ("index.html", "</body>", '<img hidden alt="" src="{other}page/Terre-02048.png">\n</body>'),
    # Escape leaves the idle handler and the frames running.
    "escape-keeps-drawing": ("terre.js", "GLUT.idleFunc=0;GLUT.displayFunc=0;", ""),
    # The motion handler is handed the pointer's previous position, as
    # emscripten's own GLUT would hand it.
    "stale-drag": ("terre.js", "var p=TerrePage.canvasPoint(event);TerrePage.dragAt=p;TerrePage.motion(p)",
                   "var p=TerrePage.dragAt;TerrePage.dragAt=TerrePage.canvasPoint(event);TerrePage.motion(p)"),
    # A context given back gets its white texel but not the kept image: a
    # script ahead of the page's drops WebGL's uploads larger than one texel
    # once a context has come back.
    "restore-no-texture": ("index.html", "</head>", """<script>
(function() {
  var restored = false;
  window.addEventListener('webglcontextrestored', function() { restored = true; }, true);
  [window.WebGLRenderingContext, window.WebGL2RenderingContext].forEach(function(type) {
    if (!type) return;
    var upload = type.prototype.texImage2D;
    type.prototype.texImage2D = function() {
      if (restored && arguments.length >= 9 && arguments[3] > 1) return;
      return upload.apply(this, arguments);
    };
  });
})();
</script>
</head>"""),
}


def plant(root, name, base="", source="page"):
    """The page with the fault `name` planted in it, a copy of the folder
    `source` beside it (the server serves the whole root): its path under
    root."""
    file, old, new = PLANTS[name]
    other = base.replace("//127.0.0.1:", "//localhost:")
    return planted_copy(root, name, source, file, old, new.replace("{other}", other)) + "/index.html"


def planted_copy(root, name, source, file, old, new):
    """A copy of the folder `source` under root, "plant-NAME", whose `file`
    has the expression `old` replaced by `new`, made once: its folder's
    name. A plant whose expression is not in the built file once and once
    only fails, naming it."""
    folder = "plant-" + name
    target = os.path.join(root, folder)
    if not os.path.isdir(target):
        shutil.copytree(os.path.join(root, source), target + ".part")
        path = os.path.join(target + ".part", file)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if text.count(old) != 1:
            shutil.rmtree(target + ".part")
            raise CaseFailed("the plant '%s' no longer applies: %r is %s in the built %s" % (
                name, old, "not" if old not in text else "more than once", file))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new))
        os.rename(target + ".part", target)
    return folder


# --- input as each engine sends it ---

def key_down(run, k, modifiers=0, repeat=False):
    """The key goes down (and, with repeat, again while held) with the
    modifiers held; nothing is released."""
    e = run.engine
    if run.engine_name == "chromium":
        mods = modifiers | (SHIFT if k["shift"] else 0)
        params = {"key": k["key"], "code": k["code"], "windowsVirtualKeyCode": k["keyCode"],
                  "nativeVirtualKeyCode": k["keyCode"], "modifiers": mods, "autoRepeat": repeat}
        # A shortcut (Ctrl or Meta without Alt) produces no character; AltGr's
        # and plain keys do.
        if k["text"] and not (mods & (CTRL | META) and not mods & ALT):
            params.update(type="keyDown", text=k["text"], unmodifiedText=k["text"])
        else:
            params["type"] = "rawKeyDown"
        if not repeat:
            for bit, name, code, vk in ((CTRL, "Control", "ControlLeft", 17), (ALT, "Alt", "AltLeft", 18),
                                        (META, "Meta", "MetaLeft", 91), (SHIFT, "Shift", "ShiftLeft", 16)):
                if mods & bit:
                    e.call("Input.dispatchKeyEvent", {"type": "rawKeyDown", "key": name, "code": code,
                                                      "windowsVirtualKeyCode": vk, "modifiers": mods})
        e.call("Input.dispatchKeyEvent", params)
        return
    actions = []
    if not repeat:
        mods = modifiers | (SHIFT if k["shift"] else 0)
        actions = [{"type": "keyDown", "value": WEBDRIVER_MODIFIERS[bit]} for bit in (CTRL, ALT, META, SHIFT)
                   if mods & bit]
    actions.append({"type": "keyDown", "value": k["key"]})
    webdriver_keys(run, actions)


def key_up(run, k, modifiers=0):
    e = run.engine
    mods = modifiers | (SHIFT if k["shift"] else 0)
    if run.engine_name == "chromium":
        e.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": k["key"], "code": k["code"],
                                          "windowsVirtualKeyCode": k["keyCode"], "modifiers": mods})
        for bit, name, code, vk in ((CTRL, "Control", "ControlLeft", 17), (ALT, "Alt", "AltLeft", 18),
                                    (META, "Meta", "MetaLeft", 91), (SHIFT, "Shift", "ShiftLeft", 16)):
            if mods & bit:
                e.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": name, "code": code,
                                                  "windowsVirtualKeyCode": vk})
        return
    actions = [{"type": "keyUp", "value": k["key"]}]
    actions += [{"type": "keyUp", "value": WEBDRIVER_MODIFIERS[bit]} for bit in (CTRL, ALT, META, SHIFT)
                if mods & bit]
    webdriver_keys(run, actions)
    if run.engine_name == "webkit":
        e.session_request("DELETE", "/actions")


def webdriver_keys(run, actions):
    e = run.engine
    source = [{"type": "key", "id": "keyboard", "actions": actions}]
    if run.engine_name == "firefox":
        e.call("input.performActions", {"context": e.context, "actions": source})
    else:
        e.session_request("POST", "/actions", {"actions": source})


def touch(run, kind, points):
    """A Chromium touch event; points are (id, x, y) of the fingers down."""
    run.engine.call("Input.dispatchTouchEvent", {"type": kind, "touchPoints": [
        {"x": x, "y": y, "id": i, "radiusX": 1, "radiusY": 1, "force": 1} for i, x, y in points]})


def keys_seen(run):
    return run.engine.evaluate("(window.__terreKeys || []).splice(0)") or []


# --- the page that these cases share ---

def open_page(run, path, clock=True):
    """Opens a page of the root with its keys watched and, with clock, its
    animation frames counted (still the browser's own until held)."""
    run.open(path, touch=True)
    if run.engine_name == "chromium":
        # Two fingers, for the case of the second one.
        run.engine.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 2})
    run.engine.evaluate(KEY_RECORDER)
    if clock:
        run.engine.evaluate(CLOCK)


def hold_clock(run):
    """From now on the page's animation frames come only from the case: once
    the frame that the browser owes the page has come and the page has asked
    the held clock for the next."""
    e = run.engine
    e.evaluate("window.__terreClock.hold()")
    wait_for("the page to ask the held clock for an animation frame",
             lambda: e.evaluate("window.__terreClock.queue.length") > 0, 10 * TIME_SCALE)


def step(run, dt=1000 / 60):
    return run.engine.evaluate("window.__terreClock.step(%r)" % dt)


def press_held(run, k):
    """A key pressed while the clock is held: the frame that it asks for is
    drawn in the next animation frame given."""
    before = run.frames()
    run.engine.press(k)
    step(run)
    if run.frames() <= before:
        raise CaseFailed("no frame after the key %r in the animation frame that followed" % k["key"])


def stopped_outlines(run):
    """From a fresh page: the spin stopped on the textured mesh, its angle
    found from the picture, then the texture off and the outlines on, at
    detail 72 (the keys' and drags' cases start here)."""
    run.press(KEY_A, frame_expected=False)
    if run.state["kind"] != 1:
        run.press(SPACE)
        run.state["kind"] = 1
    run.wait_still()
    run.spin, difference, _ = run.find_spin()
    if difference > cases.MEAN_LIMIT:
        raise CaseFailed("the stopped textured mesh matches no angle of the desktop's (%.2f)" % difference)
    run.press(ENTER)
    run.press(KEY_F)
    run.state.update(texture=0, fill=0)


# --- the cases ---

def held_minus(run):
    """'-' held: its first press and 58 repeats before it is released take
    detail from 72 to 13, seen in the frame while the key is still down."""
    before = dict(run.state)
    frames = run.frames()
    keys_seen(run)
    key_down(run, MINUS)
    for _ in range(58):
        key_down(run, MINUS, repeat=True)
    downs = [s for s in keys_seen(run) if s["type"] == "keydown" and s["key"] == "-"]
    repeats = sum(1 for s in downs if s["repeat"])
    if len(downs) != 59 or repeats != 58:
        # The driver cannot hold a key as a keyboard does: each key down
        # that came acted; the rest of the way to detail 13 by presses.
        key_up(run, MINUS)
        for _ in range(59 - len(downs)):
            run.press(MINUS)
        run.state["detail"] = 72 - 59
        raise Skipped("the driver sends %d key downs for a key held with 58 repeats, %d of them marked as"
                      " repeats (KeyboardEvent.repeat); %s" % (len(downs), repeats, run.compare("held minus")))
    try:
        wait_for("a frame while '-' is held", lambda: run.frames() > frames, 10 * TIME_SCALE)
        run.state["detail"] = 72 - 59
        words = run.compare("held minus", before=before)
    finally:
        key_up(run, MINUS)
    return "detail 13 before the key is released (1 press, %d repeats): %s" % (repeats, words)


def toggle_twice(run, k=ENTER):
    """Two presses of a key that toggles, each waiting for its frame: any
    frame that an earlier input asked for is drawn by then, and the state is
    as it was."""
    run.press(k)
    run.press(k)


def press_then_release(run):
    """A key acts when it goes down, once: while '-' is held the frame
    shows one detail fewer, and its release changes nothing."""
    before = dict(run.state)
    key_down(run, MINUS)
    try:
        toggle_twice(run, KEY_F)
        run.state["detail"] -= 1
        words = run.compare("minus down", before=before)
    finally:
        key_up(run, MINUS)
    toggle_twice(run, KEY_F)
    run.compare("minus released")
    return "while held: %s; the release changed nothing" % words


# Ctrl or Meta with a key is the browser's (zoom, find); Ctrl with Alt is
# AltGr on Windows, whose characters are the layout's.
SHORTCUTS = [("Ctrl and '-' (zoom out)", MINUS, CTRL), ("Ctrl and 'f' (find)", KEY_F, CTRL),
             ("Meta and '-'", MINUS, META), ("Meta and 'f'", KEY_F, META)]


ZOOM_RESET = key("0", "Digit0", 48)


def shortcuts_left(run):
    e = run.engine
    words = []
    for name, k, mods in SHORTCUTS:
        keys_seen(run)
        key_down(run, k, mods)
        key_up(run, k, mods)
        seen = [s for s in keys_seen(run) if s["type"] == "keydown" and s["key"] == k["key"]]
        if not seen:
            raise CaseFailed("%s: the page saw no keydown of %r" % (name, k["key"]))
        if seen[0]["taken"]:
            raise CaseFailed("%s: the page took the browser's shortcut (preventDefault)" % name)
        ratio = e.ratio()
        if ratio != run.ratio:
            # The browser zoomed out, as it should: back to 100 %.
            key_down(run, ZOOM_RESET, mods)
            key_up(run, ZOOM_RESET, mods)
            wait_for("the zoom back at 100 % after Ctrl+0", lambda: e.ratio() == run.ratio, 10 * TIME_SCALE)
            name += " (the browser zoomed to %g)" % ratio
        words.append(name)
    # The keys' frames, had they acted, would come before the one that
    # Enter asks for: the picture shows the detail and outlines unchanged.
    toggle_twice(run)
    return "%s: left to the browser, not prevented; %s" % (", ".join(words), run.compare("shortcuts"))


def altgr_taken(run):
    """Ctrl and Alt with '-': the character that AltGr gives on Windows."""
    before = dict(run.state)
    keys_seen(run)
    key_down(run, MINUS, CTRL | ALT)
    key_up(run, MINUS, CTRL | ALT)
    toggle_twice(run)
    run.state["detail"] -= 1
    seen = [s for s in keys_seen(run) if s["type"] == "keydown" and s["key"] == "-"]
    return "Ctrl+Alt+'-' seen with ctrl %s, alt %s: %s" % (
        seen[0]["ctrl"] if seen else "?", seen[0]["alt"] if seen else "?", run.compare("altgr", before=before))


def focus_on_click(run):
    """The keyboard's focus elsewhere, a click on the globe gives it back.
    The button that takes it first stands at the page's end, below the fold
    of a small window: focused without scrolling, so that the globe stays
    where its frame is read."""
    e = run.engine
    e.evaluate("(function(){ var b = document.createElement('button'); b.id = 'elsewhere'; b.textContent = 'x';"
               " document.body.appendChild(b); b.focus({ preventScroll: true }); return document.activeElement.id; })()")
    left, top, _, _ = e.canvas_box()
    e.drag([(left + 130, top + 130)])
    focused = e.evaluate("document.activeElement ? document.activeElement.id : null")
    if focused != "canvas":
        raise CaseFailed("after a click on the globe the focus is on %r, not the canvas" % focused)
    before = dict(run.state)
    run.press(MINUS)
    run.state["detail"] -= 1
    return "the canvas has the focus again and takes '-': " + run.compare("focus", before=before)


def drag_points(run, dx, dy, x0=100, y0=110):
    left, top, _, _ = run.engine.canvas_box()
    steps = max(abs(dx), abs(dy)) // 10
    return [(left + x0 + dx * i / steps, top + y0 + dy * i / steps) for i in range(steps + 1)]


def cancelled_touch(run):
    """A touch that the browser cancels halfway (a gesture of the phone's own)
    keeps what it turned; the next touch drag turns the scene again."""
    points = drag_points(run, 30, 0)
    frames = run.frames()
    touch(run, "touchStart", [(0,) + points[0]])
    for p in points[1:]:
        touch(run, "touchMove", [(0,) + p])
    touch(run, "touchCancel", [])
    wait_for("a frame of the cancelled touch's motion", lambda: run.frames() > frames, 10 * TIME_SCALE)
    run.state["view_y"] += 30
    before = dict(run.state)
    run.engine.touch_drag(drag_points(run, 0, 40))
    toggle_twice(run)
    run.state["view_x"] += 40
    return "30 pixels, cancelled, then 40 pixels: " + run.compare("after cancel", before=before)


def second_finger(run):
    """A second finger down while the first drags: the scene turns with the
    first finger only."""
    first = drag_points(run, 30, 0)
    second = drag_points(run, 0, 50, x0=180, y0=60)
    before = dict(run.state)
    frames = run.frames()
    touch(run, "touchStart", [(0,) + first[0]])
    touch(run, "touchStart", [(0,) + first[0], (1,) + second[0]])
    for i in range(1, max(len(first), len(second))):
        touch(run, "touchMove", [(0,) + first[min(i, len(first) - 1)], (1,) + second[min(i, len(second) - 1)]])
    touch(run, "touchEnd", [(1,) + second[-1]])
    touch(run, "touchEnd", [])
    wait_for("a frame after the two fingers' drag", lambda: run.frames() > frames, 10 * TIME_SCALE)
    run.state["view_y"] += 30
    return "the first finger 30 pixels across, the second 50 down: " + run.compare("two fingers", before=before)


def other_buttons(run):
    """Right- and middle-button drags turn nothing (as GLUT's left button
    alone does on the desktop)."""
    for button in ("right", "middle"):
        points = drag_points(run, 40, 40)
        e = run.engine
        x, y = points[0]
        e.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        e.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y, "button": button,
                                            "buttons": 2 if button == "right" else 4, "clickCount": 1})
        for x, y in points[1:]:
            e.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y, "button": button,
                                                "buttons": 2 if button == "right" else 4})
        e.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x, "y": y, "button": button,
                                            "buttons": 0, "clickCount": 1})
    # Had they turned it, their frames would come before Enter's.
    toggle_twice(run)
    return "right and middle drags of 40 x 40 pixels: " + run.compare("other buttons")


def no_scroll(run):
    """A touch drag upwards on the globe, in a window too short for the page:
    the page does not scroll (the globe turns instead)."""
    e = run.engine
    e.call("Emulation.setDeviceMetricsOverride", {"width": 800, "height": 300, "deviceScaleFactor": 1,
                                                  "mobile": False})
    try:
        room = e.evaluate("document.documentElement.scrollHeight - window.innerHeight")
        if not room or room < 60:
            raise CaseFailed("the page cannot scroll in a window 300 pixels high (room %s)" % room)
        before = dict(run.state)
        frames = run.frames()
        e.touch_drag(drag_points(run, 0, -60, y0=200))
        wait_for("a frame or a scroll after the touch drag",
                 lambda: run.frames() > frames or e.evaluate("window.scrollY"), 10 * TIME_SCALE)
        scrolled = e.evaluate("window.scrollY")
        if scrolled:
            raise CaseFailed("a touch drag on the globe scrolled the page by %s pixels" % scrolled)
        run.state["view_x"] -= 60
        words = run.compare("no scroll", before=before)
    finally:
        e.call("Emulation.setDeviceMetricsOverride", {"width": WINDOW[0], "height": WINDOW[1],
                                                      "deviceScaleFactor": 1, "mobile": False})
    return "not scrolled (%d pixels of room); %s" % (room, words)


# The display rates and their passes a second: 60 at 60 Hz (its frames a
# little early or late), 144 and 240 Hz, and one pass for each frame where
# the display offers fewer than 60.
PACING = [("60 Hz, each frame up to 3 ms early or late", 60, 3, 60),
          ("144 Hz", 144, 0, 60), ("240 Hz", 240, 0, 60), ("30 Hz", 30, 0, 30)]


def pacing(run):
    """Two seconds at each display rate, on the held clock."""
    e = run.engine
    words = []
    for name, hz, jitter, rate in PACING:
        e.evaluate("window.__terreClock.run(%d, 0.5, 0, 0)" % hz)  # the rhythm settles
        drawn, asked, given = e.evaluate("window.__terreClock.run(%d, 2, 0, %d)" % (hz, jitter))
        if abs(drawn - 2 * rate) > 1:
            raise CaseFailed("at %s: %d idle passes in 2 s of %d animation frames, not %d" % (
                name, drawn, given, 2 * rate))
        words.append("%s: %d" % (name, drawn))
    return "idle passes in 2 s: " + ", ".join(words)


def no_catch_up(run):
    """After 10 s without animation frames (a hidden tab) and after one frame
    300 ms late (a stalled frame), the spin goes on at 60 passes a second at
    144 Hz, without making up for the time; each frame drawn is one pass,
    half a degree, as the globe's angle shows."""
    e = run.engine
    spin0, _, _ = run.find_spin()
    total = 0
    words = []
    for name, gap in (("10 s hidden", 10000), ("a frame 300 ms late", 300)):
        total += e.evaluate("window.__terreClock.run(144, 1, 0, 0)")[0]
        drawn = e.evaluate("window.__terreClock.run(144, 1, %d, 0)" % gap)[0]
        total += drawn
        if abs(drawn - 60) > 2:
            raise CaseFailed("after %s: %d idle passes in the next second at 144 Hz, not 60" % (name, drawn))
        words.append("after %s, %d passes in the next second" % (name, drawn))
    spin1, difference, _ = run.find_spin()
    turned = (spin1 - spin0) % 360
    if abs(turned - total * cases.SPIN_STEP) > 1 or difference > cases.MEAN_LIMIT:
        raise CaseFailed("the globe turned %.1f degrees for %d frames drawn, not %.1f (mean difference %.2f)" % (
            turned, total, total * cases.SPIN_STEP, difference))
    run.spin = spin1
    return "; ".join(words) + "; the globe turned %.1f degrees for %d frames drawn" % (turned, total)


def nothing_without_frames(run):
    """Nothing runs while the page gets no animation frame (a hidden tab):
    in half a second of the browser's time from the clock's hold, no frame
    drawn but the one already owed."""
    e = run.engine
    e.evaluate("window.__terreClock.hold()")
    frames = run.frames()
    start = e.evaluate("performance.now()")
    wait_for("half a second of the page's time", lambda: e.evaluate("performance.now()") - start >= 500,
             10 * TIME_SCALE)
    drawn = run.frames() - frames
    if drawn > 1:
        raise CaseFailed("%d frames drawn in half a second without an animation frame" % drawn)
    hold_clock(run)
    return "%d frames drawn in half a second without an animation frame (at most the one owed)" % drawn


def no_frames_asked(run, what):
    """Once the frame that is already owed has come, no animation frame is
    asked for, in 60 frames' time."""
    e = run.engine
    for _ in range(3):
        if not step(run):
            break
    asked = e.evaluate("window.__terreClock.requests")
    frames = run.frames()
    for _ in range(60):
        step(run)
    asked = e.evaluate("window.__terreClock.requests") - asked
    waiting = e.evaluate("window.__terreClock.queue.length")
    if asked or waiting:
        raise CaseFailed("%s: %d animation frames asked for in 60 frames' time" % (what, asked + waiting))
    if run.frames() != frames:
        raise CaseFailed("%s: %d frames drawn" % (what, run.frames() - frames))
    return "no animation frame asked for %s" % what


def stopped_costs_nothing(run):
    e = run.engine
    e.press(KEY_A)
    words = no_frames_asked(run, "once 'a' has stopped the spin")
    e.press(KEY_A)
    if e.evaluate("window.__terreClock.queue.length") == 0:
        raise CaseFailed("'a' again asked for no animation frame: the spin does not start")
    drawn = e.evaluate("window.__terreClock.run(60, 1, 0, 0)")[0]
    if abs(drawn - 60) > 1:
        raise CaseFailed("started again after 60 frames' time: %d idle passes in a second, not 60" % drawn)
    return words + "; started again, 60 passes a second (%d)" % drawn


def ended_costs_nothing(run):
    e = run.engine
    e.press(ESCAPE)
    wait_for("window.terre.ended after Escape", lambda: e.terre()["ended"], 10 * TIME_SCALE)
    return no_frames_asked(run, "once Escape has ended the viewer")


def without_webgl(run):
    """A browser without WebGL: the page says so, under the version."""
    e = run.engine
    hide = "HTMLCanvasElement.prototype.getContext = function() { return null; };"
    path = run.plant_path or "page/index.html"
    if run.engine_name == "chromium":
        added = e.call("Page.addScriptToEvaluateOnNewDocument", {"source": hide})["identifier"]
        remove = lambda: e.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added})
    else:
        added = e.call("script.addPreloadScript", {"functionDeclaration": "() => { %s }" % hide})["script"]
        remove = lambda: e.call("script.removePreloadScript", {"script": added})
    try:
        e.open(run.args.base + path)
        # The sentence, or the viewer's start or its failure, whichever comes.
        wait_for("the page to say why it cannot draw",
                 lambda: (e.text_of("status") or "").strip() or e.evaluate("window.terre ? true : false") or
                 any(level in ("error", "exception") for level, _ in e.console()), 20 * TIME_SCALE)
        status = (e.text_of("status") or "").strip()
        version, terre = e.text_of("version"), e.evaluate("window.terre ? true : false")
        errors = [t for level, t in e.console() if level in ("error", "exception")]
    finally:
        remove()
    if "WebGL" not in status:
        raise CaseFailed("the status does not name WebGL: %r" % status)
    if not version or not version.startswith("terre "):
        raise CaseFailed("no version under the globe: %r" % version)
    if terre or errors:
        raise CaseFailed("the viewer started anyway (window.terre %s, errors %s)" % (terre, errors[:3]))
    return "%r; %r" % (status, version)


def hosts_image(run, path=None):
    """Whoever hosts the page can put another image beside it: a folder
    whose Terre-02048.png is the Earth in negative shows that image."""
    root = run.args.root
    folder = os.path.join(root, "other-image")
    assets = os.path.join(run.args.work, "other-image-assets")
    if not os.path.isdir(folder):
        os.makedirs(assets, exist_ok=True)
        image = os.path.join(assets, "Terre-02048.png")
        subprocess.run(["convert", os.path.join(root, "page", "Terre-02048.png"), "-negate", image], check=True)
        shutil.copytree(os.path.join(root, "page"), folder + ".part")
        shutil.copy(image, os.path.join(folder + ".part", "Terre-02048.png"))
        os.rename(folder + ".part", folder)
    run.open(path or "other-image/index.html")
    picture = run.engine.screenshot()
    other = Reference(run.args.reference, assets)
    try:
        expected = other.frame(size=picture.shape[1])
    finally:
        other.close()
    theirs = mean_difference(picture, expected)
    ours = mean_difference(picture, run.reference.frame(size=picture.shape[1]))
    if not (theirs <= cases.MEAN_LIMIT and theirs < ours / cases.NEARER):
        raise CaseFailed("the first frame is %.2f from the desktop's with the host's image and %.2f from the"
                         " desktop's with the image the page was built with" % (theirs, ours))
    return "the first frame %.2f from the desktop's with the host's image (the Earth in negative), %.2f from" \
           " its frame with the page's own" % (theirs, ours)


def hidden_tab(run):
    """A tab hidden for real (Chromium freezes a page only once it is
    hidden): no frame drawn for the two seconds it is hidden, and back in
    view the globe spins at its rate."""
    e = run.engine
    run.open("page/index.html")
    run.press(SPACE)
    run.state["kind"] = 1
    e.call("Page.setWebLifecycleState", {"state": "frozen"})
    try:
        wait_for("the page hidden", lambda: e.evaluate("document.visibilityState") == "hidden", 10 * TIME_SCALE)
        frames = run.frames()
        # Two seconds hidden, watched as the Escape case watches: 120 passes
        # of the spin, had the page gone on running; at most the frame
        # already under way is drawn.
        deadline = time.monotonic() + 2.0
        drawn = 0
        while time.monotonic() < deadline and drawn <= 1:
            drawn = run.frames() - frames
            time.sleep(0.05)
    finally:
        # Active again, and shown again (focus emulation: the headless
        # browser has no window to bring to the front).
        e.call("Page.setWebLifecycleState", {"state": "active"})
        e.call("Emulation.setFocusEmulationEnabled", {"enabled": True})
    wait_for("the page in view again", lambda: e.evaluate("document.visibilityState") == "visible",
             10 * TIME_SCALE)
    if drawn > 1:
        raise CaseFailed("%d frames drawn in the two seconds that the page was hidden" % drawn)
    # Focus emulation stays on: off, it would hide the page again.
    return "%d frames drawn while hidden; back in view, %s" % (drawn, cases.check_rate(*run.spin_rate()))


def own_site_only(run):
    """Everything that the page loaded came from its own site."""
    e = run.engine
    wait_for("the page's image to have loaded", lambda: e.evaluate(
        "performance.getEntriesByType('resource').some(function(r) { return /Terre-02048.png$/.test(r.name); })"),
        10 * TIME_SCALE)
    loaded = e.evaluate("performance.getEntriesByType('resource').map(function(r) { return r.name; })"
                        ".concat(Array.prototype.map.call(document.querySelectorAll('[src], link[href]'),"
                        " function(n) { return n.src || n.href; }))")
    origin = e.evaluate("location.origin")
    elsewhere = [u for u in loaded if not (u.startswith(origin + "/") or u.startswith("data:") or
                                           u.startswith("blob:"))]
    if elsewhere:
        raise CaseFailed("the page loaded from elsewhere than %s: %s" % (origin, ", ".join(elsewhere[:4])))
    return "%d resources, all from %s" % (len(loaded), origin)


def errors_to_errors(run, path="missing/index.html"):
    """Standard error goes to the console's errors: the missing image's line."""
    run.open(path)
    # The viewer's line, not the browser's own notes that name the image too
    # (Chromium's of the request that found nothing, Firefox's of a fetch
    # that the service worker of the page before had under way when that
    # page was left).
    lines = [(level, text) for level, text in run.engine.console()
             if "The Earth image, Terre-02048.png, could not be read" in text and not level.startswith("browser-")]
    if not lines:
        raise CaseFailed("the console does not have the viewer's line about Terre-02048.png")
    if any(level != "error" for level, _ in lines):
        raise CaseFailed("the missing image's line is in the console as %s, not error" % lines[0][0])
    return "the missing image's line is in the console as an error"


def reference_frame(reference, state, spin, scale, size):
    """The desktop's frame at `scale` in a window `size` pixels wide (the
    Reference class ties the size to the scale)."""
    path = os.path.join(reference.dir, "frame-sized.ppm")
    reference.process.stdin.write("%d %d %d %d %g %g %g %g %d %s\n" % (
        state["kind"], state["detail"], state["texture"], state["fill"], spin, state["view_x"], state["view_y"],
        scale, size, path))
    reference.process.stdin.flush()
    answer = reference.process.stdout.readline().strip()
    if answer != "ok":
        raise RuntimeError("terre_web_reference: %s" % (answer or "ended without an answer"))
    with open(path, "rb") as f:
        return decode_ppm(f.read()).copy()


# --- running them ---

def page_cases(run):
    """The cases that share one page, in order: the pacing on the held clock
    first, the keys and drags on the browser's own frames, Escape last."""
    chromium = run.engine_name == "chromium"
    run.broken = None
    def opened():
        open_page(run, "page/index.html")
        focused = run.engine.evaluate("document.activeElement ? document.activeElement.id : null")
        if focused != "canvas":
            raise CaseFailed("the page opens with the focus on %r, not the globe: keys would go elsewhere" % focused)
        return "the globe has the keyboard's focus"
    if not run.case("promises: page opens with the globe taking the keys", opened):
        return
    run.case("the page loads nothing from another site", lambda: own_site_only(run))

    def start_pacing():
        run.press(SPACE)
        run.state["kind"] = 1
        return nothing_without_frames(run)
    run.case("animation frames withheld (a hidden tab): nothing runs", start_pacing)
    run.case("spin pacing: 60 idle passes a second at 30, 60, 144 and 240 Hz", lambda: pacing(run))
    run.case("spin pacing: no catch up after a hidden tab or a stalled frame", lambda: no_catch_up(run))
    run.case("a stopped globe asks for no animation frame", lambda: stopped_costs_nothing(run))

    def keys_start():
        run.engine.evaluate("window.__terreClock.release()")
        stopped_outlines(run)
        return "spin stopped at %.1f degrees, outlines, texture off" % run.spin
    run.case("keys: the globe stopped, outlines", keys_start)
    run.case("a held '-' repeats, seen before it is released", lambda: held_minus(run))
    run.case("a key acts when it goes down, not when it is released", lambda: press_then_release(run))
    run.case("Ctrl or Meta with '-' or 'f' left to the browser", lambda: shortcuts_left(run))
    run.case("AltGr's characters (Ctrl and Alt) taken", lambda: altgr_taken(run))
    run.case("a click on the globe gives it the keyboard", lambda: focus_on_click(run))
    if chromium:
        run.case("a cancelled touch leaves the next drag working", lambda: cancelled_touch(run))
        run.case("a second finger does not take the drag over", lambda: second_finger(run))
        run.case("right- and middle-button drags turn nothing", lambda: other_buttons(run))
        run.case("a touch drag on the globe does not scroll the page", lambda: no_scroll(run))
    else:
        run.case("touch: cancelled, two fingers, no scroll", lambda: None, needs=("touch",))

    def ending():
        run.press(KEY_A, frame_expected=False)
        hold_clock(run)
        return ended_costs_nothing(run)
    run.case("an ended globe asks for no animation frame", ending)


# Each plant with the case that must fail against it, from a fresh page, and
# the words that its failure must hold.
def pressed_down_to_13(run):
    for _ in range(59):
        run.press(MINUS)
    run.state["detail"] = 13


def planted_runs():
    def keys(case):
        return lambda run: (stopped_outlines(run), case(run))

    def held(case):
        def go(run):
            run.press(SPACE)
            run.state["kind"] = 1
            hold_clock(run)
            return case(run)
        return go

    def after_held_minus(case):
        return lambda run: (stopped_outlines(run), held_minus(run), case(run))
    return [
        # Detail 13 by presses first, where one step shows clearly.
        ("keys-on-release", keys(lambda run: (pressed_down_to_13(run), press_then_release(run))),
         "from the desktop's"),
        ("no-repeat", keys(held_minus), "from the desktop's"),
        ("shortcuts-taken", keys(shortcuts_left), "took the browser's shortcut"),
        ("altgr-refused", after_held_minus(altgr_taken), "from the desktop's"),
        ("no-focus-on-click", keys(focus_on_click), "not the canvas"),
        ("cancel-unheard", keys(cancelled_touch), "from the desktop's"),
        ("second-finger-takes-over", keys(second_finger), "from the desktop's"),
        ("any-button-drags", keys(other_buttons), "from the desktop's"),
        ("drag-scrolls", keys(no_scroll), "scrolled the page"),
        ("passes-at-display-rate", held(pacing), "idle passes in 2 s"),
        ("catches-up", held(no_catch_up), "in the next second at 144 Hz"),
        ("stopped-asks-frames", held(stopped_costs_nothing), "animation frames asked for"),
        ("escape-keeps-drawing", held(ended_costs_nothing), "animation frames asked for"),
        ("runs-on-timers", lambda run: (run.press(SPACE), nothing_without_frames(run)),
         "without an animation frame"),
        ("loads-from-elsewhere", own_site_only, "loaded from elsewhere"),
    ]


def planted_cases(run):
    """The checks above against the faulty pages (Chromium, which can drive
    them all): each must fail, on what it checks."""
    for name, go, sign in planted_runs():
        label = "planted fault '%s': its case fails" % name
        sub = Run(run.args, run.reference, Collected(), run.engine_name)
        sub.engine = run.engine
        try:
            open_page(sub, plant(run.args.root, name, run.args.base) if name in PLANTS else name + "/index.html")
            go(sub)
        except CaseFailed as e:
            if sign in str(e):
                run.results.add(run.engine_name, label, "PASS", "it fails: %s" % e)
            else:
                run.results.add(run.engine_name, label, "FAIL", "it failed on something else: %s" % e)
            continue
        except Exception as e:
            run.results.add(run.engine_name, label, "FAIL", "%s: %s" % (type(e).__name__, e))
            continue
        run.results.add(run.engine_name, label, "FAIL", "against the faulty page it passed")
    label = "planted fault 'errors-as-log': its case fails"
    sub = Run(run.args, run.reference, Collected(), run.engine_name)
    sub.engine = run.engine
    try:
        errors_to_errors(sub, plant(run.args.root, "errors-as-log", source="missing"))
        run.results.add(run.engine_name, label, "FAIL", "against the faulty page it passed")
    except CaseFailed as e:
        run.results.add(run.engine_name, label, "PASS" if "not error" in str(e) else "FAIL", "it fails: %s" % e)
    except Exception as e:
        run.results.add(run.engine_name, label, "FAIL", "%s: %s" % (type(e).__name__, e))
    label = "planted fault 'image-not-the-hosts': its case fails"
    try:
        hosts_image(sub, plant(run.args.root, "image-not-the-hosts", source="other-image"))
        run.results.add(run.engine_name, label, "FAIL", "against the faulty page it passed")
    except CaseFailed as e:
        run.results.add(run.engine_name, label, "PASS" if "with the host's image" in str(e) else "FAIL",
                        "it fails: %s" % e)
    except Exception as e:
        run.results.add(run.engine_name, label, "FAIL", "%s: %s" % (type(e).__name__, e))
    # Without WebGL the faulty page starts the viewer, or says nothing.
    label = "planted fault 'no-webgl-silent': its case fails"
    try:
        run.plant_path = plant(run.args.root, "no-webgl-silent")
        without_webgl(run)
        run.results.add(run.engine_name, label, "FAIL", "against the faulty page it passed")
    except (CaseFailed, EngineError) as e:
        run.results.add(run.engine_name, label, "PASS", "it fails: %s" % e)
    finally:
        run.plant_path = None


def run_all(run):
    """Called by browser_cases.run_engine for each engine; prints the time
    that these cases took."""
    started = time.monotonic()
    try:
        run_cases(run)
    finally:
        print("TIME %-9s the promises' cases: %.0f s" % (run.engine_name, time.monotonic() - started), flush=True)


def run_cases(run):
    run.plant_path = None
    page_cases(run)
    run.broken = None
    run.case("without WebGL the page says so and names its version", lambda: without_webgl(run),
             needs=("script-first",))
    run.broken = None
    run.case("standard error in the console's errors", lambda: errors_to_errors(run), needs=("early-console",))
    run.broken = None
    run.case("another image beside the page is the one it shows", lambda: hosts_image(run))
    if run.engine_name == "chromium":
        run.broken = None
        run.case("a tab hidden for real (Page Visibility): nothing drawn, then the spin at its rate",
                 lambda: hidden_tab(run))
    if run.args.planted and run.engine_name == "chromium":
        planted_cases(run)

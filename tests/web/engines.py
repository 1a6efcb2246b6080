"""The three browser engines that Debian ships, each driven through its own
automation protocol, behind one small interface that the web page's cases
use (see browser_cases.py):

- Chromium, headless with SwiftShader's WebGL, through the DevTools protocol
  over a websocket: it alone emulates touch and a device pixel ratio.
- Firefox ESR, headless, through its built-in WebDriver BiDi agent over a
  websocket; WebGL only when DISPLAY names an X server (scripts/test-web's
  Xvfb), even headless.
- WebKitGTK's MiniBrowser, on the Xvfb (it has no headless mode), through
  WebKitWebDriver's classic WebDriver over HTTP.

Every engine runs with a fresh profile in a temporary folder, is started
here and ended by its process id, and its console is collected from the
moment the page starts loading.
"""

import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

import websocket

from pictures import decode_png


class EngineError(Exception):
    pass


# The browser's window for the cases that judge anything but the page's
# size, in CSS pixels: small, so that its globe is small (about 260 CSS
# pixels, as the desktop's window starts) and cheap to draw on the CPU. The
# screen cases (screen_cases.py) give the page the larger screens.
WINDOW = (307, 760)


def wait_for(what, condition, limit, interval=0.05):
    """Polls condition() until it returns something true, for at most limit
    seconds; fails saying what did not happen."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise EngineError("timed out after %g s waiting for %s" % (limit, what))
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_process(process):
    """Ends a process that this module started, and its group, by id."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(10)


def version_of(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=60).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return "?"


# A key as the page's cases send it: the character it produces (key), the
# physical key (code), the legacy keyCode, and whether Shift is held.
def key(key, code, key_code, shift=False, text=None):
    return {"key": key, "code": code, "keyCode": key_code, "shift": shift,
            "text": key if text is None and len(key) == 1 else (text or "")}


# WebDriver's code points for the keys that produce no character.
WEBDRIVER_KEYS = {"Enter": "\ue007", "Escape": "\ue00c", "Shift": "\ue008", "Tab": "\ue004"}


class Engine:
    """What each engine offers the cases."""

    name = "?"
    # Capabilities that only some engines have; a case needing one that is
    # missing is skipped with the reason given here.
    cannot = {}

    def __init__(self, work):
        self.work = work
        self.messages = []  # (level, text) from the console since the last open()
        self.lock = threading.Lock()

    def ratio(self):
        return float(self.evaluate("window.devicePixelRatio"))

    def canvas_box(self):
        """The canvas's place in the viewport, in CSS pixels."""
        box = self.evaluate(
            "(function(){var r=document.getElementById('canvas').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];})()")
        return [float(v) for v in box]

    def box_of(self, element_id):
        """An element's place in the viewport, in CSS pixels: left, top,
        width, height."""
        box = self.evaluate(
            "(function(){var r=document.getElementById(%s).getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];})()" % json.dumps(element_id))
        return [float(v) for v in box]

    def terre(self):
        return self.evaluate("window.terre ? {frames: window.terre.frames, ready: window.terre.ready,"
                             " ended: window.terre.ended, lost: window.terre.lost,"
                             " restored: window.terre.restored} : null")

    def text_of(self, element_id):
        return self.evaluate("(function(){var e=document.getElementById(%s);return e ? e.textContent : null;})()"
                             % json.dumps(element_id))

    def console(self):
        with self.lock:
            return list(self.messages)

    def note(self, level, text):
        with self.lock:
            self.messages.append((level, text))


class Chromium(Engine):
    name = "chromium"
    cannot = {}

    def __init__(self, work, unlimited=False):
        super().__init__(work)
        self.unlimited = unlimited
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
        args = ["chromium", "--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-extensions",
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--user-data-dir=" + self.profile, "--remote-debugging-port=0",
                "--window-size=%d,%d" % WINDOW, "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        if unlimited:
            # Frames as fast as the page draws them: no wait for a vertical
            # blank and no cap at the display's rate.
            args[1:1] = ["--disable-gpu-vsync", "--disable-frame-rate-limit"]
        self.stderr_path = os.path.join(self.profile, "stderr.txt")
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "w"),
                                        start_new_session=True)
        url = wait_for("Chromium's DevTools address", self._devtools_url, 60)
        self.socket = websocket.create_connection(url, timeout=60, suppress_origin=True)
        self.next_id = 0
        self.session = None
        self.throttled = False
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.target = target
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True}, session=False)[
            "sessionId"]
        for domain in ("Runtime", "Page", "Log"):
            self.call(domain + ".enable")

    def _devtools_url(self):
        if self.process.poll() is not None:
            raise EngineError("Chromium ended with status %s: %s" % (self.process.returncode, self._stderr()))
        for line in self._stderr().splitlines():
            if line.startswith("DevTools listening on "):
                return line.split(" ", 3)[3].strip()
        return None

    def _stderr(self):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def version(self):
        return version_of(["chromium", "--version"])

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise EngineError("%s: %s %s" % (method, reply["error"].get("message"), reply["error"].get("data", "")))
                return reply.get("result", {})
            self._event(reply)

    def _event(self, event):
        method = event.get("method")
        params = event.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
            self.note(params.get("type", "log"), text)
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            self.note("exception", details.get("exception", {}).get("description") or details.get("text", ""))
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            # Chromium's own notes about the page (network failures,
            # interventions); the console API's lines come above.
            if entry.get("source") != "console-api":
                self.note("browser-" + entry.get("level", "info"), entry.get("text", "") + " " + entry.get("url", ""))

    def open(self, url, ratio=1, touch=False, size=WINDOW, mobile=False, media=(), insets=None,
             throughput=None):
        """Opens url on a screen of `size` CSS pixels at `ratio` (a phone's,
        with its viewport meta honoured, when `mobile`), with touch, the
        media features given ([(name, value)]), the safe-area insets given
        (left, top, right, bottom) and the network held to `throughput`
        bytes a second, each reset when not given."""
        self.messages = []
        self.metrics = {"width": size[0], "height": size[1], "deviceScaleFactor": ratio, "mobile": mobile}
        self.call("Emulation.setDeviceMetricsOverride", self.metrics)
        self.call("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 1})
        self.call("Emulation.setEmulatedMedia", {"features": [{"name": n, "value": v} for n, v in media]})
        left, top, right, bottom = insets or (0, 0, 0, 0)
        self.call("Emulation.setSafeAreaInsetsOverride",
                  {"insets": {"left": left, "top": top, "right": right, "bottom": bottom}})
        if throughput or self.throttled:
            self.call("Network.enable")
            self.call("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "uploadThroughput": -1,
                "downloadThroughput": throughput or -1})
            # The slowed network as a first visit has it: past the page's
            # service worker, which an earlier visit may have installed, and
            # its cache.
            self.call("Network.setBypassServiceWorker", {"bypass": bool(throughput)})
            self.throttled = bool(throughput)
        self.call("Page.navigate", {"url": url})
        wait_for("the page to load", lambda: self.evaluate("document.readyState") == "complete", 60)

    def accessible_names(self, selector):
        """The name that the accessibility tree gives each element that
        `selector` matches, in the page's order, with its keyboard shortcut
        (aria-keyshortcuts as the tree has it): [(id, name, shortcut)]."""
        self.call("Accessibility.enable")
        root = self.call("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
        wanted = []
        for node in self.call("DOM.querySelectorAll", {"nodeId": root, "selector": selector})["nodeIds"]:
            described = self.call("DOM.describeNode", {"nodeId": node})["node"]
            attributes = described.get("attributes", [])
            element_id = dict(zip(attributes[::2], attributes[1::2])).get("id")
            wanted.append((described["backendNodeId"], element_id))
        tree = {n.get("backendDOMNodeId"): n for n in self.call("Accessibility.getFullAXTree")["nodes"]}
        found = []
        for backend, element_id in wanted:
            node = tree.get(backend, {})
            shortcut = [p["value"].get("value") for p in node.get("properties", []) if p["name"] == "keyshortcuts"]
            found.append((element_id, (node.get("name") or {}).get("value"), shortcut[0] if shortcut else None))
        return found

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise EngineError("script failed: %s" % result["exceptionDetails"].get("text"))
        return result.get("result", {}).get("value")

    def resize(self, size, landscape=None):
        """The screen becomes `size` CSS pixels, at the same ratio, without a
        reload: a window resized, or (`landscape` True or False) a phone
        turned."""
        self.metrics = dict(self.metrics, width=size[0], height=size[1])
        if landscape is not None:
            self.metrics["screenOrientation"] = {"type": "landscapePrimary" if landscape else "portraitPrimary",
                                                 "angle": 90 if landscape else 0}
        self.call("Emulation.setDeviceMetricsOverride", self.metrics)

    def press(self, k, times=1):
        for _ in range(times):
            self._press(k)

    def _press(self, k):
        base = {"key": k["key"], "code": k["code"], "windowsVirtualKeyCode": k["keyCode"],
                "nativeVirtualKeyCode": k["keyCode"], "modifiers": 8 if k["shift"] else 0}
        if k["shift"]:
            self.call("Input.dispatchKeyEvent", {"type": "rawKeyDown", "key": "Shift", "code": "ShiftLeft",
                                                 "windowsVirtualKeyCode": 16, "modifiers": 8})
        down = dict(base, type="keyDown")
        if k["text"]:
            down["text"] = down["unmodifiedText"] = k["text"]
        else:
            down["type"] = "rawKeyDown"
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", dict(base, type="keyUp"))
        if k["shift"]:
            self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": "Shift", "code": "ShiftLeft",
                                                 "windowsVirtualKeyCode": 16})

    def drag(self, points):
        x, y = points[0]
        self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        self.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y, "button": "left",
                                               "buttons": 1, "clickCount": 1})
        for x, y in points[1:]:
            self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y, "button": "left",
                                                   "buttons": 1})
        self.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x, "y": y, "button": "left",
                                               "buttons": 0, "clickCount": 1})

    def click(self, x, y, times=1):
        self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        for _ in range(times):
            self.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y, "button": "left",
                                                   "buttons": 1, "clickCount": 1})
            self.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x, "y": y, "button": "left",
                                                   "buttons": 0, "clickCount": 1})

    def tap(self, x, y, times=1):
        for _ in range(times):
            self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
            self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def touch_drag(self, points):
        x, y = points[0]
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        for x, y in points[1:]:
            self.call("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": [{"x": x, "y": y}]})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def screenshot(self):
        left, top, width, height = self.canvas_box()
        data = self.call("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": False,
            "clip": {"x": left, "y": top, "width": width, "height": height, "scale": 1}})["data"]
        return decode_png(base64.b64decode(data))

    def close(self):
        close_websocket_engine(self)


def close_websocket_engine(engine):
    """Closes the socket of an engine driven over a websocket (Chromium's
    DevTools, Firefox's BiDi), stops the browser and removes its profile."""
    try:
        engine.socket.close()
    except Exception:
        pass
    stop_process(engine.process)
    shutil.rmtree(engine.profile, ignore_errors=True)


class Firefox(Engine):
    name = "firefox"
    cannot = {
        "touch": "WebDriver BiDi's touch pointers need a touch screen that headless Firefox on X does not have",
        "layout": "WebDriver BiDi types a character with the US layout's code and keyCode; no other layout",
        "fullscreen": "headless Firefox does not go full screen on a click through WebDriver BiDi"
                      " (requestFullscreen is refused)",
        "key-activation": "Firefox here never has the window's focus (document.hasFocus() is false, headless"
                          " or not, on an Xvfb without a window manager): Tab moves the focus, but a focused"
                          " button takes no Enter or Space from WebDriver BiDi, and :focus matches nothing",
    }

    def __init__(self, work, unlimited=False):
        super().__init__(work)
        self.profile = tempfile.mkdtemp(prefix="firefox-", dir=work)
        prefs = {
            "browser.shell.checkDefaultBrowser": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.auto": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "browser.aboutwelcome.enabled": False,
            "network.captive-portal-service.enabled": False,
            "network.connectivity-service.enabled": False,
            "extensions.update.enabled": False,
            "browser.safebrowsing.update.enabled": False,
            "app.normandy.enabled": False,
            "browser.ping-centre.telemetry": False,
            "remote.prefs.recommended": True,
        }
        if unlimited:
            # 0: refresh driven as fast as the page draws, no display rate.
            prefs["layout.frame_rate"] = 0
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.port = free_port()
        self.stderr_path = os.path.join(self.profile, "stderr.txt")
        args = ["firefox-esr", "--headless", "--no-remote", "-profile", self.profile,
                "--remote-debugging-port", str(self.port), "--remote-allow-hosts", "localhost", "about:blank"]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "w"),
                                        start_new_session=True)
        self.socket = wait_for("Firefox's WebDriver BiDi agent", self._connect, 90, 0.2)
        self.next_id = 0
        self.call("session.new", {"capabilities": {}})
        self.call("session.subscribe", {"events": ["log.entryAdded"]})
        self.context = self.call("browsingContext.getTree", {})["contexts"][0]["context"]

    def _connect(self):
        if self.process.poll() is not None:
            raise EngineError("Firefox ended with status %s" % self.process.returncode)
        try:
            return websocket.create_connection("ws://127.0.0.1:%d/session" % self.port, timeout=60,
                                               suppress_origin=True)
        except (OSError, websocket.WebSocketException):
            return None

    def version(self):
        return version_of(["firefox-esr", "--version"])

    def call(self, method, params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if reply.get("type") == "error":
                    raise EngineError("%s: %s %s" % (method, reply.get("error"), reply.get("message")))
                return reply.get("result", {})
            if reply.get("method") == "log.entryAdded":
                p = reply["params"]
                level = p.get("level", "info")
                if p.get("type") == "javascript":
                    level = "exception"
                self.note(level, p.get("text", ""))

    def open(self, url, ratio=1, touch=False, size=WINDOW, **emulation):
        self.messages = []
        self.ratio_set = ratio
        self.resize(size)
        self.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def resize(self, size, landscape=None):
        self.call("browsingContext.setViewport", {"context": self.context, "viewport": {
            "width": size[0], "height": size[1]}, "devicePixelRatio": self.ratio_set})

    def accessible_names(self, selector):
        """[(id, name, shortcut)] as Chromium's, for buttons, from the
        accessibility tree through BiDi's accessibility locator: each button
        is asked for by the name expected of it (its text without its <kbd>),
        and the name counts as that when the tree finds that very element
        under it. The shortcut is not in BiDi's reach (None)."""
        labels = json.loads(self.evaluate(
            "JSON.stringify(Array.prototype.slice.call(document.querySelectorAll(%s)).map(function(e){"
            "var c=e.cloneNode(true);Array.prototype.slice.call(c.querySelectorAll('kbd')).forEach("
            "function(k){k.remove();});return [e.id, c.textContent.trim()];}))" % json.dumps(selector)))
        found = []
        for element_id, name in labels:
            nodes = self.call("browsingContext.locateNodes", {"context": self.context, "locator": {
                "type": "accessibility", "value": {"role": "button", "name": name}}})["nodes"]
            ids = [n.get("value", {}).get("attributes", {}).get("id") for n in nodes]
            found.append((element_id, name if element_id in ids else None, None))
        return found

    def evaluate(self, expression):
        result = self.call("script.evaluate", {"expression": expression, "target": {"context": self.context},
                                               "awaitPromise": False, "serializationOptions": {"maxObjectDepth": 2}})
        if result.get("type") == "exception":
            raise EngineError("script failed: %s" % result.get("exceptionDetails", {}).get("text"))
        return bidi_value(result["result"])

    def press(self, k, times=1):
        self.call("input.performActions", {"context": self.context, "actions": [
            {"type": "key", "id": "keyboard", "actions": webdriver_key_actions(k) * times}]})

    def click(self, x, y, times=1):
        self.call("input.performActions", {"context": self.context, "actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": webdriver_clicks(x, y, times)}]})

    def drag(self, points):
        moves = [{"type": "pointerMove", "x": int(points[0][0]), "y": int(points[0][1])},
                 {"type": "pointerDown", "button": 0}]
        moves += [{"type": "pointerMove", "x": int(x), "y": int(y), "duration": 0} for x, y in points[1:]]
        moves += [{"type": "pointerUp", "button": 0}]
        self.call("input.performActions", {"context": self.context, "actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]})

    def screenshot(self):
        left, top, width, height = self.canvas_box()
        data = self.call("browsingContext.captureScreenshot", {
            "context": self.context, "clip": {"type": "box", "x": left, "y": top, "width": width,
                                              "height": height}})["data"]
        return decode_png(base64.b64decode(data))

    def close(self):
        try:
            self.call("session.end", {})
        except Exception:
            pass
        close_websocket_engine(self)


def webdriver_key_actions(k):
    """A key's press as WebDriver's key actions, Shift about it if held."""
    value = WEBDRIVER_KEYS.get(k["key"], k["key"])
    actions = [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
    if k["shift"]:
        actions = ([{"type": "keyDown", "value": WEBDRIVER_KEYS["Shift"]}] + actions +
                   [{"type": "keyUp", "value": WEBDRIVER_KEYS["Shift"]}])
    return actions


def webdriver_clicks(x, y, times, **where):
    """Left-button clicks at (x, y) in the viewport as WebDriver's pointer
    actions."""
    actions = [dict({"type": "pointerMove", "x": int(round(x)), "y": int(round(y))}, **where)]
    return actions + [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}] * times


def bidi_value(value):
    """A WebDriver BiDi remote value as Python data."""
    kind = value.get("type")
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return value["value"]
    if kind == "number":
        v = value["value"]
        return float("nan") if v == "NaN" else v
    if kind == "array":
        return [bidi_value(v) for v in value.get("value", [])]
    if kind == "object":
        return {k: bidi_value(v) for k, v in value.get("value", [])}
    return value.get("value")


class WebKit(Engine):
    name = "webkit"
    cannot = {
        "ratio": "WebKitWebDriver cannot set the device pixel ratio (Chromium's DevTools protocol can)",
        "touch": "WebKitWebDriver on X has no touch pointer",
        "layout": "WebDriver classic types a character with the US layout's code and keyCode; no other layout",
        "unlimited": "MiniBrowser draws at the display's rate and has no switch to lift it",
        "early-console": "WebDriver classic cannot listen to the console: a hook installed once the page has"
                         " loaded sees the later messages, the page's own lines under the globe the earlier",
        "script-first": "WebDriver classic cannot run a script before the page's own, to take a part of WebGL"
                        " away (Chromium's DevTools and Firefox's BiDi can)",
    }

    def __init__(self, work, unlimited=False):
        super().__init__(work)
        self.profile = tempfile.mkdtemp(prefix="webkit-", dir=work)
        self.port = free_port()
        self.log_path = os.path.join(self.profile, "driver.txt")
        self.process = subprocess.Popen(["WebKitWebDriver", "--host=127.0.0.1", "--port=%d" % self.port],
                                        stdout=open(self.log_path, "w"), stderr=subprocess.STDOUT,
                                        start_new_session=True, cwd=self.profile)
        self.base = "http://127.0.0.1:%d" % self.port
        wait_for("WebKitWebDriver to answer", self._ready, 60, 0.2)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": minibrowser(), "args": ["--automation"]}}}}
        self.session = self.request("POST", "/session", caps)["sessionId"]

    def _ready(self):
        if self.process.poll() is not None:
            raise EngineError("WebKitWebDriver ended with status %s" % self.process.returncode)
        try:
            return self.request("GET", "/status", timeout=5).get("ready")
        except (OSError, EngineError):
            return None

    def version(self):
        return "WebKitGTK " + (version_of(["dpkg-query", "-W", "-f=${Version}", "webkit2gtk-driver"]))

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as reply:
                answer = json.loads(reply.read() or b"{}")
        except urllib.error.HTTPError as e:
            raise EngineError("%s %s: %s" % (method, path, e.read()[:300]))
        return answer.get("value", answer)

    def session_request(self, method, path, body=None):
        return self.request(method, "/session/%s%s" % (self.session, path), body)

    def open(self, url, ratio=1, touch=False, size=WINDOW, **emulation):
        self.messages = []
        self.resize(size)
        self.session_request("POST", "/url", {"url": url})
        # WebDriver classic has no console events, and MiniBrowser's view for
        # automation does not write the console to its output: the console's
        # functions and the window's errors are watched from here on.
        self.evaluate("""(function(){
            if (window.__terreConsole) return true;
            var seen = window.__terreConsole = [];
            ['log', 'info', 'warn', 'error', 'debug'].forEach(function(level) {
                var original = console[level];
                console[level] = function() {
                    seen.push([level, Array.prototype.join.call(arguments, ' ')]);
                    return original.apply(console, arguments);
                };
            });
            window.addEventListener('error', function(e) { seen.push(['exception', String(e.message)]); });
            window.addEventListener('unhandledrejection', function(e) {
                seen.push(['exception', String(e.reason)]); });
            return true; })()""")

    def resize(self, size, landscape=None):
        """The window resized so that its viewport is `size` CSS pixels, as
        near as the window's own frame and the X screen allow."""
        # Only when the size asked for changes: MiniBrowser's window cannot
        # be made narrower than about 450 pixels, so its viewport may never
        # be the size asked for, and asking again would change nothing.
        if getattr(self, "asked", None) == tuple(size):
            return
        self.asked = tuple(size)
        width, height = size
        for _ in range(2):
            self.session_request("POST", "/window/rect", {"width": width, "height": height})
            try:
                inner = self.evaluate("[window.innerWidth, window.innerHeight]")
            except EngineError:
                return
            if not inner or list(inner) == list(size):
                return
            width += size[0] - inner[0]
            height += size[1] - inner[1]

    def console(self):
        try:
            for level, text in self.evaluate("(window.__terreConsole || []).splice(0)") or []:
                self.note(level, text)
        except EngineError:
            pass
        return super().console()

    def accessible_names(self, selector):
        """[(id, name, shortcut)] as Chromium's, from WebDriver's computed
        label of each element; the shortcut is not in WebDriver's reach
        (None)."""
        found = []
        for element in self.session_request("POST", "/elements", {"using": "css selector", "value": selector}):
            handle = element["element-6066-11e4-a52e-4f735466cecf"]
            element_id = self.session_request("GET", "/element/%s/attribute/id" % handle)
            found.append((element_id, self.session_request("GET", "/element/%s/computedlabel" % handle), None))
        return found

    def evaluate(self, expression):
        return self.session_request("POST", "/execute/sync", {"script": "return " + expression + ";", "args": []})

    def press(self, k, times=1):
        self.session_request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard",
                                                                "actions": webdriver_key_actions(k) * times}]})
        self.session_request("DELETE", "/actions")

    def click(self, x, y, times=1):
        self.session_request("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": webdriver_clicks(x, y, times, origin="viewport")}]})
        self.session_request("DELETE", "/actions")

    def drag(self, points):
        moves = [{"type": "pointerMove", "x": int(points[0][0]), "y": int(points[0][1]), "origin": "viewport"},
                 {"type": "pointerDown", "button": 0}]
        moves += [{"type": "pointerMove", "x": int(x), "y": int(y), "origin": "viewport", "duration": 0}
                  for x, y in points[1:]]
        moves += [{"type": "pointerUp", "button": 0}]
        self.session_request("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]})
        self.session_request("DELETE", "/actions")

    def screenshot(self):
        # A screenshot of the canvas element alone comes back black: the
        # window's, cropped to the canvas.
        left, top, width, height = self.canvas_box()
        ratio = self.ratio()
        picture = decode_png(base64.b64decode(self.session_request("GET", "/screenshot")))
        x, y = int(round(left * ratio)), int(round(top * ratio))
        return picture[y:y + int(round(height * ratio)), x:x + int(round(width * ratio))]

    def close(self):
        try:
            self.request("DELETE", "/session/%s" % self.session, timeout=30)
        except Exception:
            pass
        stop_process(self.process)
        shutil.rmtree(self.profile, ignore_errors=True)


def minibrowser():
    for path in ("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                 "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/MiniBrowser",
                 "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser"):
        if os.path.exists(path):
            return path
    found = shutil.which("MiniBrowser")
    if found:
        return found
    raise EngineError("WebKitGTK's MiniBrowser is not installed")


ENGINES = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}

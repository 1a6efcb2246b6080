#!/usr/bin/env python3
"""The web page's figures for scripts/bench: the page as built and, as the
reference, an earlier release's page built in the same run, side by side in
headless Chromium and Firefox ESR.

    web_bench.py [--reference FOLDER] PAGE_FOLDER OUT_DIR [ROUNDS]

PAGE_FOLDER and FOLDER are zip folders of scripts/build-web. Both are served
from 127.0.0.1 by a server in this process (new/ and ref/), with a third,
floor/: a page made here that only clears its canvas every animation frame,
the browser's own cost of a WebGL page that draws 60 frames a second.
Writes OUT_DIR/web.txt, key=value lines that bench/report.py reads; PAGE is
new or ref, each figure a list of numbers separated by spaces:

  first_frame_ms_PAGE   the page opened ROUNDS times in the running Chromium
                        (the two pages in turn): milliseconds from the
                        navigation to its first frame (window.terre.ready)
  first_KIND_at_ms_PAGE  in those rounds, when terre.js, terre.wasm and the
                        image had arrived (KIND js, wasm, image) and when the
                        first frame was drawn (frame), in milliseconds from
                        the navigation's start as the page's clock has it
  own_ms_PAGE_DETAIL_FILL, draws_..., upload_bytes_..., gl_calls_...
                        for the textured mesh, DETAIL 72, 300 or 1000 (1.4.0's
                        page: 72 or 300), FILL filled
                        or outlined: for each animation frame that drew, the
                        milliseconds spent in the page's requestAnimationFrame
                        callback (a pass of its own, without the counting
                        below), and the WebGL draw calls, bytes handed to
                        bufferData, bufferSubData and tex(Sub)Image2D, and
                        WebGL calls of all kinds made in it
  frame_rate_PAGE_DETAIL_FILL   the frames drawn a second meanwhile, one
                        figure per round of the own-time pass
  frames_BROWSER_PAGE, cpu_BROWSER_PAGE   the textured mesh spinning (for
                        floor, its clearing): frames drawn a second over each
                        of three turns of 12 s, the pages in turn, and the
                        browser's clock ticks, all its processes together
                        (from /proc), as TICKS@SECONDS at each turn's bounds,
                        the turns separated by commas; BROWSER chromium
                        or firefox (Firefox draws WebGL on the X server's Mesa
                        as the desktop viewer does, so DISPLAY must name one)
  cpu_kinds_BROWSER_PAGE, cpu_kinds_screen_BROWSER_SCREEN
                        the median share of one core of each kind of the
                        browser's processes over those turns, KIND:PERCENT
  throttled_ms_VARIANT  the new page's first frame on a slow network (1.6
                        Mbit/s, 150 ms each way, through the DevTools
                        protocol): VARIANT as_built, early_image (the image
                        fetched as the page opens, and handed to the page's
                        fetch of it), streaming (the .wasm compiled as it
                        arrives, through Module.instantiateWasm) and
                        streaming_early_image (both)
  sw_first_visit_ms, sw_second_visit_ms, sw_second_visit_requests,
  sw_second_visit_paths
                        with a service worker in the new page (sw=yes): its
                        first frame on a first visit (the origin's storage
                        cleared) and on the next one in the same profile,
                        and how many requests of the second visits reached the
                        server (sw_second_visit_paths: which)
  frames_screen_BROWSER_SCREEN, cpu_screen_BROWSER_SCREEN, pixels_screen_BROWSER_SCREEN
                        the new page's textured mesh spinning on a phone
                        (390 x 844 CSS pixels at a ratio of 3), a tablet (820
                        x 1180 at 2) and a desktop window (1366 x 768),
                        SCREEN phone, tablet or desktop, in a browser held to
                        two cores: frames drawn a second over each of two
                        turns, the browser's clock ticks as above, and the
                        canvas's backing store (device pixels on a side)
  js_gzip_bytes_PAGE, wasm_gzip_bytes_PAGE, image_bytes, browser, firefox,
  clock_ticks_per_second, isolated (whether the own-time pass had the
  5-microsecond clock of a cross-origin isolated page)
"""

import argparse
import gzip
import http.server
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import engines  # noqa: E402
from engines import EngineError, wait_for  # noqa: E402
import serve  # noqa: E402

TURN_SECONDS = 12
SPIN_TURNS = 3
SPACE = engines.key(" ", "Space", 32)
KEY_F = engines.key("f", "KeyF", 70)
DEFAULT_DETAIL = 72
DETAILS = (72, 300, 1000)
# 1.4.0's page is measured where it can draw.
REFERENCE_DETAILS = (72, 300)
# A slow mobile network, as DevTools' presets have it: bytes a second each
# way and milliseconds of latency.
THROTTLE = {"offline": False, "latency": 150, "downloadThroughput": 1.6e6 / 8, "uploadThroughput": 750e3 / 8}
THROTTLED_ROUNDS = 3
# Rounds of the own-time pass, each page in turn; each takes up to 3 s a
# state.
OWN_TIME_ROUNDS = 2
SW_ROUNDS = 7
IMAGE = "Terre-02048.png"
# The screens of the page's size figures: CSS pixels, device pixel ratio, a
# phone's (touch and the viewport meta honoured).
SCREENS = [("phone", (390, 844), 3, True), ("tablet", (820, 1180), 2, True), ("desktop", (1366, 768), 1, False)]
SCREEN_TURNS = 2
# The cores that the browser is held to for them, as a CI machine has.
SCREEN_CORES = {0, 1}

# The browser's floor: a canvas of the page's size cleared every animation
# frame, counting its frames where the pages count theirs.
FLOOR_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>floor</title>
<style>body { margin: 0; padding: 16px; background: #202020; }
#canvas { display: block; width: 260px; height: 260px; }</style></head>
<body><canvas id="canvas" width="260" height="260"></canvas>
<script>
(function() {
  var gl = document.getElementById('canvas').getContext('webgl', {antialias: false});
  var view = {frames: 0, ready: false, ended: false};
  window.terre = view;
  function frame() {
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    view.frames++;
    view.ready = true;
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
</script></body></html>
"""

# The probe's own check: one animation frame that makes known WebGL calls,
# 4 draws (one of them instanced, through the extension) and 520 bytes of
# uploads in every form that the counting tells apart, and one more frame
# that draws nothing of the page's (no frame counted), which must not count.
CHECK_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>check</title></head>
<body><canvas id="canvas" width="16" height="16"></canvas>
<script>
(function() {
  var gl = document.getElementById('canvas').getContext('webgl');
  var view = {frames: 0, ready: false, ended: false};
  window.terre = view;
  requestAnimationFrame(function() {
    var buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(25), gl.STATIC_DRAW);  // 100
    gl.bufferData(gl.ARRAY_BUFFER, 64, gl.DYNAMIC_DRAW);                   // 64
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, new Uint8Array(20));              // 20
    var texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                  new Uint8Array(64));                                     // 64
    var picture = document.createElement('canvas');
    picture.width = picture.height = 8;
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, picture);  // 256
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 2, 2, gl.RGBA, gl.UNSIGNED_BYTE,
                     new Uint8Array(16));                                  // 16
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.drawArrays(gl.LINES, 0, 2);
    gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_SHORT, 0);
    var instanced = gl.getExtension('ANGLE_instanced_arrays');
    if (instanced) instanced.drawArraysInstancedANGLE(gl.TRIANGLES, 0, 3, 2);
    else gl.drawArrays(gl.POINTS, 0, 1);
    view.frames++;
    view.ready = true;
    requestAnimationFrame(function() {
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      requestAnimationFrame(function() { view.checked = true; });
    });
  });
})();
</script></body></html>
"""
CHECK_DRAWS = 4
CHECK_BYTES = 520

# Injected before any of the page's scripts (Page.addScriptToEvaluateOnNewDocument).
# Wraps requestAnimationFrame: for each callback in which the page drew a
# frame (window.terre.frames moved), its duration and, with COUNTING, the
# WebGL calls made in it. __terreBench.take() hands the frames over and
# starts afresh; __terreBench.first is when the first frame was drawn
# (milliseconds from the navigation's start, as the resources' timings).
PROBE = r"""
(function() {
  if (window.__terreBench) return;
  var counting = COUNTING;
  var bench = window.__terreBench = {frames: [], draws: 0, bytes: 0, calls: 0, counting: counting};
  bench.take = function() { var f = bench.frames; bench.frames = []; return f; };
  var now = performance.now.bind(performance);
  var raf = window.requestAnimationFrame;
  function drawn() { var t = window.terre; return t ? t.frames : -1; }
  window.requestAnimationFrame = function(callback) {
    return raf.call(window, function(time) {
      var before = drawn(), draws = bench.draws, bytes = bench.bytes, calls = bench.calls;
      var start = now();
      try {
        return callback(time);
      } finally {
        var spent = now() - start;
        if (bench.first === undefined && drawn() >= 1) bench.first = now();
        if (drawn() !== before)
          bench.frames.push([spent, bench.draws - draws, bench.bytes - bytes, bench.calls - calls]);
      }
    });
  };
  if (!counting) return;
  function size(view) { return view && typeof view.byteLength === 'number' ? view.byteLength : 0; }
  function picture(source) {
    if (!source) return 0;
    var w = source.videoWidth || source.naturalWidth || source.width || 0;
    var h = source.videoHeight || source.naturalHeight || source.height || 0;
    return 4 * w * h;
  }
  var uploads = {
    bufferData: function(a) { return typeof a[1] === 'number' ? a[1] : size(a[1]); },
    bufferSubData: function(a) { return size(a[2]); },
    texImage2D: function(a) { return a.length >= 9 ? size(a[8]) : picture(a[5]); },
    texSubImage2D: function(a) { return a.length >= 9 ? size(a[8]) : picture(a[6]); },
    compressedTexImage2D: function(a) { return size(a[6]); },
    compressedTexSubImage2D: function(a) { return size(a[7]); },
  };
  var draws = /^draw(Arrays|Elements|RangeElements)/;
  function wrap(target, name) {
    var original = target[name];
    var upload = uploads[name];
    var draw = draws.test(name);
    target[name] = function() {
      bench.calls++;
      if (draw) bench.draws++;
      if (upload) bench.bytes += upload(arguments);
      return original.apply(this, arguments);
    };
  }
  var wrapped = new WeakSet();
  function wrapAll(object, prototype) {
    Object.getOwnPropertyNames(prototype).forEach(function(name) {
      var d = Object.getOwnPropertyDescriptor(prototype, name);
      if (name !== 'constructor' && d && typeof d.value === 'function') wrap(object, name);
    });
  }
  [window.WebGLRenderingContext, window.WebGL2RenderingContext].forEach(function(type) {
    if (!type) return;
    var p = type.prototype;
    wrapAll(p, p);
    // The extensions' calls (instanced draws, vertex arrays) count too.
    var getExtension = p.getExtension;
    p.getExtension = function() {
      var extension = getExtension.apply(this, arguments);
      if (extension && typeof extension === 'object' && !wrapped.has(extension)) {
        wrapped.add(extension);
        wrapAll(extension, Object.getPrototypeOf(extension));
      }
      return extension;
    };
  });
})();
"""

# Injected for the throttled variants: the image fetched as the page's
# document starts, and handed to the page's own fetch of it when that comes.
EARLY_IMAGE = r"""
(function() {
  if (!/\/new\/(index\.html)?$/.test(location.pathname)) return;
  var early = fetch('IMAGE');
  var fetchNow = window.fetch;
  window.fetch = function(input) {
    var url = String(input && input.url ? input.url : input);
    if (early && url.slice(-'IMAGE'.length) === 'IMAGE') {
      var answer = early;
      early = null;
      window.__terreEarlyImage = true;
      return answer;
    }
    return fetchNow.apply(this, arguments);
  };
})();
""".replace("IMAGE", IMAGE)

# Injected for the throttled variants: the .wasm compiled as it arrives
# (WebAssembly.instantiateStreaming), in place of the page's own loading,
# which takes the whole file first to count its bytes.
STREAMING = r"""
(function() {
  if (!/\/new\/(index\.html)?$/.test(location.pathname)) return;
  var module = window.Module = {};
  function streaming(imports, receiveInstance) {
    window.__terreStreaming = true;
    WebAssembly.instantiateStreaming(fetch('terre.wasm', {credentials: 'same-origin'}), imports)
      .then(function(result) { receiveInstance(result.instance, result.module); });
    return {};
  }
  Object.defineProperty(module, 'instantiateWasm', {
    get: function() { return streaming; }, set: function() {}, enumerable: true, configurable: true});
})();
"""


class Server(http.server.ThreadingHTTPServer):
    """The pages on 127.0.0.1 at a free port: each folder under its own
    path, nothing cached, every request noted; `isolated` adds the headers
    that give a page the browser's fine clock (cross-origin isolation)."""

    daemon_threads = True

    def __init__(self, folders):
        self.folders = folders
        self.isolated = False
        self.requests = []
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), Handler)

    def note(self, path):
        with self.lock:
            self.requests.append(path)

    def requests_since(self, mark):
        with self.lock:
            return self.requests[mark:]

    def mark(self):
        with self.lock:
            return len(self.requests)


class Handler(serve.Handler):
    """The tests' handler (types, nothing cached, no log), for several
    folders under one address, noting each request."""

    def translate_path(self, path):
        path = path.split("?", 1)[0].split("#", 1)[0]
        parts = path.lstrip("/").split("/", 1)
        folder = self.server.folders.get(parts[0])
        if folder is None:
            return os.path.join(tempfile.gettempdir(), "terre-bench-nothing-here")
        self.directory = folder
        return super().translate_path("/" + (parts[1] if len(parts) > 1 else ""))

    def send_head(self):
        self.server.note(self.path)
        return super().send_head()

    def end_headers(self):
        if self.server.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()


def session_ticks(leader, by_kind=None):
    """User and system clock ticks of every process in `leader`'s session
    (the browser and the processes it started), those still running; with
    a dictionary `by_kind`, also each kind of process's (Chromium's
    --type=gpu-process, renderer, ...; Firefox's -contentproc ... tab, gpu,
    ...; "main" for the browser's own), added to it."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) != leader:
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                # Chromium rewrites its processes' titles: one string with
                # the arguments separated by spaces.
                arguments = f.read().decode(errors="replace").replace("\0", " ").split()
        except (OSError, IndexError, ValueError):
            continue
        # After the name: state, ppid, pgrp, session, ..., utime (14th of
        # the line), stime (15th).
        ticks = int(fields[11]) + int(fields[12])
        total += ticks
        if by_kind is not None:
            by_kind[process_kind(arguments)] = by_kind.get(process_kind(arguments), 0) + ticks
    return total


def process_kind(arguments):
    """What a browser's process is for, from its command line."""
    for argument in arguments:
        if argument.startswith("--type="):
            return argument[len("--type="):]
    if "-contentproc" in arguments:
        # Firefox's child processes end their command line with their kind.
        kinds = [a for a in arguments if a in ("tab", "gpu", "rdd", "socket", "utility", "forkserver")]
        return kinds[-1] if kinds else "child"
    return "main"


def gzip_size(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), compresslevel=9, mtime=0))


def drawn(browser):
    """The frames the open page has drawn, or 0 before it publishes them."""
    return (browser.terre() or {}).get("frames") or 0


def wait_frames(browser, count, what):
    """Waits until the open page has drawn `count` more frames."""
    start = drawn(browser)
    wait_for("%d frames %s" % (count, what), lambda: drawn(browser) >= start + count, 120, 0.02)


def open_page(browser, url, what):
    browser.open(url)
    wait_for("the first frame of " + what, lambda: (browser.terre() or {}).get("ready"), 60, 0.005)


def spin_turn(browser, mesh=True):
    """One turn spinning (for the pages, the textured mesh, from the page's
    start): the frames drawn a second, and the browser's clock ticks at the
    turn's bounds, as TICKS@SECONDS."""
    if mesh:
        browser.press(SPACE)
    # Whatever the switch or the page's start set going has settled.
    wait_frames(browser, 60, "after the start")
    bounds = []
    kinds = []
    for _ in range(2):
        if bounds:
            time.sleep(TURN_SECONDS)
        kinds.append({})
        bounds.append((time.monotonic(), session_ticks(browser.process.pid, kinds[-1]), browser.terre()["frames"]))
    (t0, ticks0, frames0), (t1, ticks1, frames1) = bounds
    # Each kind of process's share of a core over the turn.
    hz = os.sysconf("SC_CLK_TCK")
    shares = {kind: 100 * (ticks - kinds[0].get(kind, 0)) / hz / (t1 - t0) for kind, ticks in kinds[1].items()}
    return (frames1 - frames0) / (t1 - t0), "%d@%.3f %d@%.3f" % (ticks0, t0, ticks1, t1), shares


class Injected:
    """A script that Chromium runs in every new document until removed."""

    def __init__(self, browser, source):
        self.browser = browser
        self.source = source

    def __enter__(self):
        self.id = self.browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": self.source})["identifier"]
        return self

    def __exit__(self, *exc):
        self.browser.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": self.id})


def probe(counting):
    return PROBE.replace("COUNTING", "true" if counting else "false")


def check_probe(browser, url):
    """Fails unless the counting probe counts CHECK_PAGE's frame right."""
    with Injected(browser, probe(True)):
        browser.open(url)
        wait_for("the check page's frames", lambda: browser.evaluate("window.terre && window.terre.checked"), 30)
        frames = browser.evaluate("__terreBench.take()")
    if len(frames) != 1 or frames[0][1] != CHECK_DRAWS or frames[0][2] != CHECK_BYTES:
        raise EngineError("the WebGL counting is wrong: %s (frames of [ms, draws, bytes, calls]) where the check"
                          " page draws one frame of %d draws and %d bytes" % (frames, CHECK_DRAWS, CHECK_BYTES))


def frame_costs(browser, url, counting, details=DETAILS):
    """The textured mesh's frames at each detail, filled and outlined: for
    each state, a list of [ms, draws, bytes, calls] per frame drawn, and the
    frames drawn a second."""
    results = {}
    with Injected(browser, probe(counting)):
        open_page(browser, url, url)
        browser.press(SPACE)
        detail = DEFAULT_DETAIL
        for wanted in details:
            # Through the page's own key handler, all in one go: keys sent
            # through the browser's input are handled one a frame, which at
            # the old page's 100 ms a frame takes a minute.
            browser.evaluate("(function() { var target = document.activeElement || document.body;"
                             " for (var i = 0; i < %d; i++) target.dispatchEvent(new KeyboardEvent('keydown',"
                             " {key: '+', code: 'NumpadAdd', keyCode: 107, bubbles: true, cancelable: true}));"
                             " return true; })()" % (wanted - detail))
            detail = wanted
            for fill in ("filled", "outlined"):
                if fill == "outlined":
                    browser.press(KEY_F)
                # The new state's first frames (a new mesh uploaded, the
                # outlines' state set up) are not what it costs a frame.
                wait_frames(browser, 5, "in the new state")
                browser.evaluate("__terreBench.take().length")
                start, drawn_before = time.monotonic(), drawn(browser)
                # The counts are the same every frame; the times are not.
                frames = []
                enough, seconds = (30, 2) if counting else (150, 3)
                deadline = start + seconds
                while len(frames) < enough and (time.monotonic() < deadline or len(frames) < 10):
                    time.sleep(0.5)
                    frames += browser.evaluate("__terreBench.take()") or []
                rate = (drawn(browser) - drawn_before) / (time.monotonic() - start)
                results[(detail, fill)] = (frames, rate)
            browser.press(KEY_F)
    return results


# Where the first frame's time went: when the page's files had arrived and
# when it drew, in milliseconds from the navigation's start.
FIRST_FRAME_PARTS = r"""(function() {
  var parts = {};
  performance.getEntriesByType('resource').forEach(function(e) {
    var name = e.name.split('/').pop();
    if (name === 'terre.js' || name === 'terre.wasm' || name === 'IMAGE') parts[name] = e.responseEnd;
  });
  var bench = window.__terreBench;
  parts.frame = bench && bench.first !== undefined ? bench.first : null;
  return parts;
})()""".replace("IMAGE", IMAGE)


def timed_first_frame(browser, url):
    """Milliseconds from the navigation to `url` to its first frame, from a
    blank page in the running browser."""
    browser.call("Page.navigate", {"url": "about:blank"})
    wait_for("the blank page", lambda: browser.evaluate("location.href") == "about:blank", 30, 0.005)
    start = time.monotonic()
    browser.call("Page.navigate", {"url": url})
    wait_for("the first frame of " + url, lambda: browser.evaluate("window.terre ? window.terre.ready : false"),
             120, 0.002)
    return 1000 * (time.monotonic() - start)


def service_worker_visits(browser, server, base, url, rounds):
    """With the page's service worker: the first frame on a first visit
    (the origin's storage cleared first) and on a second one, answered
    from the worker's cache; and the paths of the requests that reached the
    server on the second visits. None when the page registers no worker."""
    first, second, served = [], [], []
    for _ in range(rounds):
        browser.call("Storage.clearDataForOrigin", {"origin": base, "storageTypes": "all"})
        first.append(timed_first_frame(browser, url))
        # The worker has taken over once it is active: it has cached the
        # page's files while installing.
        registered = browser.call("Runtime.evaluate", {
            "expression": "navigator.serviceWorker ? navigator.serviceWorker.getRegistration()"
                          ".then(function(r) { return !!r; }) : false",
            "awaitPromise": True, "returnByValue": True})["result"].get("value")
        if not registered:
            return None
        ready = browser.call("Runtime.evaluate", {
            "expression": "Promise.race([navigator.serviceWorker.ready.then(function() { return true; }),"
                          " new Promise(function(done) { setTimeout(function() { done(false); }, 60000); })])",
            "awaitPromise": True, "returnByValue": True})["result"].get("value")
        if not ready:
            raise EngineError("the page's service worker did not become active within 60 s")
        mark = server.mark()
        second.append(timed_first_frame(browser, url))
        served += server.requests_since(mark)
    return first, second, served


def screen_figures(name, engine, work, url, put):
    """The new page's textured mesh spinning at each screen's size, in a
    browser started on two cores (its processes inherit the mask)."""
    everywhere = os.sched_getaffinity(0)
    cores = SCREEN_CORES & everywhere or everywhere
    os.sched_setaffinity(0, cores)
    try:
        browser = engine(work)
    finally:
        os.sched_setaffinity(0, everywhere)
    try:
        for screen, size, ratio, phone in SCREENS:
            frames, samples, kinds = [], [], {}
            for _ in range(SCREEN_TURNS):
                browser.open(url, ratio=ratio, touch=phone, size=size, mobile=phone)
                wait_for("the first frame on the %s" % screen, lambda: (browser.terre() or {}).get("ready"), 60, 0.01)
                rate, bounds, shares = spin_turn(browser)
                frames.append(rate)
                samples.append(bounds)
                for kind, share in shares.items():
                    kinds.setdefault(kind, []).append(share)
            pixels = browser.evaluate("document.getElementById('canvas').width")
            put("frames_screen_%s_%s" % (name, screen), frames, 2)
            put("cpu_screen_%s_%s" % (name, screen), [",".join(samples)], 0)
            put("pixels_screen_%s_%s" % (name, screen), [pixels], 0)
            # Where the time goes: the median share of one core of each kind
            # of the browser's processes (SwiftShader draws in Chromium's GPU
            # process), the largest first.
            medians = sorted(((statistics.median(v), k) for k, v in kinds.items()), reverse=True)
            put("cpu_kinds_screen_%s_%s" % (name, screen), ["%s:%.1f" % (k, m) for m, k in medians], 0)
            print("%s on the %s (%d pixels a side): %.1f frames a second" % (
                name, screen, pixels, statistics.median(frames)), flush=True)
    finally:
        browser.close()


def main():
    parser = argparse.ArgumentParser(description="The web page's figures for scripts/bench")
    parser.add_argument("--reference", help="the reference page's folder, built in the same run")
    parser.add_argument("page")
    parser.add_argument("out")
    parser.add_argument("rounds", nargs="?", type=int, default=21)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="terre-web-bench-")
    floor = os.path.join(work, "floor")
    os.mkdir(floor)
    with open(os.path.join(floor, "index.html"), "w") as f:
        f.write(FLOOR_PAGE)
    with open(os.path.join(floor, "check.html"), "w") as f:
        f.write(CHECK_PAGE)
    folders = {"new": args.page, "floor": floor}
    if args.reference:
        folders["ref"] = args.reference
    pages = [p for p in ("ref", "new") if p in folders]
    server = Server(folders)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    url = {name: "%s/%s/index.html" % (base, name) for name in folders}
    figures = {}

    def put(key, values, digits=3):
        figures[key] = " ".join(("%.*f" % (digits, v)) if isinstance(v, float) else str(v) for v in values)

    browser = None
    try:
        browser = engines.Chromium(work)
        check_probe(browser, "%s/floor/check.html" % base)
        browser.call("Network.enable")
        # The first-frame figures are first visits: the new page's service
        # worker, if it has one, answers nothing until it is measured below.
        browser.call("Network.setBypassServiceWorker", {"bypass": True})
        browser.call("Network.setCacheDisabled", {"cacheDisabled": True})
        # Once each, so that the browser has started its processes and the
        # server's files are in the system's cache, as for the desktop
        # viewer's start-up figure.
        for page in pages:
            open_page(browser, url[page], page)
        first = {page: [] for page in pages}
        parts = {page: {} for page in pages}
        with Injected(browser, probe(False)):
            for _ in range(args.rounds):
                for page in pages:
                    first[page].append(timed_first_frame(browser, url[page]))
                    for name, at in (browser.evaluate(FIRST_FRAME_PARTS) or {}).items():
                        if at is not None:
                            parts[page].setdefault(name, []).append(at)
        for page in pages:
            put("first_frame_ms_" + page, first[page], 1)
            for name, key in (("terre.js", "js"), ("terre.wasm", "wasm"), (IMAGE, "image"), ("frame", "frame")):
                put("first_%s_at_ms_%s" % (key, page), parts[page].get(name, []), 1)
        print("first frame: %s" % {p: statistics.median(v) for p, v in first.items()}, flush=True)

        # What a frame costs the page: counted in one pass, timed in
        # others without the counting's wrappers and with the fine clock,
        # the pages in turn so that both see the same load of the machine.
        details = {"new": DETAILS, "ref": REFERENCE_DETAILS}
        costs = {page: frame_costs(browser, url[page], counting=True, details=details[page]) for page in pages}
        times = {page: {} for page in pages}
        server.isolated = True
        try:
            for _ in range(OWN_TIME_ROUNDS):
                for page in pages:
                    for state, (frames, rate) in frame_costs(browser, url[page], counting=False,
                                                             details=details[page]).items():
                        times[page].setdefault(state, ([], []))
                        times[page][state][0].extend(frames)
                        times[page][state][1].append(rate)
            figures["isolated"] = "yes" if browser.evaluate("self.crossOriginIsolated === true") else "no"
        finally:
            server.isolated = False
        for page in pages:
            for (detail, fill), (frames, rates) in times[page].items():
                put("own_ms_%s_%d_%s" % (page, detail, fill), [f[0] for f in frames], 3)
                put("frame_rate_%s_%d_%s" % (page, detail, fill), rates, 2)
            for (detail, fill), (frames, _) in costs[page].items():
                key = "%s_%d_%s" % (page, detail, fill)
                put("draws_" + key, [f[1] for f in frames], 0)
                put("upload_bytes_" + key, [f[2] for f in frames], 0)
                put("gl_calls_" + key, [f[3] for f in frames], 0)
            print("own time of %s: %s" % (page, {
                k: (statistics.median([f[0] for f in v[0]]) if v[0] else None) for k, v in times[page].items()}),
                flush=True)

        # The first frame on a slow network, with and without streaming
        # compilation and an early fetch of the image, in turn.
        browser.call("Network.emulateNetworkConditions", THROTTLE)
        variants = {"as_built": [], "early_image": [EARLY_IMAGE], "streaming": [STREAMING],
                    "streaming_early_image": [STREAMING, EARLY_IMAGE]}
        throttled = {name: [] for name in variants}
        try:
            for _ in range(THROTTLED_ROUNDS):
                for name, scripts in variants.items():
                    injected = [Injected(browser, s) for s in scripts]
                    for i in injected:
                        i.__enter__()
                    try:
                        throttled[name].append(timed_first_frame(browser, url["new"]))
                        if EARLY_IMAGE in scripts and not browser.evaluate("window.__terreEarlyImage === true"):
                            raise EngineError("the page did not fetch %s through fetch(): the image fetched"
                                              " at once was not the one it used" % IMAGE)
                        if STREAMING in scripts and not browser.evaluate("window.__terreStreaming === true"):
                            raise EngineError("the page did not take its program through Module.instantiateWasm:"
                                              " it was not compiled as it arrived")
                    finally:
                        for i in injected:
                            i.__exit__()
        finally:
            browser.call("Network.emulateNetworkConditions",
                         {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        for name, values in throttled.items():
            put("throttled_ms_" + name, values, 1)
        print("throttled: %s" % {p: statistics.median(v) for p, v in throttled.items()}, flush=True)

        # The service worker's cache against a first visit.
        browser.call("Network.setBypassServiceWorker", {"bypass": False})
        visits = service_worker_visits(browser, server, base, url["new"], min(args.rounds, SW_ROUNDS))
        if visits:
            figures["sw"] = "yes"
            put("sw_first_visit_ms", visits[0], 1)
            put("sw_second_visit_ms", visits[1], 1)
            figures["sw_second_visit_requests"] = str(len(visits[2]))
            figures["sw_second_visit_paths"] = " ".join(sorted(set(visits[2])))
        else:
            figures["sw"] = "no"
        figures["browser"] = browser.version()

        # Spinning, against the browser's floor, in Chromium and in Firefox:
        # one turn of each page in turn, three times, so that all see the
        # same load of the machine.
        for name, engine in (("chromium", engines.Chromium), ("firefox", engines.Firefox)):
            if browser is None:
                browser = engine(work)
            spinning = {page: ([], [], {}) for page in ["floor"] + pages}
            for _ in range(SPIN_TURNS):
                for page, (frames, samples, kinds) in spinning.items():
                    open_page(browser, url[page], page + " in " + name)
                    rate, bounds, shares = spin_turn(browser, mesh=page != "floor")
                    frames.append(rate)
                    samples.append(bounds)
                    for kind, share in shares.items():
                        kinds.setdefault(kind, []).append(share)
            for page, (frames, samples, kinds) in spinning.items():
                put("frames_%s_%s" % (name, page), frames, 2)
                figures["cpu_%s_%s" % (name, page)] = ",".join(samples)
                # The median share of each kind of process, the largest first.
                medians = sorted(((statistics.median(v), k) for k, v in kinds.items()), reverse=True)
                figures["cpu_kinds_%s_%s" % (name, page)] = " ".join("%s:%.1f" % (k, m) for m, k in medians)
                print("%s %s: %.1f frames a second" % (name, page, statistics.median(frames)), flush=True)
            if name == "firefox":
                figures["firefox"] = browser.version()
            browser.close()
            browser = None
            screen_figures(name, engine, work, url["new"], put)
    finally:
        if browser:
            browser.close()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    figures["clock_ticks_per_second"] = str(os.sysconf("SC_CLK_TCK"))
    for page in pages:
        figures["js_gzip_bytes_" + page] = str(gzip_size(os.path.join(folders[page], "terre.js")))
        figures["wasm_gzip_bytes_" + page] = str(gzip_size(os.path.join(folders[page], "terre.wasm")))
    figures["image_bytes"] = str(os.path.getsize(os.path.join(args.page, IMAGE)))
    with open(os.path.join(args.out, "web.txt"), "w") as f:
        for key, value in figures.items():
            f.write("%s=%s\n" % (key, value))


if __name__ == "__main__":
    main()

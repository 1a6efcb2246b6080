#!/usr/bin/env python3
"""The memory that a detail costs, for scripts/bench: the web page in
headless Chromium beside the desktop viewer, in the same run.

    memory_bench.py PAGE_FOLDER TERRE OUT_DIR

PAGE_FOLDER is a zip folder of scripts/build-web, served from 127.0.0.1 by
this process; TERRE the desktop viewer, run in its own folder (where its
image is) on the X display that DISPLAY names. For each sphere (library,
mesh), each in a fresh browser and a fresh viewer, with the spin off: detail
72, 300 and 1000, each filled and then outlined, then back to 72 filled; for
the mesh, a second climb to 1000 outlined and back. The page gets its keys
through its own key handler, all at once; the viewer through xdotool. Each
figure is taken once the frame is drawn and the resident memory has
settled. Writes OUT_DIR/memory.txt, key=value lines that bench/report.py
reads, each STATE being SPHERE_DETAIL_FILL (SPHERE library or mesh, FILL
filled or outlined), or SPHERE_back for 72 filled after the climb, or
mesh_again_1000 and mesh_again_back for the second climb:

  desktop_rss_kib_STATE   the viewer's resident memory (VmRSS)
  page_rss_kib_STATE      the browser's, all its processes together
  page_wasm_bytes_STATE   the page's WebAssembly memory (its high-water mark:
                          it never shrinks)
  page_buffer_bytes_STATE the bytes in the page's live WebGL buffers
                          (window.terre.bufferBytes)
"""

import functools
import hashlib
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import engines  # noqa: E402
from engines import EngineError, wait_for  # noqa: E402
import serve  # noqa: E402

DETAILS = (72, 300, 1000)
DEFAULT_DETAIL = 72
KEYS = {"+": ("NumpadAdd", 107, "plus"), "-": ("NumpadSubtract", 109, "minus"), "f": ("KeyF", 70, "f"),
        "a": ("KeyA", 65, "a"), " ": ("Space", 32, "space")}


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except (OSError, ValueError):
            pass
    return total


def session_pids(leader):
    """The processes of `leader`'s session: the browser and all it started."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == leader:  # the session id
            pids.append(int(entry))
    return pids


def settled(read, what):
    """`read()` once two readings a quarter of a second apart are within a
    mebibyte or half a percent of each other."""
    last = [read()]

    def steady():
        now = read()
        same = abs(now - last[0]) <= max(1024, last[0] / 200)
        last[0] = now
        return same
    wait_for("the resident memory of %s to settle" % what, steady, 60, 0.25)
    return last[0]


class Page:
    def __init__(self, work, url):
        self.browser = engines.Chromium(work)
        self.browser.open(url)
        wait_for("the page's first frame", lambda: (self.browser.terre() or {}).get("ready"), 60)
        self.leader = self.browser.process.pid

    def keys(self, k, times=1):
        code, key_code, _ = KEYS[k]
        before = self.browser.terre()["frames"]
        self.browser.evaluate(
            "(function() { var target = document.activeElement || document.body;"
            " for (var i = 0; i < %d; i++) target.dispatchEvent(new KeyboardEvent('keydown',"
            " {key: %r, code: %r, keyCode: %d, bubbles: true, cancelable: true}));"
            " return true; })()" % (times, k, code, key_code))
        if k != "a":
            wait_for("the page's frame after %r" % k, lambda: self.browser.terre()["frames"] > before, 300, 0.05)

    def figures(self):
        rss = settled(lambda: rss_kib(session_pids(self.leader)), "the browser")
        buffers, wasm = self.browser.evaluate("[window.terre.bufferBytes, window.terre.memoryBytes]")
        return {"page_rss_kib": rss, "page_wasm_bytes": int(wasm), "page_buffer_bytes": int(buffers)}

    def close(self):
        self.browser.close()


class Desktop:
    def __init__(self, terre):
        self.process = subprocess.Popen([terre], cwd=os.path.dirname(terre), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.window = wait_for("the viewer's window", self._window, 60, 0.1)
        self.picture = self._hash()

    def _window(self):
        if self.process.poll() is not None:
            raise EngineError("the viewer ended with status %s" % self.process.returncode)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name",
                                "La terre"], capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def _hash(self):
        shot = subprocess.run(["import", "-window", self.window, "rgb:-"], capture_output=True).stdout
        return hashlib.md5(shot).hexdigest()

    def keys(self, k, times=1):
        _, _, name = KEYS[k]
        before = self.picture
        subprocess.run(["xdotool", "key", "--window", self.window, "--delay", "0", "--repeat", str(times), name],
                       check=True, stderr=subprocess.DEVNULL)
        if k == "a":
            return
        # The picture changes with every key that counts here, and holds
        # once the last has been drawn.
        state = {"last": before, "seen": 0}

        def drawn():
            now = self._hash()
            state["seen"] = state["seen"] + 1 if now == state["last"] and now != before else 0
            state["last"] = now
            return state["seen"] >= 3
        wait_for("the viewer's frame after %d of %r" % (times, k), drawn, 300, 0.2)
        self.picture = state["last"]

    def figures(self):
        return {"desktop_rss_kib": settled(lambda: rss_kib([self.process.pid]), "the viewer")}

    def close(self):
        self.process.terminate()
        self.process.wait()


def climb(viewer, figures, sphere):
    """The spin off (and the mesh), then each detail filled and outlined,
    then back to detail 72 filled."""
    viewer.keys("a")
    if sphere == "mesh":
        viewer.keys(" ")
    detail = DEFAULT_DETAIL
    for wanted in DETAILS:
        if wanted != detail:
            viewer.keys("+", wanted - detail)
            detail = wanted
        figures["%s_%d_filled" % (sphere, detail)] = viewer.figures()
        viewer.keys("f")
        figures["%s_%d_outlined" % (sphere, detail)] = viewer.figures()
        viewer.keys("f")
    viewer.keys("-", detail - DEFAULT_DETAIL)
    figures["%s_back" % sphere] = viewer.figures()
    if sphere == "mesh":
        viewer.keys("f")
        viewer.keys("+", DETAILS[-1] - DEFAULT_DETAIL)
        figures["mesh_again_%d" % DETAILS[-1]] = viewer.figures()
        viewer.keys("-", DETAILS[-1] - DEFAULT_DETAIL)
        viewer.keys("f")
        figures["mesh_again_back"] = viewer.figures()


def main():
    page_folder, terre, out = sys.argv[1:4]
    handler = functools.partial(serve.Handler, directory=page_folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/index.html" % server.server_address[1]
    work = tempfile.mkdtemp(prefix="terre-memory-bench-")
    figures = {}
    try:
        for sphere in ("library", "mesh"):
            for make in (lambda: Desktop(os.path.abspath(terre)), lambda: Page(work, url)):
                viewer = make()
                try:
                    states = {}
                    climb(viewer, states, sphere)
                    for state, values in states.items():
                        for key, value in values.items():
                            figures["%s_%s" % (key, state)] = value
                finally:
                    viewer.close()
                print("%s: %s" % (sphere, type(viewer).__name__), flush=True)
    finally:
        server.shutdown()
    with open(os.path.join(out, "memory.txt"), "w") as f:
        for key, value in figures.items():
            f.write("%s=%s\n" % (key, value))


if __name__ == "__main__":
    main()

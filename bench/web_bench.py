#!/usr/bin/env python3
"""The web page's figures for scripts/bench, in headless Chromium and, for
the spin, in Firefox ESR too.

    web_bench.py PAGE_FOLDER OUT_DIR [ROUNDS]

Serves PAGE_FOLDER (the zip's folder) from 127.0.0.1 and writes OUT_DIR/web.txt,
key=value lines that bench/report.py reads:
  first_frame_ms     the page opened ROUNDS times in the running browser:
                     milliseconds from the navigation to the first frame
                     drawn (window.terre.ready), one figure each
  frames             the textured mesh spinning: frames drawn a second over
                     each of three windows of 12 s (one turn)
  cpu                the browser's clock ticks, all its processes together
                     (from /proc), and the time, as TICKS@SECONDS at the
                     bounds of those windows
  frames_firefox, cpu_firefox   the same in Firefox ESR, whose WebGL runs on
                     the X server's Mesa as the desktop viewer does (DISPLAY
                     must name an X server)
  clock_ticks_per_second, js_gzip_bytes, wasm_gzip_bytes, image_bytes,
  browser
"""

import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import engines  # noqa: E402
from engines import wait_for  # noqa: E402

TURN_SECONDS = 12


def session_ticks(leader):
    """User and system clock ticks of every process in `leader`'s session
    (the browser and the processes it started), those still running."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the name: state, ppid, pgrp, session, ..., utime (14th of
        # the line), stime (15th).
        if int(fields[3]) == leader:
            total += int(fields[11]) + int(fields[12])
    return total


def gzip_size(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), compresslevel=9, mtime=0))


def spin(browser):
    """The textured mesh spinning: frames drawn a second over three turns,
    and the browser's clock ticks at their bounds, as TICKS@SECONDS."""
    browser.press(engines.key(" ", "Space", 32))
    time.sleep(1)
    samples = []
    frames = []
    last = None
    for _ in range(4):
        now = time.monotonic()
        ticks = session_ticks(browser.process.pid)
        count = browser.terre()["frames"]
        samples.append("%d@%.3f" % (ticks, now))
        if last:
            frames.append((count - last[0]) / (now - last[1]))
        last = (count, now)
        if len(samples) < 4:
            time.sleep(TURN_SECONDS)
    return frames, samples


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: web_bench.py PAGE_FOLDER OUT_DIR [ROUNDS]")
    folder, out = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) == 4 else 21
    work = tempfile.mkdtemp(prefix="terre-web-bench-")
    server = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(engines.__file__), "serve.py"), folder],
                              stdout=subprocess.PIPE, text=True, start_new_session=True)
    browser = None
    try:
        port = int(server.stdout.readline())
        url = "http://127.0.0.1:%d/index.html" % port
        browser = engines.Chromium(work)
        # Once, so that the browser has started its processes and the
        # server's files are in the system's cache, as for the desktop
        # viewer's start-up figure.
        browser.open(url)
        wait_for("the first frame", lambda: (browser.terre() or {}).get("ready"), 60, 0.005)
        first = []
        for _ in range(rounds):
            browser.call("Page.navigate", {"url": "about:blank"})
            wait_for("the blank page", lambda: browser.evaluate("location.href") == "about:blank", 30, 0.005)
            start = time.monotonic()
            browser.call("Page.navigate", {"url": url})
            wait_for("the first frame", lambda: (browser.evaluate("window.terre ? window.terre.ready : false")),
                     60, 0.002)
            first.append(1000 * (time.monotonic() - start))
        # The textured mesh spinning, as the desktop's CPU figure measures it.
        spinning = {"chromium": spin(browser)}
        version = browser.version()
        browser.close()
        browser = None
        # Firefox's WebGL runs on the X server's Mesa (llvmpipe here), as the
        # desktop viewer does; Chromium's on its own SwiftShader.
        browser = engines.Firefox(work)
        browser.open(url)
        wait_for("the first frame in Firefox", lambda: (browser.terre() or {}).get("ready"), 60, 0.01)
        spinning["firefox"] = spin(browser)
        firefox_version = browser.version()
    finally:
        if browser:
            browser.close()
        engines.stop_process(server)
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(out, "web.txt"), "w") as f:
        f.write("browser=%s\n" % version)
        f.write("first_frame_ms=%s\n" % " ".join("%.1f" % v for v in first))
        f.write("firefox=%s\n" % firefox_version)
        for name, (frames, samples) in spinning.items():
            suffix = "" if name == "chromium" else "_" + name
            f.write("frames%s=%s\n" % (suffix, " ".join("%.2f" % v for v in frames)))
            f.write("cpu%s=%s\n" % (suffix, " ".join(samples)))
        f.write("clock_ticks_per_second=%d\n" % os.sysconf("SC_CLK_TCK"))
        f.write("js_gzip_bytes=%d\n" % gzip_size(os.path.join(folder, "terre.js")))
        f.write("wasm_gzip_bytes=%d\n" % gzip_size(os.path.join(folder, "terre.wasm")))
        f.write("image_bytes=%d\n" % os.path.getsize(os.path.join(folder, "Terre-02048.png")))
    print("first frame: median %.1f ms; frames a second %s" % (statistics.median(first), spinning))


if __name__ == "__main__":
    main()

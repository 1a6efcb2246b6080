#!/usr/bin/env python3
"""The viewer starts as the only client of an X server, again and again.

    only_client.py VIEWER EARTH_IMAGE [STARTS]

An X server started without -noreset resets whenever its last client leaves,
and drops the connections that arrive meanwhile. A kiosk that starts Xvfb or
Xorg and then the viewer, or `xvfb-run terre`, gives the viewer a server with
no other client: any connection that the viewer closed before GLUT's own was
made would reset the server under it, and the viewer would end with GLUT's
"failed to open display".

Each start gets a fresh Xvfb, started as such a kiosk starts it: with its
reset on, and ready once it names its display. The viewer starts in a
directory holding the Earth image, with no option. Nothing else connects to
the server while the viewer starts: its window is seen in the server's
framebuffer, which Xvfb keeps in a file (-fbdir), and the viewer is then ended
with SIGTERM. Every start must show its window: a viewer that ends first, or
shows nothing in time, fails the test with its exit status and standard
error, and the count of starts that failed.

Exits 0 when every start showed its window, 1 otherwise, and 77 (a skip)
when Xvfb is not installed, unless every test is required
(TERRE_REQUIRE_ALL_TESTS=1, as scripts/test sets it): then 1.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

WINDOW = (50, 50, 260, 260)  # x, y, width, height at 100 %, without a window manager
# The lit globe covers about 34,000 of the window's pixels; a window that has
# not drawn yet, or no window, leaves the black root of `Xvfb -br`.
LIT_PIXELS = 5000


def time_scale():
    """TERRE_E2E_TIME_SCALE, as the end-to-end tests take it: slower machines wait longer."""
    text = os.environ.get("TERRE_E2E_TIME_SCALE", "")
    return max(1.0, float(text)) if text else 1.0


def lit_pixels(framebuffer):
    """Counts the pixels of the viewer's window area that are not black in an
    XWD file as Xvfb -fbdir keeps it; 0 while the file cannot be read."""
    try:
        with open(framebuffer, "rb") as f:
            data = f.read()
    except OSError:
        return 0
    if len(data) < 100:
        return 0
    # The XWD header: 25 big-endian 32-bit fields, then the window's name.
    fields = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line, ncolours = fields[0], fields[11], fields[12], fields[19]
    width, height = fields[4], fields[5]
    if bits_per_pixel != 32:
        raise SystemExit(f"Xvfb's framebuffer has {bits_per_pixel} bits per pixel; this test reads 32")
    start = header_size + 12 * ncolours
    x0, y0, w, h = WINDOW
    lit = 0
    for y in range(y0, min(y0 + h, height)):
        row = data[start + y * bytes_per_line + 4 * x0 : start + y * bytes_per_line + 4 * min(x0 + w, width)]
        # Each pixel as one 32-bit word; only its colour bits matter.
        lit += sum(1 for (word,) in struct.iter_unpack("<I", row) if word & 0xFFFFFF)
    return lit


def start_xvfb(workdir):
    """A fresh Xvfb on a free display, its reset on; returns (process, display, framebuffer)."""
    fbdir = tempfile.mkdtemp(dir=workdir)
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-br",
         "-fbdir", fbdir],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        number = ready.readline().strip()  # written once the server takes connections
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise SystemExit("Xvfb did not start: it named no display")
    return xvfb, ":" + number, os.path.join(fbdir, "Xvfb_screen0")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=30 * time_scale())
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def one_start(viewer, viewer_dir, workdir, limit):
    """Starts Xvfb and the viewer; None when the window showed, else why not."""
    xvfb, display, framebuffer = start_xvfb(workdir)
    env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1")
    errors = os.path.join(workdir, "stderr.txt")
    try:
        with open(errors, "wb") as err:
            process = subprocess.Popen([viewer], cwd=viewer_dir, env=env, stdout=subprocess.DEVNULL, stderr=err)
        try:
            deadline = time.monotonic() + limit
            while True:
                if lit_pixels(framebuffer) >= LIT_PIXELS:
                    return None
                status = process.poll()
                if status is not None:
                    with open(errors, errors="replace") as err:
                        text = err.read().strip()
                    return f"the viewer ended with status {status} before showing its window; standard error: {text!r}"
                if time.monotonic() > deadline:
                    return f"no window was drawn at (50, 50) within {limit:.0f} s"
                time.sleep(0.05)  # between two looks at the framebuffer
        finally:
            stop(process)
    finally:
        stop(xvfb)
        shutil.rmtree(os.path.dirname(framebuffer), ignore_errors=True)


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    viewer, image = os.path.abspath(sys.argv[1]), sys.argv[2]
    starts = int(sys.argv[3]) if len(sys.argv) == 4 else 40
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed (Debian package xvfb): nothing to start the viewer on")
        return 1 if os.environ.get("TERRE_REQUIRE_ALL_TESTS") == "1" else 77
    limit = 60 * time_scale()
    failures = []
    with tempfile.TemporaryDirectory(prefix="terre-only-client.") as workdir:
        viewer_dir = os.path.join(workdir, "viewer")
        os.mkdir(viewer_dir)
        shutil.copy(image, os.path.join(viewer_dir, "Terre-02048.png"))
        for n in range(1, starts + 1):
            problem = one_start(viewer, viewer_dir, workdir, limit)
            if problem is not None:
                failures.append(n)
                print(f"start {n}: {problem}")
    print(f"{starts - len(failures)} of {starts} starts showed the window; {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    sys.exit(main())

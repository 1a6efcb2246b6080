#!/usr/bin/env python3
"""The viewer starts as the only client of an X server, and never leaves it empty.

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

Whether such a start fails depends on timing: a viewer that closes a
connection before opening GLUT's is refused only when GLUT's arrives while the
server is resetting, a few starts in a hundred. The sign of the fault does not
depend on timing: the server has no client for a moment. Each server keeps
its audit trail (-audit 4), a line on standard error for every client that
connects and every one that leaves, with the client's process id; the trail
of a start, up to the moment the window has shown, must never fall back to no
client of the viewer's after its first connection. A start whose trail does
fails the test, naming the start and quoting the trail, whether or not its
window showed.

Exits 0 when every start showed its window, 1 otherwise, and 77 (a skip)
when Xvfb is not installed, unless every test is required
(TERRE_REQUIRE_ALL_TESTS=1, as scripts/test sets it): then 1.
"""

import os
import re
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


# Xvfb's audit lines, as in "AUDIT: <date>: <server pid>: client 2 connected
# from local host ( uid=0 gid=0 pid=4711 )" and "...: client 2 disconnected".
CONNECTED = re.compile(r"client (\d+) connected from .*\bpid=(\d+)")
DISCONNECTED = re.compile(r"client (\d+) disconnected")


def empty_server_moment(trail, viewer_pid):
    """Reads an audit trail: the index of the first line after which the server
    had no client, once the viewer had connected; None when it never had none.
    The viewer is the only client there is, but only its own connections are
    counted, so that a stray client could not hide the moment."""
    open_clients = set()
    seen_viewer = False
    for index, line in enumerate(trail):
        connected = CONNECTED.search(line)
        if connected and int(connected.group(2)) == viewer_pid:
            open_clients.add(connected.group(1))
            seen_viewer = True
            continue
        disconnected = DISCONNECTED.search(line)
        if disconnected and disconnected.group(1) in open_clients:
            open_clients.discard(disconnected.group(1))
            if not open_clients:
                return index
    if not seen_viewer:
        raise ValueError("no connection of the viewer's")
    return None


def start_xvfb(workdir):
    """A fresh Xvfb on a free display, its reset on, its audit trail in a file;
    returns (process, display, framebuffer, trail file)."""
    fbdir = tempfile.mkdtemp(dir=workdir)
    trail = os.path.join(fbdir, "audit.txt")
    read_end, write_end = os.pipe()
    with open(trail, "wb") as audit:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-br",
             "-fbdir", fbdir, "-audit", "4"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=audit)
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        number = ready.readline().strip()  # written once the server takes connections
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise SystemExit("Xvfb did not start: it named no display")
    return xvfb, ":" + number, os.path.join(fbdir, "Xvfb_screen0"), trail


def audit_problem(trail_file, viewer_pid):
    """None when the trail shows the server never without a client of the
    viewer's from its first connection on; else what it shows, quoted."""
    with open(trail_file, errors="replace") as f:
        trail = [line.rstrip("\n") for line in f if "client" in line]
    quoted = "\n".join("    " + line for line in trail)
    try:
        moment = empty_server_moment(trail, viewer_pid)
    except ValueError:
        return f"the server's audit trail names no connection of the viewer (pid {viewer_pid}):\n{quoted}"
    if moment is None:
        return None
    return (f"the server was left without a client after line {moment + 1} of its audit trail, "
            f"so it reset while the viewer was starting:\n{quoted}")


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
    xvfb, display, framebuffer, trail = start_xvfb(workdir)
    env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1")
    errors = os.path.join(workdir, "stderr.txt")
    try:
        with open(errors, "wb") as err:
            process = subprocess.Popen([viewer], cwd=viewer_dir, env=env, stdout=subprocess.DEVNULL, stderr=err)
        try:
            deadline = time.monotonic() + limit
            while True:
                if lit_pixels(framebuffer) >= LIT_PIXELS:
                    # The window shows; the trail up to now tells whether the
                    # start relied on timing to get there.
                    return audit_problem(trail, process.pid)
                status = process.poll()
                if status is not None:
                    with open(errors, errors="replace") as err:
                        text = err.read().strip()
                    why = audit_problem(trail, process.pid)
                    return (f"the viewer ended with status {status} before showing its window; "
                            f"standard error: {text!r}" + (f"; {why}" if why else ""))
                if time.monotonic() > deadline:
                    why = audit_problem(trail, process.pid)
                    return f"no window was drawn at (50, 50) within {limit:.0f} s" + (f"; {why}" if why else "")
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
    starts = int(sys.argv[3]) if len(sys.argv) == 4 else 3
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
    print(f"{starts - len(failures)} of {starts} starts showed the window and kept a client on the server; "
          f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    sys.exit(main())

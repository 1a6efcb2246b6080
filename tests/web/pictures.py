"""Pictures for the web page's tests: decoding the browsers' screenshots,
the desktop viewer's frames for the same states (terre_web_reference), and
how far two frames are apart."""

import os
import subprocess
import tempfile

import numpy


def decode_ppm(data):
    """A binary PPM (P6, 8 bits) as an array of rows of RGB pixels."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = numpy.frombuffer(data, numpy.uint8, width * height * 3, at + 1)
    return pixels.reshape(height, width, 3)


def decode_png(data):
    """A PNG (a browser's screenshot) as an array of rows of RGB pixels,
    through ImageMagick, which the project's scripts install anyway."""
    out = subprocess.run(["convert", "png:-", "-depth", "8", "-alpha", "off", "ppm:-"], input=data,
                         capture_output=True, check=True).stdout
    return decode_ppm(out)


def save_png(picture, path):
    header = b"P6\n%d %d\n255\n" % (picture.shape[1], picture.shape[0])
    subprocess.run(["convert", "ppm:-", path], input=header + numpy.ascontiguousarray(picture).tobytes(), check=True)


def mean_difference(a, b):
    """The mean absolute difference of two frames, over every channel of every
    pixel, in levels of 255; infinite when their sizes differ."""
    if a.shape != b.shape:
        return float("inf")
    return float(numpy.abs(a.astype(numpy.int16) - b.astype(numpy.int16)).mean())


def reference_constants(program):
    """The viewer's own figures that the cases judge by, as
    terre_web_reference --constants prints them from render/: spin_step
    (degrees a pass) and passes_per_second."""
    out = subprocess.run([program, "--constants"], stdout=subprocess.PIPE, text=True, check=True,
                         timeout=30).stdout
    constants = {}
    for line in out.splitlines():
        name, value = line.split()
        constants[name] = float(value)
    for name in ("spin_step", "passes_per_second"):
        if name not in constants:
            raise RuntimeError("%s --constants names no %s: %r" % (program, name, out))
    return constants


class Reference:
    """The desktop viewer's frames, drawn by terre_web_reference (its own
    drawing code, in the GL tests' window on the Xvfb, with llvmpipe) from
    the state the page should be in."""

    def __init__(self, program, assets):
        self.constants = reference_constants(program)
        self.spin_step = self.constants["spin_step"]
        self.dir = tempfile.mkdtemp(prefix="terre-reference-")
        env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")
        self.process = subprocess.Popen([program, assets], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, env=env)
        self.cache = {}

    def frame(self, kind=0, detail=72, texture=1, fill=1, spin=0.0, view_x=0.0, view_y=0.0, scale=1, size=None):
        """The desktop's frame in a window of `size` device pixels on a side
        (the desktop's first window, 260 at scale 1, when not given)."""
        size = size or 260 * scale
        request = (kind, detail, texture, fill, spin, view_x, view_y, scale, size)
        if request in self.cache:
            return self.cache[request]
        path = os.path.join(self.dir, "frame.ppm")
        self.process.stdin.write("%d %d %d %d %g %g %g %g %d %s\n" % (request + (path,)))
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer != "ok":
            raise RuntimeError("terre_web_reference: %s" % (answer or "ended without an answer"))
        with open(path, "rb") as f:
            picture = decode_ppm(f.read()).copy()
        self.cache[request] = picture
        return picture

    def find_spin(self, picture, **state):
        """The spin angle (a multiple of the idle step) whose frame is
        nearest to `picture`, and that frame's mean difference: every two
        degrees, then every step about the best."""
        state = dict(state, size=state.get("size") or picture.shape[1])
        step = self.spin_step

        def distance(spin):
            return mean_difference(picture, self.frame(spin=spin, **state))
        best = min((distance(s), s) for s in numpy.arange(0, 360, 2.0))
        fine = min((distance((best[1] + d) % 360), (best[1] + d) % 360)
                   for d in numpy.arange(-2, 2 + step, step))
        return fine[1], fine[0]

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        os.rmdir(self.dir)

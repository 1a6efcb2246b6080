"""The outlines' width on the page against the desktop's, at device pixel
ratios 2 and 3, on both of the page's ways of drawing them: from the
polygons (a batch of detail 72, with OES_standard_derivatives) and as bands
(the same without it, the extension taken away by a script run before the
page's own; and, at ratio 2 in browser_cases.py, detail 3, whose batch is
too small for the other way). Cases run by browser_cases.run_engine in each
engine.

The width shows where the desktop's frame with outlines of the ratio's
width and the same frame with outlines a pixel thinner, or a pixel thicker,
differ: there the page's frame must be at least twice as near the first.
Over the whole frame they differ too little to tell (the outlines lie over
back faces lit much as they are).
"""

import time

import numpy

import browser_cases as cases
import memory_cases
import promise_cases
from browser_cases import CaseFailed, Skipped

RATIOS = (2, 3)
DETAIL = 72  # past the fewest vertices whose outlines come from the polygons

# The planted fault, run before the page's own scripts: every width that the
# page's GL hands its shaders (the bands' width, the polygons' half width
# and the back faces' growth) halved, as a fault in its width would.
HALF_WIDTHS = """(function() {
  var proto = WebGLRenderingContext.prototype;
  var locate = proto.getUniformLocation, set = proto.uniform1f;
  var widths = new WeakSet();
  proto.getUniformLocation = function(program, name) {
    var at = locate.apply(this, arguments);
    if (at && ['u_lineWidth', 'u_halfWidth', 'u_grow'].indexOf(String(name)) >= 0) widths.add(at);
    return at;
  };
  proto.uniform1f = function(at, value) { return set.call(this, at, widths.has(at) ? value / 2 : value); };
})();"""


def outline_widths(run, picture, width):
    """Whether the outlines of `picture` are `width` pixels wide, as the
    desktop draws them at that scale in a window of the picture's size."""
    size = picture.shape[0]
    page = picture.astype(numpy.int16)
    wanted = promise_cases.reference_frame(run.reference, run.state, run.spin, width, size).astype(numpy.int16)
    words = []
    for other in (width - 1, width + 1):
        frame = promise_cases.reference_frame(run.reference, run.state, run.spin, other, size).astype(numpy.int16)
        where = numpy.abs(wanted - frame).max(axis=2) > 16
        if where.sum() < 100:
            raise CaseFailed("%d- and %d-pixel outlines differ on only %d pixels here" % (
                width, other, where.sum()))
        near_wanted = float(numpy.abs(page - wanted)[where].mean())
        near_other = float(numpy.abs(page - frame)[where].mean())
        said = ("on the %d pixels where %d- and %d-pixel outlines differ, %.1f from the desktop's %d-pixel"
                " outlines and %.1f from %d-pixel ones" % (where.sum(), width, other, near_wanted, width,
                                                           near_other, other))
        if not near_wanted < near_other / 2:
            raise CaseFailed("the outlines are not %d pixels wide: %s" % (width, said))
        words.append(said)
    return "; ".join(words)


def outlined_at(run, ratio, bands):
    """A fresh page at `ratio`: the spin stopped on the mesh, the texture
    off, the outlines on at detail 72, drawn as bands or from the polygons;
    the frame against the desktop's, and the outlines' width."""
    e = run.engine
    run.open("page/index.html", ratio=ratio)
    given = e.evaluate("document.getElementById('canvas').getContext('webgl')"
                       ".getExtension('OES_standard_derivatives') !== null")
    if bands and given:
        raise CaseFailed("the page's WebGL still gives OES_standard_derivatives")
    if not bands and not given:
        raise Skipped("the engine's WebGL has no OES_standard_derivatives: its outlines are always bands")
    memory_cases.spin_stopped_on_mesh(run, textured=False)
    run.press(cases.KEY_F)
    run.state.update(texture=0, fill=0, detail=DETAIL)
    way = "bands" if bands else "from the polygons"
    picture = run.steady_picture()
    compared = run.compare("ratio %d outlines %s" % (ratio, way), picture)
    return compared + "; " + outline_widths(run, picture, ratio)


def planted_case(run):
    """At ratio 2 from the polygons, the case fails against the page whose
    widths are halved: the outlines a pixel wide."""
    label = "planted fault 'half-widths': the ratio 2 case from the polygons fails"
    sub = cases.Collected()
    planted = cases.Run(run.args, run.reference, sub, run.engine_name)
    planted.engine = run.engine
    remove = memory_cases.preload(run, HALF_WIDTHS)
    try:
        planted.case("ratio 2 from the polygons", lambda: outlined_at(planted, 2, bands=False))
    finally:
        remove()
    _, status, detail = sub.rows[-1]
    run.results.planted(run.engine_name, label, status, detail, "not 2 pixels wide")


def run_all(run, planted):
    """Called by browser_cases.run_engine for each engine; prints the time
    that these cases took. With `planted`, in Chromium, the case against a
    fault of the width too."""
    started = time.monotonic()
    try:
        for ratio in RATIOS:
            run.broken = None
            run.case("ratio %d: outlines %d pixels wide from the polygons at detail %d" % (ratio, ratio, DETAIL),
                     lambda: outlined_at(run, ratio, bands=False), needs=("ratio",))

            def bands():
                remove = memory_cases.preload(run, memory_cases.WITHOUT_DERIVATIVES)
                try:
                    return outlined_at(run, ratio, bands=True)
                finally:
                    remove()
            run.broken = None
            run.case("ratio %d: outlines %d pixels wide in bands at detail %d without OES_standard_derivatives" % (
                ratio, ratio, DETAIL), bands, needs=("ratio", "script-first"))
        if planted and run.engine_name == "chromium":
            planted_case(run)
    finally:
        print("TIME %-9s the outline width cases: %.0f s" % (run.engine_name, time.monotonic() - started),
              flush=True)

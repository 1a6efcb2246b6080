"""The page's memory, in proportion to what it draws: cases run by
browser_cases.run_engine in each engine.

- Climbing to detail 1000 with the outlines on, as '+' held would: the
  page draws it (the picture the desktop's, frames going on after it) and
  gives its WebGL buffers back on the way down, and when the outlines go
  off (window.terre.bufferBytes, which the page's GL keeps).
- A browser whose WebGL has no OES_element_index_uint: the mesh at detail
  300 (180,600 vertices) is drawn whole, filled and outlined, in draws of
  16-bit indices; and, against a page planted to think the extension is
  there when it is not, that case fails.
- A browser whose WebGL has no OES_standard_derivatives: the outlines are
  bands of their own, as the picture and the buffers show.
"""

import time

from engines import EngineError, key, wait_for

HIGH = 1000
WITHOUT_EXTENSION_DETAIL = 300
PLUS = key("+", "NumpadAdd", 107)
MINUS = key("-", "NumpadSubtract", 109)

# Taken away before the page's own scripts run: the extension is neither
# listed nor given, as in a browser without it; draws of 32-bit indices are
# counted, which WebGL would refuse.
WITHOUT_BIG_INDICES = """(function() {
  var proto = WebGLRenderingContext.prototype;
  var get = proto.getExtension, supported = proto.getSupportedExtensions, draw = proto.drawElements;
  var name = 'OES_element_index_uint';
  proto.getExtension = function(n) { return String(n) === name ? null : get.apply(this, arguments); };
  proto.getSupportedExtensions = function() {
    return (supported.apply(this, arguments) || []).filter(function(n) { return n !== name; });
  };
  window.__terreWideDraws = 0;
  proto.drawElements = function(mode, count, type) {
    if (type === 0x1405) window.__terreWideDraws++;
    return draw.apply(this, arguments);
  };
})();"""

# The same for OES_standard_derivatives, without which the page's GL draws
# the outlines as bands of their own.
WITHOUT_DERIVATIVES = """(function() {
  var proto = WebGLRenderingContext.prototype;
  var get = proto.getExtension, supported = proto.getSupportedExtensions;
  var name = 'OES_standard_derivatives';
  proto.getExtension = function(n) { return String(n) === name ? null : get.apply(this, arguments); };
  proto.getSupportedExtensions = function() {
    return (supported.apply(this, arguments) || []).filter(function(n) { return n !== name; });
  };
})();"""

# The faulty page: it takes the extension for enabled whether the browser
# gave it or not.
PLANTS = {
    "big-indices-assumed": ("terre.js", "var ext=context.GLctx.getExtension(extString);return!!ext}",
                            "var ext=context.GLctx.getExtension(extString);return true}"),
}


# browser_cases, as run_all is handed it: the module that runs the table,
# whose classes its Run catches.
cases = None


def cases_module():
    return cases


def keys_at_once(run, k, times):
    """`times` presses of `k` handed to the page's key handler in one go, as
    a key held long enough would (keys sent through the browser's input
    come one an animation frame: a minute for this climb), then the frame
    that they ask for."""
    before = run.frames()
    run.engine.evaluate(
        "(function() { var target = document.activeElement || document.body;"
        " for (var i = 0; i < %d; i++) target.dispatchEvent(new KeyboardEvent('keydown',"
        " {key: %r, code: %r, keyCode: %d, bubbles: true, cancelable: true}));"
        " return true; })()" % (times, k["key"], k["code"], k["keyCode"]))
    started = time.monotonic()
    wait_for("a frame after %d presses of %r" % (times, k["key"]), lambda: run.frames() > before,
             120 * cases_module().TIME_SCALE, 0.05)
    return time.monotonic() - started


def memory(run):
    return run.engine.evaluate("[window.terre.bufferBytes, window.terre.memoryBytes]")


def mb(n):
    return "%.1f MB" % (n / 1e6)


def spin_stopped_on_mesh(run, textured):
    """From a fresh page: the spin stopped on the textured mesh, its angle
    found from the picture, and the texture off unless `textured`."""
    cases = cases_module()
    run.press(cases.KEY_A, frame_expected=False)
    run.press(cases.SPACE)
    run.state["kind"] = 1
    run.wait_still()
    run.spin, difference, _ = run.find_spin()
    if difference > cases.MEAN_LIMIT:
        raise cases.CaseFailed("the stopped textured mesh matches no angle of the desktop's (%.2f)" % difference)
    if not textured:
        run.press(cases.ENTER)
        run.state["texture"] = 0


def climb(run):
    cases = cases_module()
    run.open("page/index.html")
    spin_stopped_on_mesh(run, textured=False)
    filled, _ = memory(run)
    run.press(cases.KEY_F)
    run.state["fill"] = 0
    outlined, _ = memory(run)

    took = keys_at_once(run, PLUS, HIGH - 72)
    run.state["detail"] = HIGH
    compared = run.compare("detail %d outlined" % HIGH)
    high, wasm = memory(run)
    # Frames go on: each key after it draws one.
    for _ in range(2):
        run.press(cases.ENTER)
        run.state["texture"] = 1 - run.state["texture"]

    keys_at_once(run, MINUS, HIGH - 72)
    run.state["detail"] = 72
    back, _ = memory(run)
    run.press(cases.KEY_F)
    run.state["fill"] = 1
    unlined, _ = memory(run)
    run.check_console()
    words = ("detail %d outlined drawn %.1f s after the keys, %s; then two frames for two keys; live WebGL"
             " buffers %s filled and %s outlined at detail 72, %s at %d, %s back at 72, %s with the outlines"
             " off; WebAssembly memory %s" % (HIGH, took, compared, mb(filled), mb(outlined), mb(high), HIGH,
                                              mb(back), mb(unlined), mb(wasm)))
    if not high > outlined:
        raise cases.CaseFailed("the buffers did not grow with the detail: " + words)
    if back > 2 * outlined or unlined > filled:
        raise cases.CaseFailed("the buffers were not given back: " + words)
    return words


def preload(run, source):
    """Runs `source` before the page's own scripts on every page opened
    until the function returned is called."""
    e = run.engine
    if run.engine_name == "chromium":
        added = e.call("Page.addScriptToEvaluateOnNewDocument", {"source": source})["identifier"]
        return lambda: e.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added})
    added = e.call("script.addPreloadScript", {"functionDeclaration": "() => { %s }" % source})["script"]
    return lambda: e.call("script.removePreloadScript", {"script": added})


def without_big_indices(run, path="page/index.html"):
    cases = cases_module()
    remove = preload(run, WITHOUT_BIG_INDICES)
    try:
        run.open(path)
        if run.engine.evaluate("document.getElementById('canvas').getContext('webgl')"
                               ".getExtension('OES_element_index_uint') === null") is not True:
            raise cases.CaseFailed("the page's WebGL still gives OES_element_index_uint")
        spin_stopped_on_mesh(run, textured=True)
        keys_at_once(run, PLUS, WITHOUT_EXTENSION_DETAIL - 72)
        run.state["detail"] = WITHOUT_EXTENSION_DETAIL
        filled = run.compare("detail %d filled without 32-bit indices" % WITHOUT_EXTENSION_DETAIL)
        run.press(cases.KEY_F)
        run.state["fill"] = 0
        outlined = run.compare("detail %d outlined without 32-bit indices" % WITHOUT_EXTENSION_DETAIL)
        wide = run.engine.evaluate("window.__terreWideDraws")
        if wide:
            raise cases.CaseFailed("%d draws of 32-bit indices, which WebGL refuses without the extension" % wide)
        run.check_console()
    finally:
        remove()
    return "detail %d filled: %s; outlined: %s; no draw of 32-bit indices" % (
        WITHOUT_EXTENSION_DETAIL, filled, outlined)


def without_derivatives(run):
    """Detail 72 outlined without OES_standard_derivatives: the picture
    the desktop's, and the buffers the bands' (2 MB beside the 0.04 MB that
    the outlines from the polygons add)."""
    cases = cases_module()
    remove = preload(run, WITHOUT_DERIVATIVES)
    try:
        run.open("page/index.html")
        if run.engine.evaluate("document.getElementById('canvas').getContext('webgl')"
                               ".getExtension('OES_standard_derivatives') === null") is not True:
            raise cases.CaseFailed("the page's WebGL still gives OES_standard_derivatives")
        spin_stopped_on_mesh(run, textured=False)
        filled, _ = memory(run)
        run.press(cases.KEY_F)
        run.state["fill"] = 0
        compared = run.compare("detail 72 outlined without OES_standard_derivatives")
        outlined, _ = memory(run)
        run.check_console()
    finally:
        remove()
    words = "%s; live WebGL buffers %s filled, %s outlined" % (compared, mb(filled), mb(outlined))
    if not outlined > filled + 1e6:
        raise cases.CaseFailed("the outlines are not bands: " + words)
    return words


def run_all(run, module, planted):
    """Called by browser_cases.run_engine for each engine, with the module
    itself; prints the time that these cases took."""
    global cases
    cases = module
    started = time.monotonic()
    try:
        run.broken = None
        run.case("detail %d outlined: drawn, frames go on, buffers given back on the way down" % HIGH,
                 lambda: climb(run))
        run.broken = None
        run.case("without OES_element_index_uint: detail %d drawn whole" % WITHOUT_EXTENSION_DETAIL,
                 lambda: without_big_indices(run), needs=("script-first",))
        run.broken = None
        run.case("without OES_standard_derivatives: the outlines in bands", lambda: without_derivatives(run),
                 needs=("script-first",))
        if planted and run.engine_name == "chromium":
            planted_case(run)
    finally:
        print("TIME %-9s the memory cases: %.0f s" % (run.engine_name, time.monotonic() - started), flush=True)


def planted_case(run):
    import promise_cases  # browser_cases's own, imported by it once its classes are defined
    label = "planted fault 'big-indices-assumed': the case without the extension fails"
    promise_cases.PLANTS.update(PLANTS)
    try:
        path = promise_cases.plant(run.args.root, "big-indices-assumed")
        sub = cases.Collected()
        planted = cases.Run(run.args, run.reference, sub, run.engine_name)
        planted.engine = run.engine
        planted.case("without the extension", lambda: without_big_indices(planted, path))
    except (cases.CaseFailed, EngineError) as e:
        run.results.add(run.engine_name, label, "FAIL", "could not bring the page to the case: %s" % e)
        return
    _, status, detail = sub.rows[-1]
    # The fill refused: the frame is not the desktop's, or the browser says
    # why in the console.
    run.results.planted(run.engine_name, label, status, detail, "from the desktop's")

"""The page for assistive technology (browser_cases.py runs these after its
other cases):

- an axe-core audit (WCAG 2.0, 2.1 and 2.2 at levels A and AA, and axe's
  best practices) reports no violation in any engine, at load, after a stop
  and during a loss of the picture; axe-core is installed by
  scripts/lib/axe.sh (TERRE_AXE names its axe.min.js), and where it could
  not be had, TERRE_AXE_MISSING says why and these cases fail with it;
- the globe as Chromium's accessibility tree gives it to a screen reader: a
  role that says that it takes keys and drags, a name that says what it
  shows and how to drive it, and the help for its description (Chromium
  only: its DevTools protocol reads the tree; the other drivers cannot);
- the live region says the loading once, not each piece that comes
  (control_cases.run_loading, planted here).

Each is also run against a copy of the page with its fault planted, in
every engine that runs it, and must fail there.
"""

import json
import os
import time

from engines import EngineError, wait_for

import control_cases
import promise_cases

cases = None

# What the audit asks of the page.
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"]

PLANTS = {
    # The page without its level-one heading.
    "no-heading": ("index.html", '<h1 class="unseen">La terre</h1>\n', ""),
    # The globe with a name but no role: a screen reader says "canvas".
    "globe-without-role": ("index.html", 'role="application" lang="en"', 'lang="en"'),
    # The loading's figures written into the live region at each piece.
    "live-region-chunks": ("terre.js", 'progress.textContent="Loading terre: "',
                           'document.getElementById("status").textContent="Loading terre: "'),
}
promise_cases.PLANTS.update(PLANTS)

# Runs axe in the page once its source is there: the violations, each as
# its rule, impact and the first few nodes, in window.__terreAxe.
RUN_AXE = """(function() {
  window.__terreAxe = null;
  axe.run(document, {runOnly: {type: 'tag', values: %s}, resultTypes: ['violations']}).then(function(result) {
    window.__terreAxe = {violations: result.violations.map(function(v) {
      return v.id + ' (' + v.impact + '): ' + v.nodes.slice(0, 3).map(function(n) {
        return n.target.join(' ') + ' ' + (n.failureSummary || '').replace(/\\s+/g, ' ');
      }).join('; ');
    })};
  }, function(error) { window.__terreAxe = {violations: ['axe failed: ' + error]}; });
  return true;
})()""" % json.dumps(AXE_TAGS)


def fail(text):
    raise cases.CaseFailed(text)


def axe_source():
    missing = os.environ.get("TERRE_AXE_MISSING")
    if missing:
        fail(missing)
    path = os.environ.get("TERRE_AXE")
    if not path or not os.path.isfile(path):
        fail("no axe-core to audit with: TERRE_AXE names %r (scripts/test-web installs it by scripts/lib/axe.sh)"
             % path)
    with open(path, encoding="utf-8") as f:
        return f.read()


def audit(run, when):
    """axe's violations in the page as it is now: none, or the case fails."""
    e = run.engine
    if not e.evaluate("typeof axe === 'object'"):
        e.evaluate("(function(){var s=document.createElement('script');s.textContent=%s;"
                   "document.head.appendChild(s);return typeof axe;})()" % json.dumps(axe_source()))
    e.evaluate(RUN_AXE)
    try:
        violations = wait_for("axe's audit %s" % when, lambda: e.evaluate("window.__terreAxe"), 60 * cases.TIME_SCALE,
                              0.1)["violations"]
    except EngineError as error:
        fail(str(error))
    if violations:
        fail("axe %s: %d violations: %s" % (when, len(violations), " | ".join(violations)))
    return "%s: none" % when


def audits(run, path="page/index.html"):
    """At load, during a loss of the picture, and after a stop."""
    e = run.engine
    run.open(path)
    run.press(cases.KEY_A, frame_expected=False)
    words = [audit(run, "at load")]
    control_cases.lose_context(run, cases)
    wait_for("the page to say that the picture was lost",
             lambda: "picture was lost" in (e.text_of("status") or ""), 10 * cases.TIME_SCALE)
    words.append(audit(run, "during a loss"))
    run.open(path)
    e.evaluate("Promise.reject(new Error('planted: a promise of the page failed')), true")
    wait_for("the page to say that the viewer has stopped",
             lambda: "has stopped" in (e.text_of("status") or ""), 10 * cases.TIME_SCALE)
    words.append(audit(run, "after a stop"))
    return "axe-core (%s): %s" % (", ".join(AXE_TAGS), "; ".join(words))


def globe_node(run):
    """The canvas as Chromium's accessibility tree has it: role, name and
    description."""
    e = run.engine
    document = e.call("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
    node = e.call("DOM.querySelector", {"nodeId": document, "selector": "#canvas"})["nodeId"]
    tree = e.call("Accessibility.getPartialAXTree", {"nodeId": node, "fetchRelatives": False})["nodes"]
    found = [n for n in tree if not n.get("ignored")]
    if not found:
        fail("the globe is not in the accessibility tree")
    n = found[0]
    value = lambda key: (n.get(key) or {}).get("value", "")
    return value("role"), value("name"), value("description")


def globe_named(run, path="page/index.html"):
    run.open(path)
    role, name, description = globe_node(run)
    wrong = []
    if role not in ("application", "img"):
        wrong.append("its role is %r" % role)
    if "Earth" not in name or "drag" not in name or "keys" not in name:
        wrong.append("its name %r does not say what it shows and how to drive it" % name)
    help_text = (run.engine.text_of("help") or "").split()
    if description.split() != help_text:
        wrong.append("its description is %r, not the help" % description)
    if wrong:
        fail("the globe in the accessibility tree: " + "; ".join(wrong))
    return "role %r, name %r, described by the help (%d words)" % (role, name, len(help_text))


CASES = [
    ("no-heading", "a11y: axe-core finds no violation at load, during a loss and after a stop", audits, (),
     "page-has-heading-one"),
    ("globe-without-role", "a11y: the globe's role, name and description in the accessibility tree", globe_named,
     ("accessibility-tree",), "its role is"),
]


def run_all(run, module, planted):
    global cases
    cases = module
    started = time.monotonic()
    for plant, label, go, needs, sign in CASES:
        run.broken = None
        if needs and run.engine_name != "chromium":
            run.results.add(run.engine_name, label, "SKIP", "only Chromium's DevTools protocol reads the page's"
                            " accessibility tree; WebDriver BiDi and classic cannot")
            continue
        run.case(label, lambda: go(run))
    # Against its fault in each engine that runs the case; the loading's
    # case slows the network through Chromium's DevTools protocol alone.
    if planted:
        for plant, label, go, needs, sign in CASES + [("live-region-chunks", None, None, ("network",),
                                                        "the live region")]:
            if needs and run.engine_name != "chromium":
                continue
            name = "planted fault '%s': its case fails" % plant
            sub = cases.Collected()
            faulty = cases.Run(run.args, run.reference, sub, run.engine_name)
            faulty.engine = run.engine
            try:
                path = promise_cases.plant(run.args.root, plant, run.args.base)
            except Exception as e:
                run.results.add(run.engine_name, name, "FAIL", "could not plant it: %s" % e)
                continue
            if go is None:
                control_cases.run_loading(faulty, cases, path)
            else:
                faulty.case(plant, lambda: go(faulty, path))
            _, status, detail = sub.rows[-1]
            run.results.planted(run.engine_name, name, status, detail, sign)
    print("TIME %-9s the accessibility cases: %.0f s" % (run.engine_name, time.monotonic() - started), flush=True)

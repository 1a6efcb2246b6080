"""The view in the page's address: every link of the guide opens the page
in the state of the panel it stands under; the address that the page
writes as the view changes, and the Share control's link, open the same
picture in a fresh browser; a link that turns the spin on opens spinning;
and a table of fragments that the page must refuse in part, each saying
so, applying the rest and running on. Imported by browser_cases.py, whose
Run drives each case."""

import html
import os
import re
import time

from engines import wait_for
from pictures import mean_difference

# What scripts/figures writes: each panel's fragment and its state.
VIEWS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "figures", "views.tsv")

# The page as it opens without a fragment, with the spin off at once (its
# angle 0): what is left when a link's parts are all refused.
FIRST = dict(kind=0, detail=72, texture=1, fill=1, view_x=0.0, view_y=0.0)


def read_views():
    """{fragment: (state, spin)} of every panel in views.tsv."""
    views = {}
    with open(VIEWS, encoding="utf-8") as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            _, _, fragment, state = line.rstrip("\n").split("\t")
            kind, detail, texture, fill, spin, view_x, view_y = state.split()
            views[fragment] = (dict(kind=int(kind), detail=int(detail), texture=int(texture), fill=int(fill),
                                    view_x=float(view_x), view_y=float(view_y)), float(spin))
    return views


def guide_links(folder):
    """[(guide page, fragment)] of every link from the guide to the page,
    in the order of the pages and of the links."""
    guide = os.path.join(folder, "guide")
    links = []
    for name in sorted(os.listdir(guide)):
        if not name.endswith(".html"):
            continue
        with open(os.path.join(guide, name), encoding="utf-8") as file:
            for href in re.findall(r'href="\.\./index\.html#([^"]*)"', file.read()):
                links.append((name, html.unescape(href)))
    return links


def broken_references(folder):
    """Every link and picture of the guide's pages that leads nowhere in
    the page's folder: a file that is not there, or an anchor that its page
    does not have."""
    guide = os.path.join(folder, "guide")
    broken = []
    ids = {}
    for name in os.listdir(guide):
        if name.endswith(".html"):
            with open(os.path.join(guide, name), encoding="utf-8") as file:
                ids[name] = set(re.findall(r'id="([^"]+)"', file.read()))
    for name in sorted(ids):
        with open(os.path.join(guide, name), encoding="utf-8") as file:
            text = file.read()
        for ref in re.findall(r'(?:href|src)="([^"]*)"', text):
            ref = html.unescape(ref)
            if re.match(r"^[a-z]+:", ref):
                continue
            path, _, anchor = ref.partition("#")
            target = os.path.normpath(os.path.join(guide, path)) if path else os.path.join(guide, name)
            if not os.path.isfile(target):
                broken.append("%s: %s" % (name, ref))
            elif anchor and target.endswith(".html") and os.path.dirname(target) == guide and \
                    anchor not in ids.get(os.path.basename(target), set()):
                broken.append("%s: %s (no such anchor)" % (name, ref))
    return broken


def state_of(fragment):
    """The state that a fragment the page wrote names, as the reference
    takes it, and the spin angle (None while the spin is on)."""
    values = dict(part.split("=", 1) for part in fragment.split("&") if "=" in part)
    state = dict(kind=1 if values.get("sphere") == "mesh" else 0, detail=int(values.get("detail", 72)),
                 texture=0 if values.get("texture") == "off" else 1, fill=0 if values.get("outlines") == "on" else 1,
                 view_x=float(values.get("pitch", 0)), view_y=float(values.get("yaw", 0)))
    return state, (float(values["angle"]) if "angle" in values else None)


def open_fragment(run, fragment, path="page/index.html"):
    """Opens the page at `path` with `fragment` as a new document (not as a
    move within the page open before), the spin off in the link."""
    run.engine.open("about:blank")
    run.open(None, url=run.args.base + path + "#" + fragment)


def fragment_now(run):
    return run.engine.evaluate("location.hash.replace(/^#/, '')")


def status(run):
    return (run.engine.text_of("status") or "").strip()


def guide_cases(run, cases, page="page"):
    """Every link of the guide in the folder `page`, opened in that folder's
    page."""
    views = read_views()
    folder = os.path.join(run.args.root, page)

    def every_link():
        broken = broken_references(folder)
        if broken:
            raise cases.CaseFailed("the guide's links that lead nowhere: %s" % "; ".join(broken[:6]))
        links = guide_links(folder)
        if not links:
            raise cases.CaseFailed("the guide in the page's folder has no link to the page")
        unknown = sorted({f for _, f in links} - set(views))
        if unknown:
            raise cases.CaseFailed("the guide links views that no panel of views.tsv shows: %s" % unknown)
        figures = {f for f in views}
        unlinked = sorted(figures - {f for _, f in links})
        if unlinked:
            raise cases.CaseFailed("no link of the guide opens %s" % unlinked)
        worst = 0.0
        for fragment in sorted({f for _, f in links}):
            open_fragment(run, fragment, page + "/index.html")
            run.state, run.spin = dict(views[fragment][0]), views[fragment][1]
            run.wait_still()
            said = status(run)
            if said:
                raise cases.CaseFailed("the link #%s: the page says %r" % (fragment, said))
            words = run.compare("guide link #" + fragment)
            worst = max(worst, float(re.search(r"mean difference ([0-9.]+)", words).group(1)))
            if fragment_now(run) != fragment:
                raise cases.CaseFailed("the link #%s: the address became #%s without a change" % (
                    fragment, fragment_now(run)))
        return "%d links in %d pages of the guide, %d views, each within %.2f of the desktop's frame" % (
            len(links), len({p for p, _ in links}), len({f for _, f in links}), worst)
    run.case("every link of the guide opens the page in its panel's state", every_link)

    def single_file():
        fragment = sorted(views, key=lambda f: views[f][0]["detail"])[0]
        run.engine.open("about:blank")
        run.open(None, url="file://" + os.path.abspath(run.args.single) + "#" + fragment)
        run.state, run.spin = dict(views[fragment][0]), views[fragment][1]
        run.wait_still()
        return "#%s from file://: %s" % (fragment, run.compare("single file's link"))
    if page == "page":
        run.case("the single file opens the view in its address", single_file)

    def at_ratio_two():
        # A link with a drag: its degrees are device pixels at the page's
        # scale, two a degree here.
        fragment = next(f for f in sorted(views) if views[f][0]["view_y"] and views[f][0]["kind"] and
                        views[f][0]["texture"] and views[f][0]["fill"])
        run.engine.open("about:blank")
        run.open(None, url=run.args.base + page + "/index.html#" + fragment, ratio=2)
        run.state, run.spin = dict(views[fragment][0]), views[fragment][1]
        run.wait_still()
        return "#%s at ratio 2: %s" % (fragment, run.compare("guide link at ratio 2"))
    run.case("a link of the guide at a device pixel ratio of 2 turns the scene by its degrees", at_ratio_two,
             needs=("ratio",))


def set_up_a_view(run, cases, page):
    """From the page without a fragment: the textured mesh as outlines at
    detail 9, the spin stopped and the scene dragged; the address it then
    shows, once it names that view, with no entry added to the history."""
    e = run.engine
    run.open(page + "/index.html")
    entries = e.evaluate("history.length")
    if fragment_now(run):
        raise cases.CaseFailed("the page opened without a fragment writes #%s before any change" % fragment_now(run))
    run.press(cases.KEY_A, frame_expected=False)
    run.wait_still()
    run.press(cases.SPACE)
    run.press(cases.KEY_F)
    for _ in range(72 - 9):
        run.press(cases.MINUS_VARIANTS["us"])
    left, top, width, height = e.canvas_box()
    x, y = left + width / 2, top + height / 2
    e.drag([(x, y), (x + 20, y + 10), (x + 40, y + 25)])
    wait_for("the address to name the view (detail 9, the drag's turn)",
             lambda: "detail=9&" in fragment_now(run) and "yaw=40" in fragment_now(run), 10 * cases.TIME_SCALE, 0.05)
    if e.evaluate("history.length") != entries:
        raise cases.CaseFailed("the history grew from %d to %d entries as the view changed" % (
            entries, e.evaluate("history.length")))
    return fragment_now(run)


def written_cases(run, cases, page="page", fresh=True):
    """The address that the page in the folder `page` writes, opened in a
    fresh browser (or, not `fresh`, the same one)."""
    def written_opens_the_same():
        e = run.engine
        fragment = set_up_a_view(run, cases, page)
        state, spin = state_of(fragment)
        if spin is None:
            raise cases.CaseFailed("the spin is stopped, yet the address #%s has no angle" % fragment)
        if state != dict(kind=1, detail=9, texture=1, fill=0, view_x=25.0, view_y=40.0):
            raise cases.CaseFailed("the address #%s does not name the view set up" % fragment)
        first = run.steady_picture()
        shared = None
        if run.engine_name == "chromium":
            shared = share_by_clipboard(run, cases)
        else:
            left, top, width, height = e.box_of("control-share")
            e.click(left + width / 2, top + height / 2)
            wait_for("the page to say what Share did", lambda: "link" in status(run).lower(), 10 * cases.TIME_SCALE)
        # A fresh browser, with nothing of the first: the link alone.
        if fresh:
            run.start()
        else:
            e.open("about:blank")
        link = shared or (run.args.base + page + "/index.html#" + fragment)
        run.open(None, url=link)
        run.wait_still()
        second = run.steady_picture()
        run.state, run.spin = state, spin
        if first.shape == second.shape:
            between = mean_difference(first, second)
            if between > cases.MEAN_LIMIT:
                raise cases.CaseFailed("the link #%s opens %.2f from the picture it was written for (limit %g)" % (
                    fragment, between, cases.MEAN_LIMIT))
            alike = "%.2f from the first browser's picture" % between
        else:
            # A scrollbar in one browser and not the other (the globe is a
            # little smaller beside one): each against the desktop's frame
            # for the state, at its own size.
            alike = "the first browser's picture, %d pixels, %s" % (first.shape[1], run.compare("written", first))
        against = run.compare("written link", second)
        return "#%s (%s, no entry added to the history): %s; %s" % (
            fragment, "the Share control's link, read from the clipboard" if shared else "the address written",
            alike, against)
    run.case("the address follows the view; opened in a fresh browser it shows the same picture",
             written_opens_the_same)

    def spinning_link():
        e = run.engine
        open_fragment(run, "sphere=mesh&spin=on&detail=30")
        before = run.frames()
        wait_for("30 frames of the spin", lambda: run.frames() >= before + 30, 20 * cases.TIME_SCALE, 0.05)
        pressed = e.evaluate("document.getElementById('control-spin').getAttribute('aria-pressed')")
        if pressed != "true":
            raise cases.CaseFailed("the spin runs but its button says aria-pressed=%r" % pressed)
        run.press(cases.KEY_F)
        wait_for("the address to follow the outlines", lambda: "outlines=on" in fragment_now(run),
                 10 * cases.TIME_SCALE, 0.05)
        fragment = fragment_now(run)
        if "spin=on" not in fragment or "angle=" in fragment:
            raise cases.CaseFailed("with the spin on the address is #%s: not spin=on without an angle" % fragment)
        return "spinning (%d frames in a moment), Spin pressed; the address #%s" % (run.frames() - before, fragment)
    run.case("a link with the spin on opens spinning, and the address says so", spinning_link)

    def edited_by_hand():
        e = run.engine
        open_fragment(run, "sphere=mesh&spin=off", page + "/index.html")
        run.wait_still()
        e.evaluate("(function() { window.__terreBefore = true;"
                   " location.hash = '#sphere=mesh&texture=off&detail=8&spin=off'; return true; })()")
        wait_for("the page to open anew in the view typed",
                 lambda: e.evaluate("!window.__terreBefore && !!window.terre && window.terre.ready"),
                 60 * cases.TIME_SCALE, 0.1)
        run.wait_still()
        run.state, run.spin = dict(FIRST, kind=1, texture=0, detail=8), 0.0
        return "reloaded: " + run.compare("address edited")
    run.case("an address changed by hand opens the page anew in that view", edited_by_hand)

    def share_sheet():
        e = run.engine
        open_fragment(run, "sphere=mesh&outlines=on&spin=off", page + "/index.html")
        e.evaluate("(function() { window.__terreShared = null; Object.defineProperty(navigator, 'share',"
                   " {configurable: true, value: function(data) { window.__terreShared = data.url;"
                   " return Promise.resolve(); }}); return true; })()")
        left, top, width, height = e.box_of("control-share")
        e.click(left + width / 2, top + height / 2)
        wait_for("the page to say that the link was shared", lambda: "shared" in status(run), 10 * cases.TIME_SCALE)
        shared, href = e.evaluate("window.__terreShared"), e.evaluate("location.href")
        if shared != href:
            raise cases.CaseFailed("the share sheet was handed %r, not the page's address %r" % (shared, href))
        return "the share sheet (a stand-in for navigator.share) was handed %s; %r" % (shared, status(run))
    run.case("Share hands the link to the share sheet where the browser has one", share_sheet)


def share_by_clipboard(run, cases):
    """Chromium: Share pressed with the clipboard allowed; the link that it
    put there."""
    e = run.engine
    origin = run.args.base.rstrip("/")
    e.call("Browser.grantPermissions", {"origin": origin, "permissions": ["clipboardReadWrite",
                                                                          "clipboardSanitizedWrite"]},
           session=False)
    if e.evaluate("typeof navigator.share") == "function":
        raise cases.CaseFailed("this Chromium has a share sheet: the clipboard is not what Share uses")
    left, top, width, height = e.box_of("control-share")
    e.click(left + width / 2, top + height / 2)
    wait_for("the page to say that the link is copied", lambda: "Link copied" in status(run), 10 * cases.TIME_SCALE)
    e.evaluate("(function() { window.__terreClip = null; navigator.clipboard.readText().then(function(t) {"
               " window.__terreClip = t; }, function(error) { window.__terreClip = 'error: ' + error; });"
               " return true; })()")
    wait_for("the clipboard's text", lambda: e.evaluate("window.__terreClip") is not None, 10 * cases.TIME_SCALE)
    link = e.evaluate("window.__terreClip")
    if link != e.evaluate("location.href"):
        raise cases.CaseFailed("Share copied %r, not the page's address %r" % (link, e.evaluate("location.href")))
    return link


# Fragments that the page must refuse in part: each with the words that
# its sentence must hold and the state that the rest gives (from FIRST,
# the spin off at angle 0 unless said).
BAD_FRAGMENTS = [
    ("detail=5000&sphere=mesh&spin=off", ["5000", "more than 1000"], dict(kind=1)),
    ("detail=0&texture=off&spin=off", ["0", "outside 1 to 1000"], dict(texture=0)),
    ("detail=12abc&outlines=on&spin=off", ["12abc", "not a number"], dict(fill=0)),
    ("detail=1.5&sphere=mesh&outlines=on&spin=off", ["1.5", "not a whole number"], dict(kind=1, fill=0)),
    ("colour=red&sphere=mesh&spin=off", ['"colour"', "not a setting"], dict(kind=1)),
    ("texture=maybe&sphere=mesh&spin=off", ["maybe", "neither off nor on"], dict(kind=1)),
    ("angle=360&sphere=mesh&spin=off", ["360", "outside 0 to 360"], dict(kind=1)),
    ("angle=90.25&sphere=mesh&spin=off", ["90.25", "multiple of 0.5"], dict(kind=1)),
    ("yaw=100000&pitch=NaN&sphere=mesh&spin=off", ["100000", "outside -360 to 360", "NaN", "not a number"],
     dict(kind=1)),
    ("detail=3&sphere=mesh&detail=9&spin=off", ["detail more than once"], dict(kind=1, detail=3)),
    # Markup, an unfinished escape and a script's words are shown as text,
    # never run.
    ("sphere=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E&%E0%A4%A=1&spin=off&outlines=on",
     ['"<img src=x onerror=alert', "neither library nor mesh", "not a setting"], dict(fill=0)),
    ("x=" + "9" * 600 + "&sphere=mesh&spin=off", ["characters long", "more than the 512"], dict(spin_on=True)),
    ("a=1&b=2&c=3&d=4&e=5&sphere=mesh&spin=off", ['"a"', '"b"', '"c"', "And 2 more"], dict(kind=1)),
]


def bad_cases(run, cases):
    def table():
        e = run.engine
        rows = []
        for fragment, words, change in BAD_FRAGMENTS:
            change = dict(change)
            spinning = change.pop("spin_on", False)
            open_fragment(run, fragment)
            said = status(run)
            missing = [w for w in words if w not in said]
            if missing:
                raise cases.CaseFailed("#%s: the page says %r, without %s" % (fragment[:60], said, missing))
            if e.evaluate("document.getElementById('status').children.length") != 0:
                raise cases.CaseFailed("#%s: the sentence holds markup" % fragment[:60])
            if e.evaluate("window.terre.stopped || window.terre.ended"):
                raise cases.CaseFailed("#%s: the viewer stopped: %r" % (fragment[:60], said))
            if spinning:
                before = run.frames()
                wait_for("the spin, which nothing in the link stopped", lambda: run.frames() >= before + 10,
                         20 * cases.TIME_SCALE, 0.05)
            else:
                run.wait_still()
                run.state = dict(FIRST, **change)
                run.spin = 0.0
                run.compare("bad fragment #" + fragment[:40])
                written = fragment_now(run)
                if any(n + "=" in written for n in ("colour", "x", "a", "b")) or written == fragment:
                    raise cases.CaseFailed("#%s: the address still holds the refused parts: #%s" % (
                        fragment[:60], written[:80]))
            rows.append(said)
        return "%d fragments, each refused in part with its sentence and the rest applied, e.g. %r" % (
            len(rows), rows[0])
    run.case("bad fragments: each part refused says so, the rest is applied, the viewer runs on", table)


# Faults planted in copies of the page (the built terre.js): the idle
# passes of a link's angle halved, an address that never follows the view,
# and a link's drag in CSS pixels, whatever the device pixel ratio. The
# guide's, the written link's and the ratio's cases must fail on them.
PLANTS = {
    "angle-half": ("terre.js", "var passes=Math.round(((wanted.angle-now.angle)%360+360)%360/step);",
                   "var passes=Math.round(((wanted.angle-now.angle)%360+360)%360/step/2);"),
    "address-unwritten": ("terre.js", 'history.replaceState(history.state,"","#"+fragment)', "0"),
    "drag-unscaled": ("terre.js", "*scale-1e-9", "-1e-9"),
}


def run_planted(run, cases):
    import promise_cases
    # Each fault, the cases it is run through, the case (by a word of its
    # name) that must fail, and the words of that failure.
    for name, case, which, sign in (
            ("angle-half", guide_cases, "every link", "mean difference"),
            ("address-unwritten", written_cases, "address follows", "the address to name the view"),
            ("drag-unscaled", guide_cases, "ratio of 2", "guide link at ratio 2: ")):
        file, old, new = PLANTS[name]
        label = "planted fault '%s': the case '%s' fails" % (name, which)
        try:
            folder = promise_cases.planted_copy(run.args.root, name, "page", file, old, new)
        except cases.CaseFailed as e:
            run.results.add(run.engine_name, label, "FAIL", str(e))
            continue
        sub = cases.Collected()
        planted = cases.Run(run.args, run.reference, sub, run.engine_name)
        planted.engine = run.engine
        if case is guide_cases:
            guide_cases(planted, cases, folder)
        else:
            written_cases(planted, cases, folder, fresh=False)
        rows = [r for r in sub.rows if which in r[0]]
        if not rows:
            run.results.add(run.engine_name, label, "FAIL", "the case did not run against the faulty page")
            continue
        _, status, detail = rows[0]
        run.results.planted(run.engine_name, label, status, detail, sign)


def run_all(run, cases, planted):
    started = time.monotonic()
    run.broken = None
    guide_cases(run, cases)
    run.broken = None
    bad_cases(run, cases)
    run.broken = None
    written_cases(run, cases)
    if planted and run.engine_name == "chromium":
        run_planted(run, cases)
    print("TIME %-9s the view in the address: %.0f s" % (run.engine_name, time.monotonic() - started), flush=True)

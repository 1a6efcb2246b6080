#!/usr/bin/env python3
"""Prints scripts/bench's table from the files its runs left in one folder.

  report.py [--web] DIR

DIR holds loader.json, frame.json and startup.json (Google Benchmark, with
the median, min and max aggregates), callgrind-load-{loader,bare}.out,
callgrind-frame.out.N (one frame each), idle-{library,mesh}.txt (passes per
second, one window a line), unpaced-{library,mesh}.txt (CPU milliseconds per
frame drawn back to back, one turn a line), cpu.txt and soak.txt (key=value
lines), and web.txt (the web page in Chromium, from bench/web_bench.py).
With --web, only the web page's rows and the desktop viewer's that they are
held against (its start-up, its share of a core with the mesh spinning).
Exits 1 when a target does not hold or a figure is missing.
"""
import glob
import json
import os
import re
import statistics
import sys

args = sys.argv[1:]
web_only = args[:1] == ["--web"]
if web_only:
    args = args[1:]
if len(args) != 1:
    sys.exit("usage: report.py [--web] DIR")
folder = args[0]
rows = []      # (figure, median, min, max, target, holds)
failed = []
notes = []     # lines printed under the table


def fmt(value, digits=2):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    return f"{value:,.{digits}f}"


def add(figure, median, low=None, high=None, target=None, digits=2, at_least=None, worst=False):
    """A row; with a target, the median must be at most `target` (and, with
    `at_least`, at least that); with `worst`, the highest value too."""
    holds = ""
    shown = ""
    if target is not None:
        held = high if worst else median
        ok = held is not None and held <= target and (at_least is None or median >= at_least)
        holds = "yes" if ok else "NO"
        if not ok:
            failed.append(figure)
        shown = f"{at_least:g}–{target:g}" if at_least is not None else f"≤ {target:g}"
    rows.append((figure, fmt(median, digits), fmt(low, digits), fmt(high, digits), shown, holds))


def spread(values):
    """Median, min and max of a list, or three Nones when it is empty."""
    if not values:
        return None, None, None
    return statistics.median(values), min(values), max(values)


def aggregates(name):
    """{benchmark run name: {aggregate: entry}} from one Google Benchmark file."""
    path = os.path.join(folder, name)
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    runs = {}
    for entry in data.get("benchmarks", []):
        if entry.get("run_type") != "aggregate" or entry.get("error_occurred"):
            continue
        base = entry["run_name"].split("/iterations:")[0]
        runs.setdefault(base, {})[entry["aggregate_name"]] = entry
    return runs


def counter(runs, run, key):
    entry = runs.get(run, {})
    if not all(a in entry for a in ("median", "min", "max")):
        return None, None, None
    return tuple(entry[a].get(key) for a in ("median", "min", "max"))


def callgrind_total(path):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("totals:") or line.startswith("summary:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def ratio(a, b):
    return a / b if a is not None and b else None


def read_numbers(name):
    """The numbers in a file, one a line; empty when it is missing."""
    try:
        with open(os.path.join(folder, name)) as f:
            return [float(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []


def key_values(name):
    """{key: value} from a file of key=value lines; empty when it is missing."""
    values = {}
    try:
        with open(os.path.join(folder, name)) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                values[key] = value
    except OSError:
        pass
    return values


def loading_and_frames():
    """The loader's and the frames' rows."""
    # Loader
    loader = aggregates("loader.json")
    add("Loader warm: loadTextureImage (ms)", *counter(loader, "loader/warm", "loader_ms"))
    add("Loader warm: bare libpng decode (ms)", *counter(loader, "loader/warm", "bare_ms"))
    # Beyond libpng's decode, the loader makes three passes over the 24 MiB
    # record of one int per sample, bound by memory speed: about 1.2 x a bare
    # decode on this machine. The instruction ratio shows any added work.
    add("Loader warm: time ratio, paired", *counter(loader, "loader/warm", "ratio"), target=1.30, digits=3)
    load_ir = callgrind_total(os.path.join(folder, "callgrind-load-loader.out"))
    bare_ir = callgrind_total(os.path.join(folder, "callgrind-load-bare.out"))
    add("Loader: instructions of one load (M)", load_ir and load_ir / 1e6, digits=1)
    add("Loader: instructions of one bare decode (M)", bare_ir and bare_ir / 1e6, digits=1)
    add("Loader: instruction ratio", ratio(load_ir, bare_ir), target=1.10, digits=3)
    add("Loader cold (fresh process): loadTextureImage (ms)", *counter(loader, "loader/cold", "loader_ms"))
    add("Loader cold (fresh process): bare libpng decode (ms)", *counter(loader, "loader/cold", "bare_ms"))
    add("Loader cold: time ratio, paired", *counter(loader, "loader/cold", "ratio"), target=1.5, digits=3)
    add("Loader cold: minor page faults, loader", *counter(loader, "loader/cold", "loader_faults"), digits=0)
    add("Loader cold: minor page faults, bare decode", *counter(loader, "loader/cold", "bare_faults"), digits=0)
    peak = [v / 1024 if v is not None else None for v in counter(loader, "loader/cold", "loader_peak_kib")]
    add("Peak memory added by one load (MiB)", *peak, target=31)
    bare_peak = [v / 1024 if v is not None else None for v in counter(loader, "loader/cold", "bare_peak_kib")]
    add("Peak memory added by one bare decode (MiB)", *bare_peak)

    # Frames
    frame = aggregates("frame.json")
    frame_ir = {}
    for path in glob.glob(os.path.join(folder, "callgrind-frame.out.*")):
        name = None
        with open(path) as f:
            for line in f:
                m = re.match(r"desc: Trigger: Client Request: (\S+)", line)
                if m:
                    name = m.group(1)
                    break
        total = callgrind_total(path)
        if name and total is not None:
            frame_ir.setdefault(name, []).append(total)
    # The mesh's time is held against its floor: the same vertices drawn from a
    # vertex buffer, measured in the same round. Immediate mode adds about 10 %
    # to that. Against the library sphere, which shares its vertices where the
    # mesh's quad strips cannot, the time is information: the geometry alone puts
    # it at 1.2-1.35 on this machine.
    targets = {72: (1.25, 1.00, 1.12), 200: (1.25, 1.10, 1.22)}
    for detail, (time_target, lib_target, vbo_target) in targets.items():
        run = f"frame/{detail}"
        for mode, label in (("library", "library sphere"), ("mesh", "program's mesh"), ("vbo", "vertex-buffer floor")):
            add(f"Frame at detail {detail}: {label} (ms)", *counter(frame, run, f"{mode}_ms"))
        add(f"Frame at detail {detail}: mesh / library sphere, time", *counter(frame, run, "mesh_vs_library"), digits=3)
        add(f"Frame at detail {detail}: mesh / vertex-buffer floor, time", *counter(frame, run, "mesh_vs_vbo"),
            target=time_target, digits=3)
        medians = {}
        for mode, label in (("library", "library sphere"), ("mesh", "program's mesh"), ("vbo", "vertex-buffer floor")):
            counts = frame_ir.get(f"frame/{mode}/{detail}")
            if counts:
                medians[mode] = statistics.median(counts)
                add(f"Frame at detail {detail}: {label}, instructions (M)", medians[mode] / 1e6,
                    min(counts) / 1e6, max(counts) / 1e6)
            else:
                add(f"Frame at detail {detail}: {label}, instructions (M)", None)
        add(f"Frame at detail {detail}: mesh / library sphere, instructions",
            ratio(medians.get("mesh"), medians.get("library")), target=lib_target, digits=3)
        add(f"Frame at detail {detail}: mesh / vertex-buffer floor, instructions",
            ratio(medians.get("mesh"), medians.get("vbo")), target=vbo_target, digits=3)



startup = aggregates("startup.json")


def startup_rows():
    add("Start-up to first frame, with the image (ms)", *counter(startup, "startup", "with_image_ms"), digits=1)
    add("Start-up to first frame, without the image (ms)", *counter(startup, "startup", "without_image_ms"),
        digits=1)
    add("Start-up: one bare libpng decode of the image, fresh process (ms)",
        *counter(startup, "startup", "bare_decode_ms"), digits=1)
    add("Start-up: with / without the image, paired", *counter(startup, "startup", "ratio"), digits=3)
    # With the image, start-up cannot take less than without it plus decoding
    # it; the upload and the loader's own work are the rest.
    add("Start-up: with the image / (without + bare decode), paired",
        *counter(startup, "startup", "ratio_to_floor"), target=1.15, digits=3)

def idle_passes():
    """Spinning: passes per second."""
    for kind, label in (("library", "library sphere"), ("mesh", "mesh at detail 72")):
        add(f"Spinning, {label}: idle passes per second", *spread(read_numbers(f"idle-{kind}.txt")),
            target=63, at_least=57, digits=1)


cpu = key_values("cpu.txt")


def cpu_shares(state):
    """Percent of one core over each interval between samples TICKS@SECONDS."""
    try:
        hz = float(cpu["clock_ticks_per_second"])
        samples = [tuple(float(x) for x in s.split("@")) for s in cpu[state].split()]
    except (KeyError, ValueError):
        return []
    return [100 * (t1 - t0) / hz / (s1 - s0)
            for (t0, s0), (t1, s1) in zip(samples, samples[1:]) if s1 > s0]


# The spinning viewer's share is held against the CPU time of 60 of the same
# frames drawn back to back, measured in the same run: the two move together
# with the machine's speed, which the share alone cannot tell from a
# regression. They differ by what the pause between paced frames adds (the
# wake-ups, the caches gone cold: most for the mesh, whose frames read texels
# all over the texture) or saves (frames without a pause make Mesa's drawing
# threads, the viewer and the X server contend for the two cores): 0.84-1.32
# on this machine. A pacer that spins while it waits or draws twice a pass
# takes it to 2 or more. The share itself is information.
def cpu_rows():
    """The share of one core from clock ticks, while spinning and stopped (with
    --web, the mesh spinning alone: what the page is held against)."""
    kinds = (("mesh", "mesh at detail 72"),) if web_only else (
        ("library", "library sphere"), ("mesh", "mesh at detail 72"))
    for kind, label in kinds:
        share = spread(cpu_shares(kind))
        add(f"Viewer's share of one core, spinning, {label} (%)", *share, digits=1)
        if web_only:
            continue
        per_frame = spread(read_numbers(f"unpaced-{kind}.txt"))
        unpaced = [60 * ms / 10 if ms is not None else None for ms in per_frame]  # % of one core
        add(f"Spinning, {label}: 60 frames drawn back to back (% of one core)", *unpaced, digits=1)
        add(f"Spinning, {label}: share / 60 frames drawn back to back", ratio(share[0], unpaced[0]),
            target=1.5, digits=3)
    if not web_only:
        add("Viewer's share of one core, stopped with a (%)", *spread(cpu_shares("stopped")), target=1,
            digits=1)



# The web page (bench/web_bench.py): the page as built ("new") beside 1.4.0's
# ("ref"), built in the same run, and against the desktop viewer's figures
# above from the same run.
web = key_values("web.txt")
PAGES = (("ref", "1.4.0's page"), ("new", "page"))


def web_numbers(key):
    try:
        return [float(v) for v in web[key].split()]
    except (KeyError, ValueError):
        return []


def web_cpu_shares(key):
    """Percent of one core, the browser's processes together, over each
    interval between samples TICKS@SECONDS; runs of samples apart from each
    other separated by commas."""
    shares = []
    try:
        hz = float(web["clock_ticks_per_second"])
        for run in web[key].split(","):
            samples = [tuple(float(x) for x in s.split("@")) for s in run.split()]
            shares += [100 * (t1 - t0) / hz / (s1 - s0)
                       for (t0, s0), (t1, s1) in zip(samples, samples[1:]) if s1 > s0]
    except (KeyError, ValueError):
        return []
    return shares


def web_rows():
    # What a frame of the spinning textured mesh costs the page in Chromium:
    # its WebGL draw calls and the bytes it uploads are held against their
    # targets in every frame measured (the worst, "Max"), its own time in the
    # animation frame by the median, and against 1.4.0's in the same run.
    # The outlines are drawn 16,383 edges a call (their indices are 16-bit,
    # the same for every call): 18 calls at detail 300, 185 at 1000. The
    # page's own time is held at detail 72 and 300; at 1000 it is set
    # beside the desktop viewer's frame at the same detail (frame.json).
    frame = aggregates("frame.json")
    most_draws = {72: 4, 300: 20, 1000: 200}
    for detail in (72, 300, 1000):
        for fill in ("filled", "outlined"):
            state = f"detail {detail}, {fill}"
            own = {}
            for page, name in PAGES:
                if page == "ref" and detail == 1000:
                    continue
                key = f"{page}_{detail}_{fill}"
                new = page == "new"
                add(f"Web frame, {state}: {name}, WebGL draw calls", *spread(web_numbers("draws_" + key)),
                    target=(4 if fill == "filled" else most_draws[detail]) if new else None, digits=0, worst=True)
                uploads = [v / 1000 for v in web_numbers("upload_bytes_" + key)]
                add(f"Web frame, {state}: {name}, bytes uploaded (KB)", *spread(uploads),
                    target=4 if new else None, digits=2, worst=True)
                add(f"Web frame, {state}: {name}, WebGL calls", *spread(web_numbers("gl_calls_" + key)), digits=0)
                own[page] = spread(web_numbers("own_ms_" + key))
                add(f"Web frame, {state}: {name}, own time in the animation frame (ms)", *own[page],
                    target=2 if new and detail < 1000 else None, digits=3)
                add(f"Web frame, {state}: {name}, frames drawn a second meanwhile",
                    *spread(web_numbers("frame_rate_" + key)), digits=1)
            if detail < 1000:
                add(f"Web frame, {state}: own time, page / 1.4.0's page", ratio(own["new"][0], own["ref"][0]),
                    target=0.1, digits=3)
            desktop = counter(frame, f"frame/{detail}", "mesh_ms")[0]
            add(f"Web frame, {state}: own time / desktop viewer's frame of the mesh, filled", ratio(own["new"][0], desktop),
                digits=3)

    desktop_start = counter(startup, "startup", "with_image_ms")[0]
    for key, name in (("browser", "Chromium"), ("firefox", "Firefox")):
        if web.get(key):
            notes.append(f"{name}: {web[key]}")
    for page, name in PAGES:
        first = spread(web_numbers("first_frame_ms_" + page))
        add(f"Web, Chromium: {name}, navigation to first frame, browser running (ms)", *first, digits=1)
        add(f"Web: {name}, first frame / desktop start-up with the image", ratio(first[0], desktop_start),
            target=2.0 if page == "new" else None, digits=3)
    # Where the first frame's time goes: when the files had arrived and when
    # the page drew, from the navigation's start by the page's own clock.
    for page, name in PAGES:
        for key, label in (("js", "terre.js arrived"), ("wasm", "terre.wasm arrived"),
                           ("image", "the image arrived"), ("frame", "first frame drawn")):
            add(f"Web, Chromium: {name}, first frame: {label} at (ms)",
                *spread(web_numbers(f"first_{key}_at_ms_{page}")), digits=1)
    # A slow network: whether streaming compilation and fetching the image
    # as the page opens pay. Information, for the page's design.
    throttled = {}
    for variant, label in (("as_built", "as built"), ("early_image", "image fetched at once"),
                           ("streaming", "program compiled as it arrives"),
                           ("streaming_early_image", "both")):
        throttled[variant] = spread(web_numbers("throttled_ms_" + variant))
        add(f"Web, 1.6 Mbit/s and 150 ms: page to first frame, {label} (ms)", *throttled[variant], digits=0)
    base = throttled["as_built"][0]
    for variant, label in (("early_image", "image fetched at once"), ("streaming", "program compiled as it arrives"),
                           ("streaming_early_image", "both")):
        add(f"Web, throttled: {label} / as built", ratio(throttled[variant][0], base), digits=3)
    if web.get("sw") == "yes":
        for key, label in (("sw_first_visit_ms", "first visit"),
                           ("sw_second_visit_ms", "second visit, from the service worker's cache")):
            visit = spread(web_numbers(key))
            add(f"Web: page to first frame, {label} (ms)", *visit, digits=1)
            add(f"Web: {label} / desktop start-up with the image", ratio(visit[0], desktop_start), digits=3)
        add("Web: requests that reached the server on the second visits", web.get("sw_second_visit_requests"))
        if web.get("sw_second_visit_paths"):
            notes.append("Requests that reached the server on the second visits: " + web["sw_second_visit_paths"])
    else:
        rows.append(("Web: the page's service worker", web.get("sw", "-") == "no" and "none" or "-",
                     "", "", "", ""))

    # Frames a second and the browser's CPU while the textured mesh spins,
    # against a page that only clears its canvas every frame: Chromium draws
    # WebGL with its own SwiftShader, on the CPU, in its GPU process, so its
    # floor is high and the page is held by what it adds to it; Firefox draws
    # on the X server's Mesa, as the desktop viewer does, and is held whole.
    desktop_share = spread(cpu_shares("mesh"))[0]
    for browser_key, browser_name in (("chromium", "Chromium"), ("firefox", "Firefox")):
        shares = {}
        for page, name in (("floor", "a page that only clears its canvas"),) + PAGES:
            key = f"{browser_key}_{page}"
            add(f"Web, {browser_name}: {name}, frames drawn a second, spinning", *spread(web_numbers("frames_" + key)),
                target=63 if page == "new" else None, at_least=57 if page == "new" else None, digits=1)
            shares[page] = spread(web_cpu_shares("cpu_" + key))
            add(f"Web, {browser_name}: {name}, browser's share of one core, all processes (%)", *shares[page],
                digits=1)
            if web.get("cpu_kinds_" + key):
                notes.append(f"{browser_name}, {name}: share of one core by process (%), "
                             + web["cpu_kinds_" + key].replace(" ", ", ").replace(":", " "))
        for page, name in PAGES:
            whole = ratio(shares[page][0], desktop_share)
            above = None
            if shares[page][0] is not None and shares["floor"][0] is not None:
                above = ratio(shares[page][0] - shares["floor"][0], desktop_share)
            held = page == "new"
            add(f"Web, {browser_name}: {name}, browser's share / desktop viewer's", whole,
                target=1.5 if held and browser_key == "firefox" else None, digits=3)
            add(f"Web, {browser_name}: {name}, browser's share above its floor / desktop viewer's", above,
                target=1.5 if held and browser_key == "chromium" else None, digits=3)

    image_kb = None
    try:
        image_kb = int(web["image_bytes"]) / 1000
    except (KeyError, ValueError):
        pass
    for page, name in PAGES:
        try:
            code_kb = (int(web["js_gzip_bytes_" + page]) + int(web["wasm_gzip_bytes_" + page])) / 1000
        except (KeyError, ValueError):
            code_kb = None
        add(f"Web: {name}, .js + .wasm gzipped (KB)", code_kb, target=150 if page == "new" else None, digits=1)
        add(f"Web: {name}, code gzipped / image", ratio(code_kb, image_kb), digits=3)
    add("Web: the image, Terre-02048.png (KB)", image_kb, digits=1)

def screen_rows():
    """The page's textured mesh spinning at a phone's, a tablet's and a
    desktop window's size, in Chromium and Firefox held to two cores, beside
    the desktop viewer in a window as large in device pixels (also on two
    cores). Information: SwiftShader draws Chromium's WebGL on the CPU, in
    proportion to the canvas's area, and may not keep 60 frames a second at
    the larger sizes; the page's sharpness is not lowered for it."""
    for screen, words in (("phone", "phone 390 x 844 at 3"), ("tablet", "tablet 820 x 1180 at 2"),
                          ("desktop", "desktop window 1366 x 768")):
        desktop = spread(cpu_shares("mesh_screen_" + screen))
        side = web.get("pixels_screen_chromium_" + screen) or web.get("pixels_screen_firefox_" + screen) or "?"
        add(f"Screen {words} ({side} px a side): desktop viewer's share of one core (%)", *desktop, digits=1)
        for browser_key, browser_name in (("chromium", "Chromium"), ("firefox", "Firefox")):
            key = f"{browser_key}_{screen}"
            add(f"Screen {words}: {browser_name}, frames drawn a second, spinning",
                *spread(web_numbers("frames_screen_" + key)), digits=1)
            share = spread(web_cpu_shares("cpu_screen_" + key))
            add(f"Screen {words}: {browser_name}, browser's share of one core, all processes (%)", *share, digits=1)
            add(f"Screen {words}: {browser_name}, browser's share / desktop viewer's", ratio(share[0], desktop[0]),
                digits=3)
            if web.get("cpu_kinds_screen_" + key):
                notes.append(f"{browser_name}, {words}: share of one core by process (%), "
                             + web["cpu_kinds_screen_" + key].replace(" ", ", ").replace(":", " "))


def soak_rows():
    # Soak
    soak = key_values("soak.txt")


    def soak_number(key):
        try:
            return float(soak[key])
        except (KeyError, ValueError):
            return None


    rss1, rss_end = soak_number("rss_after_1s_kib"), soak_number("rss_at_end_kib")
    add(f"Soak ({soak.get('seconds', '?')} s, {soak.get('keys', '?')} keys): resident memory after 1 s (MiB)",
        rss1 and rss1 / 1024)
    rss_cycle = soak_number("rss_after_first_cycle_kib")
    add("Soak: resident memory once every key state was drawn (MiB)", rss_cycle and rss_cycle / 1024)
    add("Soak: resident memory at the end (MiB)", rss_end and rss_end / 1024)
    # Mesa compiles code the first time each drawing state appears, and keeps it:
    # growth until every state was drawn once is information; growth after it
    # would be a leak.
    first = (rss_cycle - rss1) / 1024 if rss1 is not None and rss_cycle is not None else None
    add("Soak: growth while each key state was first drawn (MiB)", first)
    late = (rss_end - rss_cycle) / 1024 if rss_cycle is not None and rss_end is not None else None
    add("Soak: growth after every key state was drawn (MiB)", late, target=1.0)
    errors = soak_number("gl_error_lines")
    add("Soak: \"Attention, erreur OpenGL\" lines", errors, target=0, digits=0)
    spinning = soak.get("spin_advancing")
    rows.append(("Soak: spin still advancing at the end", spinning or "-", "", "", "yes",
                 "yes" if spinning == "yes" else "NO"))
    if spinning != "yes":
        failed.append("soak spin")



def memory_rows():
    # What a detail costs in memory (bench/memory_bench.py): the page in
    # Chromium beside the desktop viewer, each from its own detail 72 filled,
    # the spin off. The browser's resident memory is all its processes',
    # WebGL's buffers counted there once or more (Chromium copies them to
    # its GPU process); the page's WebAssembly memory never shrinks, so it
    # is the most the page has needed so far.
    memory = key_values("memory.txt")

    def number(key):
        try:
            return float(memory[key])
        except (KeyError, ValueError):
            return None

    def growth(who, sphere, state):
        base, now = number(f"{who}_rss_kib_{sphere}_72_filled"), number(f"{who}_rss_kib_{sphere}_{state}")
        return (now - base) / 1024 if base is not None and now is not None else None

    targets = {(300, "outlined"): 2.0, (1000, "outlined"): 3.0, (1000, "filled"): 3.0}
    for sphere, name in (("library", "library sphere"), ("mesh", "mesh")):
        for detail in (72, 300, 1000):
            for fill in ("filled", "outlined"):
                state = f"{sphere}_{detail}_{fill}"
                label = f"Memory, {name}, detail {detail}, {fill}"
                desktop, page = growth("desktop", sphere, f"{detail}_{fill}"), growth("page", sphere, f"{detail}_{fill}")
                if (detail, fill) != (72, "filled"):
                    add(f"{label}: desktop viewer's growth (MiB)", desktop, digits=1)
                    add(f"{label}: browser's growth (MiB)", page, digits=1)
                    target = targets.get((detail, fill))
                    add(f"{label}: browser's growth / desktop viewer's", ratio(page, desktop), target=target, digits=2)
                wasm, buffers = number("page_wasm_bytes_" + state), number("page_buffer_bytes_" + state)
                add(f"{label}: page's WebAssembly memory (MB)", wasm and wasm / 1e6, digits=1)
                add(f"{label}: page's live WebGL buffers (MB)", buffers and buffers / 1e6, digits=2)
        first, back = number(f"page_buffer_bytes_{sphere}_72_filled"), number(f"page_buffer_bytes_{sphere}_back")
        add(f"Memory, {name}: live WebGL buffers back at detail 72 / at 72 first", ratio(back, first), target=2.0,
            digits=2)
        add(f"Memory, {name}: browser's growth back at detail 72 (MiB)", growth("page", sphere, "back"), digits=1)
        add(f"Memory, {name}: desktop viewer's growth back at detail 72 (MiB)", growth("desktop", sphere, "back"),
            digits=1)
    once, again = growth("page", "mesh", "1000_outlined"), growth("page", "mesh", "again_1000")
    add("Memory, mesh, detail 1000 outlined: browser's growth, second climb / first", ratio(again, once),
        target=1.1, digits=2)
    first, back = number("page_buffer_bytes_mesh_72_filled"), number("page_buffer_bytes_mesh_again_back")
    add("Memory, mesh: live WebGL buffers back at detail 72 after the second climb / at 72 first",
        ratio(back, first), target=2.0, digits=2)


if not web_only:
    loading_and_frames()
startup_rows()
if not web_only:
    idle_passes()
cpu_rows()
web_rows()
memory_rows()
screen_rows()
if not web_only:
    soak_rows()

widths = [max(len(str(r[i])) for r in rows + [("Figure", "Median", "Min", "Max", "Target", "Holds")])
          for i in range(6)]
header = ("Figure", "Median", "Min", "Max", "Target", "Holds")
print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    cells = [str(r[0]).ljust(widths[0])] + [str(c).rjust(w) for c, w in zip(r[1:4], widths[1:4])] \
        + [str(r[4]).ljust(widths[4]), str(r[5]).ljust(widths[5])]
    print("| " + " | ".join(cells) + " |")
if notes:
    print("\n" + "\n".join(notes))
if failed:
    print("\nNot holding: " + "; ".join(failed))
sys.exit(1 if failed else 0)

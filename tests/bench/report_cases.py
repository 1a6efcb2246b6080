#!/usr/bin/env python3
"""bench/report.py's web rows against a table of made-up runs: which figures
are held against which targets, how (the worst frame for the draw calls and
uploads, Chromium's share above its floor, the page against 1.4.0's page),
and that a missing figure never passes.

    report_cases.py REPORT_PY

Each case writes the files of one `scripts/bench --web` run into a temporary
folder, runs the report on it, and checks its exit status and the "Holds"
column of the rows named. Prints one line per case; exits 1 when one fails.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile


def shares(percent, hz=100, seconds=12, apart=False):
    """Clock-tick samples TICKS@SECONDS over three turns at `percent` of a
    core: one after the other, or (apart) each turn's bounds on its own,
    between the turns a pause of 100 s in which the clock ticks ran on
    at 100 %."""
    per_turn = percent / 100 * hz * seconds
    if not apart:
        return " ".join("%d@%d" % (round(i * per_turn), i * seconds) for i in range(4))
    turns = []
    for i in range(3):
        start, ticks = i * (seconds + 100), i * (per_turn + hz * 100)
        turns.append("%d@%d %d@%d" % (round(ticks), start, round(ticks + per_turn), start + seconds))
    return ",".join(turns)


# The desktop viewer: 100 ms to its first frame, 30 % of a core spinning.
STARTUP = {"benchmarks": [
    {"run_type": "aggregate", "run_name": "startup/iterations:1", "aggregate_name": name, "with_image_ms": 100.0,
     "without_image_ms": 70.0, "bare_decode_ms": 25.0, "ratio": 1.43, "ratio_to_floor": 1.05}
    for name in ("median", "min", "max")]}
CPU = "clock_ticks_per_second=100\nmesh=%s\n" % shares(30)

# A run in which the page holds every target and 1.4.0's page none.
WEB = {
    "browser": "Chromium 1", "firefox": "Firefox 1", "clock_ticks_per_second": "100", "isolated": "yes",
    "first_frame_ms_ref": "420 400 410", "first_frame_ms_new": "150 160 140",
    "throttled_ms_as_built": "9000", "throttled_ms_early_image": "8800",
    "throttled_ms_streaming": "9100", "throttled_ms_streaming_early_image": "8900",
    "sw": "yes", "sw_first_visit_ms": "200", "sw_second_visit_ms": "120", "sw_second_visit_requests": "1",
    "js_gzip_bytes_ref": "60000", "wasm_gzip_bytes_ref": "65000",
    "js_gzip_bytes_new": "50000", "wasm_gzip_bytes_new": "60000", "image_bytes": "1625412",
    "cpu_chromium_floor": shares(60, apart=True), "cpu_chromium_ref": shares(190, apart=True),
    "cpu_chromium_new": shares(100, apart=True),
    "cpu_firefox_floor": shares(10, apart=True), "cpu_firefox_ref": shares(110, apart=True),
    "cpu_firefox_new": shares(40, apart=True),
}
for browser in ("chromium", "firefox"):
    for page in ("floor", "ref", "new"):
        WEB["frames_%s_%s" % (browser, page)] = "30 31 29" if page == "ref" else "60 59.9 60.1"
for detail in (72, 300, 1000):
    for fill in ("filled", "outlined"):
        key = "%d_%s" % (detail, fill)
        WEB["draws_ref_" + key] = "%d %d" % (detail, detail)
        WEB["upload_bytes_ref_" + key] = "1119744 1119744"
        WEB["gl_calls_ref_" + key] = "2020 2020"
        WEB["own_ms_ref_" + key] = "7 8 6"
        WEB["draws_new_" + key] = "2 2 2"
        WEB["upload_bytes_new_" + key] = "0 0 0"
        WEB["gl_calls_new_" + key] = "30 30 30"
        WEB["own_ms_new_" + key] = "0.5 0.6 0.4"

# The memory of a detail (memory.txt): the desktop viewer from 100 MiB,
# the browser from 1000 MiB, growing by 1.6 times the viewer's at detail
# 300 and 2.5 times at 1000; every buffer given back.
def memory_run():
    figures = {}
    for sphere in ("library", "mesh"):
        for state, desktop, page, buffers in (("72_filled", 0, 0, 600000), ("72_outlined", 1, 8, 2600000),
                                              ("300_filled", 40, 10, 8000000), ("300_outlined", 50, 80, 45000000),
                                              ("1000_filled", 70, 150, 88000000),
                                              ("1000_outlined", 80, 200, 496000000), ("back", 80, 140, 600000),
                                              ("again_1000", 80, 200, 496000000), ("again_back", 80, 140, 600000)):
            figures["desktop_rss_kib_%s_%s" % (sphere, state)] = str((100 + desktop) * 1024)
            figures["page_rss_kib_%s_%s" % (sphere, state)] = str((1000 + page) * 1024)
            figures["page_wasm_bytes_%s_%s" % (sphere, state)] = "36765696"
            figures["page_buffer_bytes_%s_%s" % (sphere, state)] = str(buffers)
    return figures


MEMORY = memory_run()
MEMORY_300 = "Memory, mesh, detail 300, outlined: browser's growth / desktop viewer's"
MEMORY_1000 = "Memory, mesh, detail 1000, outlined: browser's growth / desktop viewer's"
GIVEN_BACK = "Memory, mesh: live WebGL buffers back at detail 72 / at 72 first"
SECOND_CLIMB = "Memory, mesh, detail 1000 outlined: browser's growth, second climb / first"
DRAWS_72 = "Web frame, detail 72, filled: page, WebGL draw calls"
UPLOADS_300 = "Web frame, detail 300, outlined: page, bytes uploaded (KB)"
OWN_72 = "Web frame, detail 72, filled: page, own time in the animation frame (ms)"
OWN_RATIO_72 = "Web frame, detail 72, filled: own time, page / 1.4.0's page"
CHROMIUM_ABOVE_FLOOR = "Web, Chromium: page, browser's share above its floor / desktop viewer's"
FIREFOX_SHARE = "Web, Firefox: page, browser's share / desktop viewer's"
CHROMIUM_FRAMES = "Web, Chromium: page, frames drawn a second, spinning"
FIRST_FRAME = "Web: page, first frame / desktop start-up with the image"
CODE = "Web: page, .js + .wasm gzipped (KB)"
REFERENCE_DRAWS = "Web frame, detail 72, filled: 1.4.0's page, WebGL draw calls"

# (what the run shows, changes to WEB (None: no web.txt at all), exit
# status, {row: its "Holds" cell}).
CASES = [
    ("every figure within its target, 1.4.0's page within none", {}, 0,
     {DRAWS_72: "yes", UPLOADS_300: "yes", OWN_72: "yes", OWN_RATIO_72: "yes", CHROMIUM_ABOVE_FLOOR: "yes",
      FIREFOX_SHARE: "yes", CHROMIUM_FRAMES: "yes", FIRST_FRAME: "yes", CODE: "yes", REFERENCE_DRAWS: ""}),
    ("one frame of 5 draws among frames of 2", {"draws_new_72_filled": "2 2 5 2 2"}, 1, {DRAWS_72: "NO"}),
    ("one frame uploading 5 KB among frames uploading nothing", {"upload_bytes_new_300_outlined": "0 5000 0 0 0"},
     1, {UPLOADS_300: "NO"}),
    ("own time within 2 ms, but a seventh of 1.4.0's", {"own_ms_new_72_filled": "1 1 1"}, 1,
     {OWN_72: "yes", OWN_RATIO_72: "NO"}),
    ("Chromium's floor low: the page's share is mostly its own", {"cpu_chromium_floor": shares(10, apart=True)}, 1,
     {CHROMIUM_ABOVE_FLOOR: "NO"}),
    ("Firefox at 1.6 times the desktop viewer's share", {"cpu_firefox_new": shares(48, apart=True)}, 1, {FIREFOX_SHARE: "NO"}),
    ("Chromium at 30 frames a second", {"frames_chromium_new": "30 31 29"}, 1, {CHROMIUM_FRAMES: "NO"}),
    ("the first frame 2.5 times the desktop's start-up", {"first_frame_ms_new": "250 240 260"}, 1,
     {FIRST_FRAME: "NO"}),
    ("the code at 151 KB gzipped", {"js_gzip_bytes_new": "91000"}, 1, {CODE: "NO"}),
    ("the memory of every detail within its target", {}, 0,
     {MEMORY_300: "yes", MEMORY_1000: "yes", GIVEN_BACK: "yes", SECOND_CLIMB: "yes"}),
    ("outlined at detail 1000, the browser growing by 4 times the desktop viewer's",
     {"memory": {"page_rss_kib_mesh_1000_outlined": str(1320 * 1024)}}, 1, {MEMORY_1000: "NO", MEMORY_300: "yes"}),
    ("the buffers three times what they were, back at detail 72",
     {"memory": {"page_buffer_bytes_mesh_back": "1800000"}}, 1, {GIVEN_BACK: "NO"}),
    ("a second climb to detail 1000 costing half as much again",
     {"memory": {"page_rss_kib_mesh_again_1000": str(1300 * 1024)}}, 1, {SECOND_CLIMB: "NO"}),
    ("no web figures at all", None, 1, {DRAWS_72: "NO", OWN_RATIO_72: "NO", FIRST_FRAME: "NO", CODE: "NO"}),
]


def table(text):
    """{figure: holds} from the report's Markdown table."""
    rows = {}
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if line.startswith("| ") and len(cells) == 6:
            rows[cells[0]] = cells[5]
    return rows


def run_case(report, changes):
    folder = tempfile.mkdtemp(prefix="terre-report-case-")
    try:
        with open(os.path.join(folder, "startup.json"), "w") as f:
            json.dump(STARTUP, f)
        with open(os.path.join(folder, "cpu.txt"), "w") as f:
            f.write(CPU)
        if changes is not None:
            changes = dict(changes)
            memory = dict(MEMORY, **changes.pop("memory", {}))
            with open(os.path.join(folder, "web.txt"), "w") as f:
                for key, value in dict(WEB, **changes).items():
                    f.write("%s=%s\n" % (key, value))
            with open(os.path.join(folder, "memory.txt"), "w") as f:
                for key, value in memory.items():
                    f.write("%s=%s\n" % (key, value))
        done = subprocess.run([sys.executable, report, "--web", folder], capture_output=True, text=True,
                              timeout=60)
        return done.returncode, done.stdout + done.stderr
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report_cases.py REPORT_PY")
    failed = 0
    for name, changes, status, expected in CASES:
        code, output = run_case(sys.argv[1], changes)
        rows = table(output)
        wrong = ["%s: %r, not %r" % (row, rows.get(row, "(no such row)"), holds)
                 for row, holds in expected.items() if rows.get(row) != holds]
        if code != status:
            wrong.append("exit status %d, not %d" % (code, status))
        print("%s: %s" % ("ok" if not wrong else "FAILED", name))
        for line in wrong:
            print("    " + line)
        if wrong:
            failed += 1
            print(output)
    print("%d of %d cases failed" % (failed, len(CASES)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

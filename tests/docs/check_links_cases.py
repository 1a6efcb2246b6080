#!/usr/bin/env python3
"""Runs check_links.py on small pages with known outcomes.

    check_links_cases.py CHECK_LINKS_PY

Each case is a tree of pages, written to a scratch folder; the checker must
pass it, or fail it with a line that holds the words given.
"""
import os
import subprocess
import sys
import tempfile

# (name, {path: text}, None to pass or the words of the expected failure)
CASES = [
    ("links, images and anchors that resolve", {
        "README.md": "\n".join([
            "# terre",
            "",
            "![The globe](docs/globe.png) [the guide](docs/guide.md),",
            "[its start](docs/guide.md#start-up-glut-and-the-window)",
            "and [the second Notes](docs/guide.md#notes-1), [titled](docs/guide.md \"The guide\"),",
            "[a folder](src/), [a source line](src/main.cpp#L12),",
            "[below](#the-----keys), [accents](#où-la-terre-tourne),",
            "[the underlined one](#set-up), [another site](https://example.org/x.md#nothing),",
            "[mail](mailto:someone@example.org), [by reference][guide].",
            "",
            "## The `+` / `-` keys",
            "",
            "## Où la terre tourne",
            "",
            "Set up",
            "------",
            "",
            "[guide]: docs/guide.md#notes",
            "",
        ]),
        "docs/guide.md": "\n".join([
            "# Start-up: GLUT and the window",
            "",
            "## Notes",
            "",
            "## Notes",
            "",
            "Back to [the front page](../README.md#terre).",
            "",
        ]),
        "docs/globe.png": "",
        "src/main.cpp": "int main() {}\n",
    }, None),
    ("links in code are not read", {
        "README.md": "\n".join([
            "# terre",
            "",
            "`[not a link](missing.md)` and ``[nor this](missing.md)``",
            "",
            "```sh",
            "echo '[nor](missing.md)'",
            "```",
            "",
            "An example:",
            "",
            "    [indented](missing.md)",
            "",
            "Nor `a span that runs",
            "over a line [x](missing.md)`.",
            "",
            "# [a link in a heading](README.md)",
            "",
            "[to it](#a-link-in-a-heading)",
            "",
        ]),
    }, None),
    ("a missing file", {
        "README.md": "See [building](docs/building.md).\n",
    }, "README.md:1: docs/building.md: no such file or folder"),
    ("a missing image", {
        "docs/guide.md": "# Guide\n\nText.\n\n![The mesh](figures/mesh.png)\n",
    }, "docs/guide.md:5: figures/mesh.png: no such file or folder"),
    ("a link from docs/ that forgets the ../", {
        "README.md": "# terre\n",
        "docs/guide.md": "[the front page](README.md)\n",
    }, "docs/guide.md:1: README.md: no such file or folder"),
    ("an anchor that no heading of the page has", {
        "README.md": "# terre\n\n## Using it\n\nSee [keys](#using-it-1).\n",
    }, "#using-it-1 in README.md"),
    ("an anchor that the other page lacks", {
        "README.md": "[tests](docs/testing.md#the-pngsuite-table)\n",
        "docs/testing.md": "# Testing\n\n## PngSuite\n",
    }, "no heading with the anchor #the-pngsuite-table in docs/testing.md"),
    ("an anchor with the heading's punctuation kept", {
        "README.md": "# 64-bit ARM (Raspberry Pi OS)\n\n[arm](#64-bit-arm-(raspberry-pi-os))\n",
    }, "no heading with the anchor"),
    ("an anchor in capitals", {
        "README.md": "# Using it\n\n[keys](#Using-it)\n",
    }, "no heading with the anchor #Using-it"),
    ("a heading inside a code block is not an anchor", {
        "README.md": "# terre\n\n```\n# Not a heading\n```\n\n[x](#not-a-heading)\n",
    }, "no heading with the anchor #not-a-heading"),
    ("a reference definition to a missing page", {
        "README.md": "See [the guide][g].\n\n[g]: docs/guide.md\n",
    }, "README.md:3: docs/guide.md: no such file or folder"),
    ("a link out of the repository", {
        "docs/guide.md": "[up](../../etc/passwd)\n",
    }, "leads out of the repository"),
    ("an anchor on a source file that is not a line", {
        "README.md": "[main](src/main.cpp#main)\n",
        "src/main.cpp": "int main() {}\n",
    }, "an anchor on a file that is not Markdown"),
]


def run_case(checker, files):
    with tempfile.TemporaryDirectory(prefix="terre-links-") as scratch:
        root = os.path.join(scratch, "repo")
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        pages = sorted(p for p in files if p.endswith(".md"))
        done = subprocess.run([sys.executable, checker, root] + pages,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True, timeout=60)
        return done.returncode, done.stdout


def main(argv):
    checker = argv[1]
    failures = 0
    for name, files, expected in CASES:
        status, output = run_case(checker, files)
        if expected is None and status != 0:
            print("FAIL: %s: the checker refused it:\n%s" % (name, output))
            failures += 1
        elif expected is not None and (status != 1 or expected not in output):
            print("FAIL: %s: expected status 1 and a line with %r; got status %d:\n%s"
                  % (name, expected, status, output))
            failures += 1
        else:
            print("ok: %s" % name)
    if failures:
        print("%d of %d cases failed" % (failures, len(CASES)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

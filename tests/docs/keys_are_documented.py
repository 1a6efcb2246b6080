#!/usr/bin/env python3
"""The passages of the documents that explain the viewer's keys in prose name
every key of the table of commands (app/commands.tsv), and those that tell
the page's buttons name every button's label: a command added to the table
and not to them fails here, naming the document, the passage and what it
leaves out.

    keys_are_documented.py SOURCE_DIR      check the documents
    keys_are_documented.py --cases         the checker against small passages

A key of one character counts when it stands in backticks (`a`), as the
documents write keys to type, or alone in a table's cell; a named key
(Enter) and a label (Texture) as a word.
"""

import os
import re
import sys

# Each passage: the document, a line that opens it (the passage runs to the
# next blank line, heading or list item), and what it must name.
PASSAGES = [
    ("README.md", "| Input | What it does |", ("keys",)),
    ("README.md", "goes full screen at a tap; a button beside or under the globe gives each", ("labels",)),
    ("docs/how-it-works.md", "- **The keys.** `onKeyboard`", ("keys",)),
    ("docs/web.md", "- Under the globe, one button per command", ("keys", "labels")),
]


def read_commands(table):
    """The table's rows as dictionaries of its columns (the header row,
    commented, names them); the "before" rows are left out."""
    columns = None
    commands = []
    with open(table, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#id\t"):
                columns = line[1:].split("\t")
            if not line or line.startswith("#") or line.startswith("before\t"):
                continue
            fields = line.split("\t")
            commands.append(dict(zip(columns, fields + [""] * (len(columns) - len(fields)))))
    if not commands:
        raise SystemExit("%s: no commands" % table)
    return commands


def passage(text, opening):
    """The lines from the one that holds `opening` to the next blank line,
    heading or list item; None when no line holds it."""
    lines = text.split("\n")
    for start, line in enumerate(lines):
        if opening in line:
            end = start + 1
            while end < len(lines) and lines[end].strip() and not re.match(r"\s*(#|- )", lines[end]):
                end += 1
            return "\n".join(lines[start:end])
    return None


def names_key(text, key):
    if len(key) == 1:
        return ("`%s`" % key) in text or re.search(r"\|\s*%s\s*\|" % re.escape(key), text) is not None
    return re.search(r"\b%s\b" % re.escape(key), text) is not None


def missing(text, commands, what):
    """What of `what` (keys, labels) the passage leaves out."""
    left = []
    for command in commands:
        if "keys" in what and not names_key(text, command["key"]):
            left.append("the key %s (%s)" % (command["key"], command["id"]))
        if "labels" in what and re.search(r"\b%s\b" % re.escape(command["label"]), text) is None:
            left.append("the button %s" % command["label"])
    return left


def check(source):
    commands = read_commands(os.path.join(source, "app", "commands.tsv"))
    problems = []
    for document, opening, what in PASSAGES:
        with open(os.path.join(source, document), encoding="utf-8") as f:
            text = passage(f.read(), opening)
        if text is None:
            problems.append("%s: no passage opens with %r (moved? update PASSAGES in %s)" % (
                document, opening, os.path.basename(__file__)))
            continue
        for name in missing(text, commands, what):
            problems.append("%s, the passage %r...: does not name %s" % (document, opening[:40], name))
    for problem in problems:
        print(problem)
    print("%d passages, %d commands: %s" % (len(PASSAGES), len(commands), "FAILED" if problems else "all named"))
    return 1 if problems else 0


# The checker itself, against passages with a known outcome.
CASES_COMMANDS = [
    {"id": "texture", "key": "Enter", "label": "Texture"},
    {"id": "spin", "key": "a", "label": "Spin"},
    {"id": "fewer", "key": "-", "label": "Fewer"},
]
CASES = [
    # (passage, what, what it leaves out)
    ("Enter switches the texture, `a` the spin, `-` the detail.", ("keys",), []),
    ("| Enter | on |\n| `a` | spin |\n| - | fewer |", ("keys",), []),
    # A letter in a word, or a dash in prose, is no key.
    ("Enter switches a texture - and a spin.", ("keys",), ["the key a (spin)", "the key - (fewer)"]),
    ("Entering the texture, `a`, `-`.", ("keys",), ["the key Enter (texture)"]),
    ("Texture (Enter), Spin (`a`) and Fewer (`-`)", ("keys", "labels"), []),
    ("Texture (Enter), Spinning (`a`), Fewer (`-`)", ("keys", "labels"), ["the button Spin"]),
]


def run_cases():
    failed = 0
    for text, what, expected in CASES:
        got = missing(text, CASES_COMMANDS, what)
        if got != expected:
            failed += 1
            print("FAIL %r: left out %s, not %s" % (text, got, expected))
    text = "intro\n\n- **Keys.** Enter and\n`a` go on\n- next item `-`\n"
    if passage(text, "**Keys.**") != "- **Keys.** Enter and\n`a` go on":
        failed += 1
        print("FAIL the passage runs past its list item: %r" % passage(text, "**Keys.**"))
    print("%d cases: %s" % (len(CASES) + 1, "%d FAILED" % failed if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--cases"]:
        sys.exit(run_cases())
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(check(sys.argv[1]))

#!/usr/bin/env python3
"""Every line of every text file of the sources is under 512 characters, as
lintian's very-long-line-length-in-source-file asks of a source package: it
counts a line with its end, in characters where the file is UTF-8, and
leaves out LICENSES/*.txt, XML, SVG, JSON and binary files.

    lines_fit_lintian.py SOURCE_DIR   the files that git tracks there, or,
                                      outside a clone (the source archive
                                      unpacked), every file but a build
                                      folder's
    lines_fit_lintian.py --cases      the check itself against small files
                                      with known outcomes

Prints each file with a line too long, its line and length, and exits 1.
"""
import os
import subprocess
import sys
import tempfile

LIMIT = 512  # characters, the line's end included
SKIPPED_SUFFIXES = (".png", ".ico", ".gz", ".zip", ".wasm", ".xml", ".sgml", ".svg", ".json", ".jsonl")


def source_files(root):
    """The paths, relative to root, of the files that a source archive of
    root would hold."""
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True).stdout
        if listed:
            return [p for p in listed.decode("utf-8").split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, dirs, files in os.walk(root):
        # A build folder (CMake's, or the packager's obj-*) and version
        # control's own are not the sources.
        dirs[:] = [d for d in dirs if d not in (".git", ".pc")
                   and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)


def longest_line(path):
    """(line number, length) of the file's longest line, or None for a file
    that lintian does not measure."""
    with open(path, "rb") as f:
        data = f.read()
    if b"\0" in data[:8192]:
        return None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    best = None
    for number, line in enumerate(text.splitlines(keepends=True), 1):
        if best is None or len(line) > best[1]:
            best = (number, len(line))
    return best


def too_long(root):
    """'path:line: N characters' for each file whose longest line is LIMIT
    characters or more, its end included."""
    found = []
    for name in source_files(root):
        path = os.path.join(root, name)
        if not os.path.isfile(path) or os.path.islink(path) or name.lower().endswith(SKIPPED_SUFFIXES):
            continue
        if name.startswith("LICENSES/") and name.endswith(".txt"):
            continue
        longest = longest_line(path)
        if longest and longest[1] > LIMIT:
            found.append("%s:%d: %d characters with its end (lintian allows %d)" % (name, longest[0], longest[1],
                                                                                  LIMIT))
    return found


def cases():
    """The check against a folder of small files, outside any clone."""
    table = [
        # (file, contents, whether it is too long)
        ("fits.md", "x" * (LIMIT - 1) + "\n", False),
        ("one-over.md", "short\n" + "x" * LIMIT + "\n", True),
        ("no-end.txt", "x" * LIMIT, False),
        ("no-end-over.txt", "x" * (LIMIT + 1), True),
        # Counted in characters: 500 of two bytes each fit.
        ("accents.md", "é" * 500 + "\n", False),
        ("LICENSES/Long.txt", "x" * 2000 + "\n", False),
        ("data.json", "x" * 2000 + "\n", False),
        ("picture.png", "\0" + "x" * 2000, False),
        ("binary.bin", "\0" + "x" * 2000, False),
        ("sub/deep.cpp", "// " + "x" * 600 + "\n", True),
        # A build folder inside the sources is not part of them.
        ("build/CMakeCache.txt", "x" * 2000 + "\n", False),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        for name, contents, _ in table:
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(contents)
        reported = {line.split(":")[0] for line in too_long(root)}
        for name, _, expected in table:
            if (name in reported) != expected:
                print("FAIL: %s reported %s" % (name, "too long, wrongly" if name in reported else "as fitting"))
                failures += 1
    if failures:
        return 1
    print("All %d cases as expected." % len(table))
    return 0


def main():
    if sys.argv[1:] == ["--cases"]:
        return cases()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = too_long(sys.argv[1])
    for line in found:
        print("FAIL: " + line)
    if found:
        return 1
    print("Every line of the sources' text files is under %d characters." % LIMIT)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that every relative link and #anchor in the project's Markdown resolves.

    check_links.py ROOT [FILE...]

FILEs are paths under ROOT; without any, README.md, CONTRIBUTING.md and
docs/*.md are checked. A link's target must be a file or folder under ROOT;
an #anchor must match a heading of the page it points at (the page itself
when the link is only "#anchor"), slugged as GitHub slugs headings: lower
case, punctuation dropped, spaces turned into hyphens, and a heading that
repeats an earlier slug gets -1, -2, ... Images count as links. Links with a
scheme (https:, mailto:) are not fetched, and nothing inside code is read.

Prints one line per broken link, "FILE:LINE: target: what is wrong", and
exits 1 when there is any; 0 when every link resolves.
"""
import os
import re
import sys
import unicodedata

DEFAULT_PAGES = ["README.md", "CONTRIBUTING.md"]

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
HTML_ID = re.compile(r"<a\s[^>]*(?:name|id)\s*=\s*[\"']([^\"']+)[\"']", re.I)
# [text](target "title") and ![alt](target), the target possibly in <...>.
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^>]*>|[^\s()]*(?:\([^\s()]*\)[^\s()]*)*)(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
LINE_ANCHOR = re.compile(r"^L\d+(-L\d+)?$")


def prose_lines(text, blank_code_spans=True):
    """(line number, line) of the lines outside fenced and indented code
    blocks, with code spans blanked out unless asked otherwise."""
    lines = text.split("\n")
    fence = None
    previous_blank = True
    in_indented = False
    kept = []
    for number, line in enumerate(lines, 1):
        if fence is not None:
            if re.match(r"^ {0,3}" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}[ \t]*$", line):
                fence = None
            previous_blank = False
            continue
        opening = FENCE.match(line)
        if opening:
            fence = opening.group(1)
            continue
        blank = line.strip() == ""
        # An indented block starts after a blank line (not inside a list item,
        # which this project's pages indent by two).
        if not blank and line.startswith("    ") and (previous_blank or in_indented) and not _in_list(kept):
            in_indented = True
            continue
        if not blank:
            in_indented = False
        previous_blank = blank
        kept.append((number, line))
    if not blank_code_spans:
        return kept
    # Code spans may run over a line break inside a paragraph; blank them
    # paragraph by paragraph.
    result = []
    paragraph = []
    for number, line in kept + [(None, "")]:
        if line.strip() == "":
            if paragraph:
                joined = "\n".join(l for _, l in paragraph)
                joined = CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), joined)
                for (n, _), l in zip(paragraph, joined.split("\n")):
                    result.append((n, l))
                paragraph = []
            if number is not None:
                result.append((number, line))
        else:
            paragraph.append((number, line))
    return result


def _in_list(kept):
    for _, line in reversed(kept):
        if line.strip() == "":
            continue
        return bool(re.match(r"^\s*([-*+]|\d+[.)])\s", line)) or line.startswith("  ")
    return False


def _paragraph_line(line):
    """Whether a line can be the text of a heading underlined by = or -."""
    return bool(line.strip()) and not ATX_HEADING.match(line) and "|" not in line \
        and not re.match(r"^\s*([-*+]|\d+[.)])\s", line) and not line.startswith("    ")


def heading_text(raw):
    """The text of a heading as a renderer shows it: code spans, emphasis and
    links reduced to their words."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", raw)
    text = re.sub(r"(`+)(.+?)\1", r"\2", text)
    text = re.sub(r"<[^>]+>", "", text)
    return text.strip()


def slug(text):
    """GitHub's slug of a heading's text: lower case; every character that is
    not a letter, a digit, a space, a hyphen or an underscore dropped; each
    space turned into a hyphen."""
    kept = []
    for char in text.lower():
        category = unicodedata.category(char)
        if char in " -_" or category[0] in "LN" or category == "Mn":
            kept.append("-" if char == " " else char)
    return "".join(kept)


def anchors_of(path):
    """Every anchor that a page defines: its headings' slugs, numbered where
    they repeat, and the names of HTML anchors."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    anchors = set()
    seen = {}
    lines = prose_lines(text, blank_code_spans=False)
    previous = None
    for number, line in lines:
        heading = None
        atx = ATX_HEADING.match(line)
        if atx:
            heading = atx.group(2) or ""
        elif SETEXT_UNDERLINE.match(line) and previous is not None and previous[0] == number - 1 \
                and _paragraph_line(previous[1]):
            heading = previous[1].strip()
        if heading is not None:
            base = slug(heading_text(heading))
            count = seen.get(base, 0)
            anchors.add(base if count == 0 else "%s-%d" % (base, count))
            seen[base] = count + 1
        for name in HTML_ID.findall(line):
            anchors.add(name)
        previous = (number, line)
    return anchors


def links_of(path):
    """(line number, target) of every inline link, image and reference
    definition outside code."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    found = []
    for number, line in prose_lines(text):
        definition = REFERENCE_DEFINITION.match(line)
        if definition:
            found.append((number, definition.group(1)))
            continue
        for match in INLINE_LINK.finditer(line):
            found.append((number, match.group(1)))
    return found


def check_page(root, relative, anchor_cache):
    problems = []
    page = os.path.join(root, relative)
    real_root = os.path.realpath(root)
    for number, target in links_of(page):
        if target.startswith("<") and target.endswith(">"):
            target = target[1:-1]
        where = "%s:%d: %s" % (relative, number, target or "(empty)")
        if target == "":
            problems.append(where + ": the link has no target")
            continue
        if SCHEME.match(target):
            continue  # another site, or mail: not fetched
        path_part, _, anchor = target.partition("#")
        path_part = path_part.split("?", 1)[0]
        if path_part == "":
            linked = page
        elif path_part.startswith("/"):
            linked = os.path.join(root, path_part.lstrip("/"))
        else:
            linked = os.path.join(os.path.dirname(page), path_part)
        linked = os.path.normpath(linked)
        real = os.path.realpath(linked)
        if real != real_root and not real.startswith(real_root + os.sep):
            problems.append(where + ": leads out of the repository")
            continue
        if not os.path.exists(linked):
            problems.append(where + ": no such file or folder")
            continue
        if "#" not in target:
            continue
        if os.path.isdir(linked):
            problems.append(where + ": an anchor on a folder")
            continue
        if not linked.endswith(".md"):
            if not LINE_ANCHOR.match(anchor):
                problems.append(where + ": an anchor on a file that is not Markdown")
            continue
        if linked not in anchor_cache:
            anchor_cache[linked] = anchors_of(linked)
        if anchor not in anchor_cache[linked]:
            problems.append(where + ": no heading with the anchor #%s in %s"
                            % (anchor, os.path.relpath(linked, root)))
    return problems


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: check_links.py ROOT [FILE...]\n")
        return 2
    root = argv[1]
    pages = argv[2:]
    if not pages:
        pages = [p for p in DEFAULT_PAGES if os.path.exists(os.path.join(root, p))]
        docs = os.path.join(root, "docs")
        if os.path.isdir(docs):
            pages += sorted("docs/" + name for name in os.listdir(docs) if name.endswith(".md"))
    problems = []
    anchor_cache = {}
    for page in pages:
        problems += check_page(root, page, anchor_cache)
    for problem in problems:
        print(problem)
    if problems:
        print("%d broken link(s) in %d page(s)" % (len(problems), len(pages)))
        return 1
    print("every link resolves in %d page(s)" % len(pages))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""The guide beside the web page: docs/how-it-works.md, the pages of docs/
that it links, and the README, as HTML pages with their pictures.

    web_guide.py REPO_ROOT OUT_DIR

Writes OUT_DIR/how-it-works.html (and web.html, performance.html,
README.html, ...) and the pictures they show (OUT_DIR/figures/*.png,
OUT_DIR/globe.png, ...), for scripts/build-web to put in the page's folder
as guide/. Rendered with Python-Markdown (Debian's python3-markdown), the
same bytes on every run for the same sources. Under each picture whose
panels show a viewer state, a line of links opens the page (../index.html)
in each panel's state: the fragments are read from docs/figures/views.tsv,
which scripts/figures writes from the states that it draws the panels
from. A link to a page of the guide leads to its HTML; a link to any other
file of the repository, which the guide does not carry, is left as its
text.
"""

import os
import posixpath
import re
import shutil
import sys
import unicodedata
import xml.etree.ElementTree as etree

import markdown
from markdown.extensions import Extension
from markdown.treeprocessors import Treeprocessor

# The guide's first page, and the other page that it starts from.
FIRST = "docs/how-it-works.md"
ALSO = ("README.md",)
VIEWS = "docs/figures/views.tsv"
# Where the page is, from the guide's pages.
PAGE = "../index.html"

PANEL_WORDS = {1: ["this view"], 2: ["left", "right"], 3: ["left", "middle", "right"],
               4: ["first", "second", "third", "fourth"]}

STYLE = """body { margin: 0 auto; max-width: 46em; padding: 16px; background: #202020; color: #e0e0e0;
  font: 15px/1.5 sans-serif; }
a { color: #8cb8f0; } a:focus-visible { outline: 3px solid #ffd24a; }
code, pre { font: 13px/1.4 monospace; background: #2c2c2c; }
pre { padding: 8px; overflow-x: auto; }
img { max-width: 100%; height: auto; }
table { border-collapse: collapse; } th, td { border: 1px solid #505050; padding: 2px 6px; vertical-align: top; }
p.views { margin-top: 0; font-size: 13px; }
nav { font-size: 13px; margin-bottom: 12px; }"""


def slug(text, separator="-"):
    """A heading's anchor as GitHub makes it, which the sources' links use:
    lower case, punctuation dropped, each space a hyphen."""
    text = unicodedata.normalize("NFKC", text).lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", separator)


def guide_name(path):
    """Where a file of the repository (posix, from its root) goes in the
    guide: docs/X at X, README.md at README.html; a Markdown page as HTML."""
    name = path[len("docs/"):] if path.startswith("docs/") else path
    return name[:-3] + ".html" if name.endswith(".md") else name


def read_views(root):
    """{picture: [fragment of each panel, in order]} from views.tsv."""
    views = {}
    with open(os.path.join(root, VIEWS), encoding="utf-8") as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            picture, panel, fragment = line.rstrip("\n").split("\t")[:3]
            views.setdefault(picture, []).append((int(panel), fragment))
    return {p: [f for _, f in sorted(panels)] for p, panels in views.items()}


class GuideLinks(Treeprocessor):
    """Rewrites one page's links and pictures for the guide, and adds the
    links under its pictures that show viewer states."""

    def __init__(self, md, source, pages, views, pictures):
        super().__init__(md)
        self.source = source      # the page's path in the repository
        self.pages = pages        # the repository's Markdown files that the guide carries
        self.views = views
        self.pictures = pictures  # the pictures that the guide needs, collected here

    def target(self, href):
        """(repository path, anchor) of a relative link, or None."""
        if re.match(r"^[a-z][a-z0-9+.-]*:", href) or href.startswith("#"):
            return None
        path, _, anchor = href.partition("#")
        path = posixpath.normpath(posixpath.join(posixpath.dirname(self.source), path))
        return path, anchor

    def relative(self, path):
        here = posixpath.dirname(guide_name(self.source))
        return posixpath.relpath(guide_name(path), here or ".")

    def run(self, root):
        for parent in root.iter():
            for index, child in enumerate(list(parent)):
                if child.tag == "a":
                    self.link(parent, child)
        for parent in list(root.iter()):
            children = list(parent)
            for index in reversed(range(len(children))):
                paragraph = children[index]
                if paragraph.tag != "p":
                    continue
                line = self.views_line(paragraph)
                if line is not None:
                    parent.insert(index + 1, line)
        return root

    def link(self, parent, a):
        href = a.get("href", "")
        found = self.target(href)
        if found is None:
            return
        path, anchor = found
        if path in self.pages:
            a.set("href", self.relative(path) + ("#" + anchor if anchor else ""))
            return
        # A file that the guide does not carry: its words stay, as code.
        a.tag = "span"
        a.attrib.clear()

    def views_line(self, paragraph):
        """The links under the pictures of `paragraph`, or None."""
        links = []
        images = list(paragraph.iter("img"))
        for image in images:
            found = self.target(image.get("src", ""))
            if found is None:
                continue
            path = found[0]
            self.pictures.add(path)
            image.set("src", self.relative(path))
            fragments = self.views.get(path, [])
            words = PANEL_WORDS.get(len(fragments), [str(i + 1) for i in range(len(fragments))])
            if len(fragments) == 1 and len(images) > 1:
                # Pictures side by side, one view each: named by what they show.
                words = [image.get("alt", "") or words[0]]
            for word, fragment in zip(words, fragments):
                links.append((word, fragment, image.get("alt", "")))
        if not links:
            return None
        line = etree.Element("p", {"class": "views"})
        line.text = "Open the page in this state: " if len(links) == 1 else "Open the page in each state: "
        for i, (word, fragment, alt) in enumerate(links):
            a = etree.SubElement(line, "a", {"href": PAGE + "#" + fragment})
            a.text = word
            if len(links) > 1 and word != alt:
                a.set("aria-label", "%s: %s" % (alt, word) if alt else word)
            a.tail = " · " if i + 1 < len(links) else ""
        return line


class GuideExtension(Extension):
    def __init__(self, processor):
        super().__init__()
        self.processor = processor

    def extendMarkdown(self, md):
        md.treeprocessors.register(self.processor, "terre_guide", 5)


def linked_pages(root, source):
    """The repository's Markdown files under docs/ that `source` links."""
    with open(os.path.join(root, source), encoding="utf-8") as file:
        text = file.read()
    found = set()
    for href in re.findall(r"\]\(([^)\s]+)\)", text):
        path = href.partition("#")[0]
        if not path.endswith(".md") or re.match(r"^[a-z]+:", path):
            continue
        path = posixpath.normpath(posixpath.join(posixpath.dirname(source), path))
        if path.startswith("docs/") and os.path.isfile(os.path.join(root, path)):
            found.add(path)
    return found


def page(title, body, source):
    back = posixpath.relpath(PAGE, posixpath.dirname(guide_name(source)) or ".")
    return ("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>%s</title>\n<style>\n%s\n</style>\n</head>\n<body>\n"
            "<nav><a href=\"%s\">The globe</a> · <a href=\"how-it-works.html\">How terre draws the Earth</a></nav>\n"
            "<main>\n%s\n</main>\n</body>\n</html>\n") % (title, STYLE, back, body)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: web_guide.py REPO_ROOT OUT_DIR\n")
        return 2
    root, out = sys.argv[1], sys.argv[2]
    pages = {FIRST} | set(ALSO) | linked_pages(root, FIRST)
    views = read_views(root)
    pictures = set()
    os.makedirs(out, exist_ok=True)
    for source in sorted(pages):
        processor = GuideLinks(None, source, pages, views, pictures)
        md = markdown.Markdown(extensions=["tables", "fenced_code", "toc", GuideExtension(processor)],
                               extension_configs={"toc": {"slugify": slug}}, output_format="html")
        processor.md = md
        with open(os.path.join(root, source), encoding="utf-8") as file:
            text = file.read()
        body = md.convert(text)
        heading = re.search(r"^# (.+)$", text, re.M)
        title = re.sub(r"[`*_\[\]]|\(.*?\)", "", heading.group(1)) if heading else "terre"
        with open(os.path.join(out, guide_name(source)), "w", encoding="utf-8", newline="\n") as file:
            file.write(page(title.replace("&", "&amp;").replace("<", "&lt;"), body, source))
    for picture in sorted(pictures):
        if not picture.startswith("docs/") or not os.path.isfile(os.path.join(root, picture)):
            sys.stderr.write("web_guide.py: %s shows %s, which is not a picture of docs/\n" % (FIRST, picture))
            return 1
        destination = os.path.join(out, guide_name(picture))
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copyfile(os.path.join(root, picture), destination)
    missing = sorted(set(views) - pictures)
    if missing:
        sys.stderr.write("web_guide.py: no page of the guide shows %s, which views.tsv links\n" % ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

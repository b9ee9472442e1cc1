#!/usr/bin/env python3
"""The README and the chapters in docs/ point at files that exist: every relative link and
picture in them ([text](path), ![alt](path), with or without #anchor) names a file or folder of
the source tree, an #anchor names a heading of its page, and every chapter in docs/ is linked
from the README, so none is lost when chapters move or are added.
Usage: links-test.py SOURCE_DIR"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def anchors(path):
    """GitHub's anchors of a page's headings: lower case, punctuation dropped, spaces as '-'."""
    found = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#+\s+(.*)", line)
            if m:
                text = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower())
                found.add(text.replace(" ", "-"))
    return found


def main():
    src = sys.argv[1]
    pages = [os.path.join(src, "README.md")] + sorted(
        os.path.join(src, "docs", n) for n in os.listdir(os.path.join(src, "docs")) if n.endswith(".md"))
    failures = []
    for page in pages:
        text = open(page, encoding="utf-8").read()
        # Code blocks and spans are not links.
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        text = re.sub(r"`[^`\n]*`", "", text)
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target):
                continue  # a URL
            path, _, anchor = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            name = os.path.relpath(page, src)
            if not os.path.exists(where):
                failures.append("%s: %s does not exist" % (name, target))
            elif anchor and where.endswith(".md") and anchor not in anchors(where):
                failures.append("%s: %s has no heading for #%s" % (name, path or name, anchor))
    readme = open(os.path.join(src, "README.md"), encoding="utf-8").read()
    for page in pages[1:]:
        if "docs/" + os.path.basename(page) not in readme:
            failures.append("README.md does not link docs/%s" % os.path.basename(page))
    for f in failures:
        print("FAIL: " + f)
    if failures:
        return 1
    print("links: every link of %d pages resolves" % len(pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())

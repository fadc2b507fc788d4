#!/usr/bin/env python3
"""Checks that every local link of a grabbed copy names a stored file.

    check_links.py ROOT

Every .html page below ROOT is read as a browser reads it: the href, src,
background and srcset values of its tags, character references decoded. A link
that starts with "/" names a file below ROOT (Trawler's links without CLIENT);
a relative link names a file beside its page (CLIENT copies, and the copies of
other tools). Links to another scheme or host, and links to a fragment of the
same page, are not local and are not counted. A file that stands in for a
document that could not be fetched counts as stored.
"""
import html.parser
import os
import re
import sys
import urllib.parse

root = sys.argv[1]
elsewhere = re.compile(r"^(?:[a-z][a-z0-9+.-]*:|//)", re.I)


class References(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.values = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if value is None:
                continue
            if name in ("href", "src", "background"):
                self.values.append(value.strip())
            elif name == "srcset":
                self.values += [c.split()[0] for c in value.split(",") if c.split()]


pages = links = broken = 0
for folder, _, names in os.walk(root):
    for name in names:
        if not name.endswith(".html"):
            continue
        pages += 1
        with open(os.path.join(folder, name), encoding="utf-8", errors="surrogateescape") as f:
            parser = References()
            parser.feed(f.read())
        for ref in parser.values:
            path = ref.split("?")[0].split("#")[0]
            if not path or elsewhere.match(ref):
                continue
            links += 1
            # A browser decodes the link to the bytes of the file name before it opens the file.
            name_bytes = urllib.parse.unquote_to_bytes(path.encode("utf-8", "surrogateescape"))
            base = root if path.startswith("/") else folder
            target = os.path.join(os.fsencode(base), name_bytes.lstrip(b"/"))
            if path.endswith("/"):
                target = os.path.join(target, b"index.html")
            if not os.path.isfile(target):
                broken += 1
                if broken <= 5:
                    print("broken:", os.path.join(folder, name), "->", ref)
print("local links checked: %d in %d pages, broken: %d" % (links, pages, broken))
sys.exit(1 if broken else 0)

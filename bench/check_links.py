#!/usr/bin/env python3
"""Checks that every rewritten local link of a Trawler grab names a stored file.

    check_links.py LOCALPATH
"""
import os
import re
import sys
import urllib.parse

root = sys.argv[1]
attribute = re.compile(r'(?:href|src|background)\s*=\s*"?([^"\s>]*)', re.I)
pages = links = broken = 0
for folder, _, names in os.walk(root):
    for name in names:
        if not name.endswith(".html"):
            continue
        pages += 1
        with open(os.path.join(folder, name), encoding="latin-1") as f:
            text = f.read()
        for ref in attribute.findall(text):
            if not ref.startswith("/"):
                continue
            links += 1
            # A browser decodes the link before it opens the file.
            name = urllib.parse.unquote(ref.split("?")[0].split("#")[0], encoding="latin-1")
            target = os.path.join(root, name.lstrip("/"))
            if ref.endswith("/"):
                target = os.path.join(target, "index.html")
            if not os.path.isfile(target):
                broken += 1
                if broken <= 5:
                    print("broken:", os.path.join(folder, name), "->", ref)
print("local links checked: %d in %d pages, broken: %d" % (links, pages, broken))
sys.exit(1 if broken else 0)

#!/usr/bin/env python3
"""Writes a deterministic synthetic site for grab benchmarks.

    gen_site.py PAGES PORT OUTDIR [SCHEME]

PAGES pages of 4-8 KB in nested folders (s<a>/t<b>/p<i>.html), each with about
20 links to other pages (relative, absolute-path and absolute-URL forms, one
always to the next page so the whole site is reachable from index.html), two
images out of 50, a mailto and a fragment link. The same arguments always
give the same bytes.
"""
import os
import random
import sys

GIF = bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b")


def folder(i):
    return "s%d/t%d" % (i % 20, (i // 20) % 50)


def path(i):
    return "/%s/p%d.html" % (folder(i), i)


def relative(src, dst):
    return os.path.relpath(dst, os.path.dirname(src))


def page(i, pages, port, rng, scheme):
    me = path(i)
    links = []
    targets = [(i + 1) % pages] + [rng.randrange(pages) for _ in range(19)]
    for n, t in enumerate(targets):
        form = n % 3 if n else 0
        if form == 0:
            href = relative(me, path(t))
        elif form == 1:
            href = path(t)
        else:
            href = "%s://127.0.0.1:%d%s" % (scheme, port, path(t))
        links.append('<li><a href="%s">page %d</a></li>' % (href, t))
    images = [rng.randrange(50) for _ in range(2)]
    words = ["harbour", "tide", "lighthouse", "pier", "boat", "net", "gull", "rope", "sail", "keel"]
    filler = []
    size = rng.randrange(3000, 7000)
    while sum(len(p) for p in filler) < size:
        filler.append("<p>" + " ".join(rng.choice(words) for _ in range(40)) + "</p>\n")
    return (
        "<html>\n<head><title>Page %d</title></head>\n<body>\n<h1 id=\"top\">Page %d</h1>\n"
        '<img src="/img/i%d.gif" alt="">\n<img src="%s" alt="">\n'
        "<ul>\n%s\n</ul>\n"
        '<p><a href="mailto:keeper@example.invalid">mail</a> <a href="#sec2">below</a></p>\n'
        '%s<h2 id="sec2">More</h2>\n</body>\n</html>\n'
        % (i, i, images[0], relative(me, "/img/i%d.gif" % images[1]), "\n".join(links), "".join(filler))
    )


def main():
    pages, port, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    scheme = sys.argv[4] if len(sys.argv) > 4 else "http"
    os.makedirs(os.path.join(out, "img"), exist_ok=True)
    for k in range(50):
        with open(os.path.join(out, "img", "i%d.gif" % k), "wb") as f:
            f.write(GIF)
    for i in range(pages):
        target = os.path.join(out, path(i)[1:])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as f:
            f.write(page(i, pages, port, random.Random(i), scheme))
    with open(os.path.join(out, "index.html"), "w") as f:
        f.write('<html><body><h1>Synthetic site</h1><a href="%s">start</a></body></html>\n' % path(0)[1:])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a folder of scanned documents as a practice keeps them: JPEG pages and PDF files of 60 to
600 KiB whose contents are already compressed (random bytes behind the usual headers), so that no
archiver can shrink them. The same seed gives the same folder."""

import os
import random
import sys

if len(sys.argv) != 3:
    sys.exit("usage: make-scans.py <folder> <count>")
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20240612)
os.makedirs(folder, exist_ok=True)
for i in range(count):
    size = rng.randint(60 * 1024, 600 * 1024)
    if i % 4 == 3:
        head = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /XObject /Subtype /Image /Filter /DCTDecode >>\nstream\n"
        name = "sken%04d.pdf" % i
    else:
        head = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x01\x00\xc8\x00\xc8\x00\x00"
        name = "sken%04d.jpg" % i
    with open(os.path.join(folder, name), "wb") as f:
        f.write(head + rng.randbytes(size - len(head)))

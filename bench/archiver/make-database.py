#!/usr/bin/env python3
"""Writes a file that looks like an Access database to an archiver: 4 KiB pages, some empty (zeros),
some holding records of text and numbers (partly filled, the rest zeros), some of bytes that do not
compress (indexes, attachments). The same seed gives the same file."""

import random
import sys

PAGE = 4096
WORDS = (
    "Novak Horvat Krajnc Zupančič Kovačič Potočnik Mlakar Kos Vidmar Golob Turk Božič Kralj Zupan "
    "Ljubljana Maribor Celje Kranj Koper Novo mesto Velenje Ptuj Trbovlje Kamnik Jesenice "
    "pregled recept napotnica izvid terapija kontrola diagnoza zdravilo tableta mg dan "
    "bolečina vročina kašelj tlak sladkor holesterol cepljenje alergija operacija"
).split()


def text_page(rng: random.Random) -> bytes:
    out = bytearray()
    fill = rng.randint(PAGE // 4, PAGE)
    while len(out) < fill:
        record = "%06d|%s %s|%s|%02d.%02d.%04d|%s|%.2f\x00" % (
            rng.randrange(1000000),
            rng.choice(WORDS),
            rng.choice(WORDS),
            " ".join(rng.choices(WORDS, k=rng.randint(2, 12))),
            rng.randint(1, 28),
            rng.randint(1, 12),
            rng.randint(1950, 2024),
            rng.choice(WORDS),
            rng.random() * 1000,
        )
        out += record.encode("utf-8")
    return bytes(out[:fill]) + bytes(PAGE - fill)


def header_page() -> bytes:
    """Page 0 as Access writes it (Jet 4): 0x00, the signature at offset 4, the version byte at 0x14."""
    page = bytearray(PAGE)
    page[1] = 0x01
    page[4:19] = b"Standard Jet DB"
    page[0x14] = 0x01
    return bytes(page)


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit("usage: make-database.py <file> <size in MiB>")
    path, mib = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20240611)
    zero = bytes(PAGE)
    with open(path, "wb") as out:
        out.write(header_page())
        for _ in range(mib * 1024 * 1024 // PAGE - 1):
            kind = rng.random()
            if kind < 0.45:
                out.write(zero)
            elif kind < 0.80:
                out.write(text_page(rng))
            else:
                out.write(rng.randbytes(PAGE))


if __name__ == "__main__":
    main()

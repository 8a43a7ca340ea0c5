#!/usr/bin/python3
"""Checks the committed icon files: they are exactly what tools/make_icon.py makes now, and each
form holds the same 37 x 37 image with the same transparent pixels.

Usage: check_icon.py [--resources DIR]   Exit status 0 when every check passes.

The decoders here are written independently of the generator, so a fault in one of its writers
shows up as a mismatch rather than being repeated.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 37
COLOURS = 78
TRANSPARENT = 746
CANVAS, OFFSET = 48, 5
PNG_SIZES = (48, 96)

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def generated_files(root):
    found = []
    for dirpath, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
    return sorted(found)


def check_regenerated(resources):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(HERE, "make_icon.py"), "--out", out],
                       check=True)
        made = generated_files(out)
        for rel in made:
            committed = os.path.join(resources, rel)
            if not check(os.path.isfile(committed), f"{rel}: generated but not committed"):
                continue
            with open(os.path.join(out, rel), "rb") as a, open(committed, "rb") as b:
                check(a.read() == b.read(),
                      f"{rel}: differs from the generator's output (run tools/make_icon.py)")
    icons = os.path.join(resources, "icons")
    if os.path.isdir(icons):
        for rel in generated_files(icons):
            check("icons/" + rel in made, f"icons/{rel}: committed but no longer generated")
    return made


def parse_xpm(text):
    """Returns (palette {char: (r, g, b) or None}, rows)."""
    check(text.startswith("/* XPM */\n"), "XPM: first line is not /* XPM */")
    check(re.search(r"static const char\s*\*\s*(const\s+)?Ordano_xpm\[\]\s*=\s*\{", text)
          is not None, "XPM: no 'static const char* const Ordano_xpm[] = {' declaration")
    body = text[text.index("{") + 1:text.rindex("}")]
    strings = re.findall(r'"([^"\\]*)"', body)
    check(re.fullmatch(r'(\s*"[^"\\]*"\s*,)*\s*"[^"\\]*"\s*', body) is not None,
          "XPM: the array holds something other than plain strings separated by commas")
    check(len(strings) == 1 + COLOURS + SIZE, f"XPM: {len(strings)} strings")
    check(strings[0] == f"{SIZE} {SIZE} {COLOURS} 1", f"XPM: header {strings[0]!r}")
    palette = {}
    for line in strings[1:1 + COLOURS]:
        m = re.fullmatch(r"(.) c (?:#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})|(None))", line)
        if not check(m is not None, f"XPM: colour line {line!r}"):
            continue
        ch = m.group(1)
        check(ch not in palette, f"XPM: character {ch!r} defined twice")
        check(ch not in "\\\"?", f"XPM: character {ch!r} is unsafe in a C string")
        palette[ch] = None if m.group(5) else tuple(int(m.group(i), 16) for i in (2, 3, 4))
    nones = [ch for ch, c in palette.items() if c is None]
    check(nones == [" "], f"XPM: transparent colours {nones!r}, want exactly the space")
    opaque = [c for c in palette.values() if c is not None]
    check(len(set(opaque)) == len(opaque) == COLOURS - 1, "XPM: opaque colours not all distinct")
    rows = strings[1 + COLOURS:]
    check(len(rows) == SIZE and all(len(r) == SIZE for r in rows), "XPM: not 37 rows of 37")
    pixels = "".join(rows)
    check(set(pixels) <= set(palette), "XPM: a pixel uses an undefined character")
    check(pixels.count(" ") == TRANSPARENT,
          f"XPM: {pixels.count(' ')} transparent pixels, want {TRANSPARENT}")
    unused = sorted(ch for ch in palette if ch not in pixels)
    check(not unused, f"XPM: colours never used: {unused!r}")
    # Greens for the tick, whites and greys for the sheet: nothing reddish, bluish or purple.
    for ch, c in palette.items():
        if c is not None:
            greenish = c[1] - max(c[0], c[2]) >= 10
            neutral = max(c) - min(c) <= 20
            check(greenish or neutral, f"XPM: colour {ch!r} #{bytes(c).hex()} is off the artwork")
    check(any(c and c[1] - max(c[0], c[2]) >= 60 for c in opaque), "XPM: no strong green")
    check(any(c and min(c) >= 240 for c in opaque), "XPM: no white for the paper")
    check(any(c and max(c) - min(c) <= 20 and max(c) < 160 for c in opaque), "XPM: no grey")
    return palette, rows


def image_of(palette, rows):
    """37 x 37 list of (r, g, b) or None."""
    return [[palette.get(ch, (0, 0, 0)) for ch in row] for row in rows]


def check_ico(data, image):
    if not check(len(data) >= 62, "ICO: too short"):
        return
    before = len(failures)
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check((reserved, kind, count) == (0, 1, 1), f"ICO: header {reserved} {kind} {count}")
    w, h, ncol, res, planes, bpp, length, offset = struct.unpack_from("<BBBBHHII", data, 6)
    check((w, h, ncol, res, planes, bpp) == (SIZE, SIZE, 0, 0, 1, 24),
          f"ICO: directory entry {w} {h} {ncol} {res} {planes} {bpp}")
    check(offset == 22 and offset + length == len(data), "ICO: image not the rest of the file")
    (hsize, bw, bh, bplanes, bbits, compression, size_image) = struct.unpack_from(
        "<IiiHHII", data, offset)
    check((hsize, bw, bh, bplanes, bbits, compression) == (40, SIZE, 2 * SIZE, 1, 24, 0),
          f"ICO: BITMAPINFOHEADER {hsize} {bw} {bh} {bplanes} {bbits} {compression}")
    xor_stride = (SIZE * 3 + 3) & ~3
    and_stride = ((SIZE + 31) // 32) * 4
    xor_at = offset + 40
    and_at = xor_at + xor_stride * SIZE
    check(length == 40 + (xor_stride + and_stride) * SIZE, f"ICO: image length {length}")
    check(size_image in (0, (xor_stride + and_stride) * SIZE), f"ICO: biSizeImage {size_image}")
    if len(failures) > before:
        return  # the layout is wrong, so the pixels cannot be read
    for y in range(SIZE):
        xrow = data[xor_at + (SIZE - 1 - y) * xor_stride:][:xor_stride]
        arow = data[and_at + (SIZE - 1 - y) * and_stride:][:and_stride]
        check(xrow[SIZE * 3:] == bytes(xor_stride - SIZE * 3), f"ICO: row {y} colour padding")
        for x in range(SIZE):
            masked = bool(arow[x // 8] & (0x80 >> (x % 8)))
            b, g, r = xrow[x * 3:x * 3 + 3]
            want = image[y][x]
            check(masked == (want is None), f"ICO: mask at ({x}, {y})")
            check((r, g, b) == (want or (0, 0, 0)), f"ICO: colour at ({x}, {y})")
        for x in range(SIZE, and_stride * 8):
            check(not arow[x // 8] & (0x80 >> (x % 8)), f"ICO: row {y} mask padding")


def decode_png(data):
    """RGBA rows of a non-interlaced 8-bit RGBA PNG, checking CRCs and chunk order."""
    if not check(data[:8] == b"\x89PNG\r\n\x1a\n", "PNG: signature"):
        return None
    pos, kinds, idat, ihdr = 8, [], b"", None
    while pos < len(data):
        (n,) = struct.unpack_from(">I", data, pos)
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + n)
        check(zlib.crc32(kind + body) & 0xFFFFFFFF == crc, f"PNG: {kind!r} CRC")
        kinds.append(kind)
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    check(kinds[0] == b"IHDR" and kinds[-1] == b"IEND", "PNG: chunk order")
    width, height, depth, ctype, comp, filt, interlace = ihdr
    if not check((depth, ctype, comp, filt, interlace) == (8, 6, 0, 0, 0), "PNG: not 8-bit RGBA"):
        return None
    raw = zlib.decompress(idat)
    stride = width * 4
    check(len(raw) == height * (stride + 1), "PNG: data length")
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ftype, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:][:stride])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            else:
                check(ftype == 0, f"PNG: filter type {ftype}")
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return rows


def check_png(rel, data, image, size):
    rows = decode_png(data)
    if rows is None or not check(len(rows) == size and len(rows[0]) == size,
                                 f"{rel}: not {size} x {size}"):
        return
    scale = size // CANVAS
    for y in range(size):
        for x in range(size):
            ix, iy = x // scale - OFFSET, y // scale - OFFSET
            inside = 0 <= ix < SIZE and 0 <= iy < SIZE
            want = image[iy][ix] if inside else None
            want = (0, 0, 0, 0) if want is None else want + (255,)
            if not check(rows[y][x] == want, f"{rel}: pixel ({x}, {y}) is {rows[y][x]}"):
                return


def main():
    parser = argparse.ArgumentParser(description="Check the committed icon files.")
    parser.add_argument("--resources", default=os.path.join(HERE, "..", "resources"))
    resources = parser.parse_args().resources

    made = check_regenerated(resources)
    with open(os.path.join(resources, "Ordano.xpm"), encoding="ascii") as f:
        palette, rows = parse_xpm(f.read())
    image = image_of(palette, rows)
    with open(os.path.join(resources, "Ordano.ico"), "rb") as f:
        check_ico(f.read(), image)
    for size in PNG_SIZES:
        rel = f"icons/hicolor/{size}x{size}/apps/ordano.png"
        check(rel in made, f"{rel}: not generated")
        path = os.path.join(resources, rel)
        if check(os.path.isfile(path), f"{rel}: missing"):
            with open(path, "rb") as f:
                check_png(rel, f.read(), image, size)

    for message in failures[:40]:
        print("FAIL:", message)
    if failures:
        print(f"{len(failures)} icon check(s) failed")
        return 1
    print("icon files: generated output matches; XPM, ICO and PNGs hold the same image")
    return 0


if __name__ == "__main__":
    sys.exit(main())

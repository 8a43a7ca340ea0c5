#!/usr/bin/python3
"""Draws the Ordano application icon and writes every form of it.

The artwork is described once, below, as shapes: a sheet of paper with a folded corner and a
few rows of "data", and a green tick whose long arm leaves the sheet on the right. Each pixel is
supersampled, the result is reduced to a fixed palette, and the very same pixels are written as
the XPM that the dialog compiles in, the Windows .ico and the hicolor PNGs. Run it after any
change to the drawing and commit the outputs; the icon test regenerates them and compares bytes.

Usage: make_icon.py [--out DIR]   (DIR defaults to the repository's resources/ folder)

Standard library only, and only exactly rounded float operations (+ - * / sqrt), so the output
is the same on every machine.
"""

import argparse
import os
import struct
import sys
import zlib

SIZE = 37
PALETTE_SIZE = 77  # opaque colours; the XPM adds the transparent one
OPAQUE_PIXELS = 623  # the rest of the 37 x 37 pixels are transparent
SUPERSAMPLE = 8
# Where the 37 x 37 image sits on the 48 x 48 hicolor canvas (left and top margin).
CANVAS = 48
CANVAS_OFFSET = 5
# Larger hicolor sizes, each an exact multiple of the 48 px image.
PNG_SCALES = (1, 2)

# XPM pixel characters: nothing that needs escaping in a C string, no '?' (trigraphs),
# and the space stays free for the transparent colour.
XPM_CHARS = (".+@#$%&*=-;>,!~"
             "0123456789"
             "abcdefghijklmnopqrstuvwxyz"
             "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
assert len(XPM_CHARS) == PALETTE_SIZE and len(set(XPM_CHARS)) == PALETTE_SIZE

# ---- The artwork (coordinates in pixels, origin at the top-left corner of the image) ----

SHEET_LEFT, SHEET_TOP, SHEET_RIGHT, SHEET_BOTTOM = 4.0, 3.0, 23.0, 33.0
FOLD = 7.0  # the folded top-right corner: legs of the triangle
OUTLINE = 1.0

# Rows of a data file: (y of the row, [(x0, x1) of each field]).
TEXT_ROWS = [
    (8.5, [(7.0, 10.0), (12.0, 14.0)]),
    (11.5, [(7.0, 10.0), (12.0, 16.0), (18.0, 21.0)]),
    (14.5, [(7.0, 10.0), (12.0, 15.0), (18.0, 21.0)]),
    (17.5, [(7.0, 10.0), (12.0, 16.0), (18.0, 20.0)]),
    (20.5, [(7.0, 10.0), (12.0, 16.0), (18.0, 21.0)]),
    (23.5, [(7.0, 10.0), (12.0, 15.0), (18.0, 21.0)]),
    (26.5, [(7.0, 10.0), (12.0, 16.0), (18.0, 20.0)]),
    (29.5, [(7.0, 10.0), (12.0, 16.0), (18.0, 21.0)]),
]
TEXT_THICKNESS = 1.0

TICK = [(8.6, 19.4), (15.0, 25.8), (31.4, 7.6)]  # short arm, corner, tip of the long arm
TICK_HALF_WIDTH = 2.8
TICK_EDGE = 1.0  # width of its dark rim
SHADOW_OFFSET = (0.9, 1.3)

PAPER_TOP = (255.0, 255.0, 255.0)
PAPER_BOTTOM = (226.0, 230.0, 236.0)
FLAP_LIGHT = (246.0, 247.0, 249.0)
FLAP_DARK = (200.0, 204.0, 210.0)
SHEET_LINE = (118.0, 124.0, 132.0)
TEXT_INK = (172.0, 180.0, 190.0)
SHADOW = (120.0, 126.0, 134.0)
SHADOW_STRENGTH = 0.45
TICK_LIGHT = (150.0, 226.0, 92.0)
TICK_DARK = (40.0, 150.0, 40.0)
TICK_RIM = (22.0, 96.0, 26.0)


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def segment_offset(px, py, ax, ay, bx, by):
    """Distance from the segment, and the signed offset across it (> 0 on its upper side)."""
    dx, dy = bx - ax, by - ay
    t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    ex, ey = px - (ax + t * dx), py - (ay + t * dy)
    return (ex * ex + ey * ey) ** 0.5, (ex * dy - ey * dx) / (dx * dx + dy * dy) ** 0.5


def tick_offset(x, y):
    (ax, ay), (bx, by), (cx, cy) = TICK
    return min(segment_offset(x, y, ax, ay, bx, by), segment_offset(x, y, bx, by, cx, cy))


def tick_distance(x, y):
    return tick_offset(x, y)[0]


def fold_side(x, y):
    """> 0 beyond the fold line (the cut-away corner), < 0 on the sheet's side; in pixels."""
    # The line runs from (right - FOLD, top) to (right, top + FOLD); its normal is (1, -1)/sqrt 2.
    return ((x - (SHEET_RIGHT - FOLD)) - (y - SHEET_TOP)) / 2.0 ** 0.5


def in_sheet(x, y, inset):
    return (SHEET_LEFT + inset <= x < SHEET_RIGHT - inset and
            SHEET_TOP + inset <= y < SHEET_BOTTOM - inset and fold_side(x, y) < -inset)


def in_flap(x, y):
    """The folded-over corner: the triangle below the fold line inside the corner square."""
    return x >= SHEET_RIGHT - FOLD and y < SHEET_TOP + FOLD and fold_side(x, y) < 0.0


def sample(x, y):
    """Colour at one point, or None where the background shows."""
    colour = None
    if in_sheet(x, y, 0.0):
        if not in_sheet(x, y, OUTLINE):
            colour = SHEET_LINE
        elif in_flap(x, y):
            # The flap's own outline along its two inner edges, then a fold-shaded fill.
            inner_x = x - (SHEET_RIGHT - FOLD)
            inner_y = (SHEET_TOP + FOLD) - y
            if inner_x < OUTLINE or inner_y < OUTLINE:
                colour = SHEET_LINE
            else:
                colour = mix(FLAP_LIGHT, FLAP_DARK, clamp01(-fold_side(x, y) / (FOLD * 0.7)))
        else:
            t = (y - SHEET_TOP) / (SHEET_BOTTOM - SHEET_TOP)
            colour = mix(PAPER_TOP, PAPER_BOTTOM, t)
            for row_y, fields in TEXT_ROWS:
                if abs(y - row_y) < TEXT_THICKNESS / 2.0:
                    for x0, x1 in fields:
                        if x0 <= x < x1:
                            colour = TEXT_INK
            # The tick's soft shadow falls on the paper only.
            d = tick_distance(x - SHADOW_OFFSET[0], y - SHADOW_OFFSET[1])
            shade = clamp01((TICK_HALF_WIDTH + 1.2 - d) / 2.0)
            if shade > 0.0:
                colour = mix(colour, SHADOW, shade * SHADOW_STRENGTH)
    d, across = tick_offset(x, y)
    if d < TICK_HALF_WIDTH:
        if d > TICK_HALF_WIDTH - TICK_EDGE:
            colour = TICK_RIM
        else:
            # Lit from above: the upper half of each arm is lighter, and the tick darkens
            # slightly toward its foot.
            light = clamp01(0.5 + 0.5 * across / (TICK_HALF_WIDTH - TICK_EDGE) - (y - 7.0) / 70.0)
            colour = mix(TICK_DARK, TICK_LIGHT, light)
    return colour


def render():
    """Supersampled colour and coverage for every pixel: [(coverage, (r, g, b) or None)]."""
    n = SUPERSAMPLE
    pixels = []
    for py in range(SIZE):
        for px in range(SIZE):
            hits, r, g, b = 0, 0.0, 0.0, 0.0
            for sy in range(n):
                for sx in range(n):
                    c = sample(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    if c is not None:
                        hits += 1
                        r, g, b = r + c[0], g + c[1], b + c[2]
            pixels.append((hits, (r / hits, g / hits, b / hits) if hits else None))
    return pixels


def choose_opaque(pixels):
    """Indices of the OPAQUE_PIXELS best-covered pixels; the cut must fall in the middle of the
    coverage range so that no half-covered edge pixel is decided by a tie."""
    order = sorted(range(len(pixels)), key=lambda i: (-pixels[i][0], i))
    last_in = pixels[order[OPAQUE_PIXELS - 1]][0]
    first_out = pixels[order[OPAQUE_PIXELS]][0]
    full = SUPERSAMPLE * SUPERSAMPLE
    if not (last_in > first_out and last_in >= full * 0.3 and first_out <= full * 0.7):
        sys.exit(f"make_icon: coverage cut {last_in}/{first_out} of {full} is not clean; "
                 "adjust the artwork")
    return set(order[:OPAQUE_PIXELS])


def quantise(colours):
    """Median cut to exactly PALETTE_SIZE colours. Returns (palette, index per input colour)."""
    boxes = [list(range(len(colours)))]

    def spread(box):
        best = (-1.0, 0)
        for axis in range(3):
            vals = [colours[i][axis] for i in box]
            mean = sum(vals) / len(vals)
            err = sum((v - mean) * (v - mean) for v in vals)
            if err > best[0]:
                best = (err, axis)
        return best

    while len(boxes) < PALETTE_SIZE:
        scored = [(spread(b), k) for k, b in enumerate(boxes) if len(set(colours[i] for i in b)) > 1]
        if not scored:
            sys.exit("make_icon: too few distinct colours for the palette")
        (err, axis), k = max(scored, key=lambda s: (s[0][0], -s[1]))
        box = sorted(boxes[k], key=lambda i: (colours[i][axis], colours[i], i))
        # Split between two different values, as near the middle as possible.
        mid = len(box) // 2
        cuts = [j for j in range(1, len(box)) if colours[box[j - 1]][axis] != colours[box[j]][axis]]
        cut = min(cuts, key=lambda j: (abs(j - mid), j))
        boxes[k:k + 1] = [box[:cut], box[cut:]]

    palette, index = [], [0] * len(colours)
    for k, box in enumerate(boxes):
        avg = tuple(int(sum(colours[i][a] for i in box) / len(box) + 0.5) for a in range(3))
        palette.append(avg)
        for i in box:
            index[i] = k
    if len(set(palette)) != PALETTE_SIZE:
        sys.exit("make_icon: two palette entries came out equal; adjust the artwork")
    return palette, index


def build_image():
    """The final image: (palette of opaque colours, rows of palette indices or None)."""
    pixels = render()
    opaque = sorted(choose_opaque(pixels))
    colours = [tuple(int(v + 0.5) for v in pixels[i][1]) for i in opaque]
    palette, index = quantise(colours)

    # Greens first, then the sheet's colours from light to dark, so the XPM reads sensibly.
    def key(c):
        green = c[1] > c[0] + 20 and c[1] > c[2] + 20
        return (0 if green else 1, -(c[0] * 299 + c[1] * 587 + c[2] * 114), c)

    order = sorted(range(PALETTE_SIZE), key=lambda k: key(palette[k]))
    renumber = {old: new for new, old in enumerate(order)}
    palette = [palette[k] for k in order]
    grid = [None] * (SIZE * SIZE)
    for i, p in enumerate(opaque):
        grid[p] = renumber[index[i]]
    return palette, [grid[y * SIZE:(y + 1) * SIZE] for y in range(SIZE)]


# ---- Writers ----

def xpm_text(palette, rows):
    lines = ["/* XPM */",
             "/* Ordano's application icon; generated by tools/make_icon.py, do not edit. */",
             "static const char* const Ordano_xpm[] = {",
             f'"{SIZE} {SIZE} {PALETTE_SIZE + 1} 1",',
             '"  c None",']
    for k, (r, g, b) in enumerate(palette):
        lines.append(f'"{XPM_CHARS[k]} c #{r:02X}{g:02X}{b:02X}",')
    for y, row in enumerate(rows):
        text = "".join(" " if k is None else XPM_CHARS[k] for k in row)
        lines.append(f'"{text}"' + ("," if y + 1 < SIZE else ""))
    lines.append("};")
    return ("\n".join(lines) + "\n").encode("ascii")


def ico_bytes(palette, rows):
    xor_stride = (SIZE * 3 + 3) // 4 * 4
    and_stride = ((SIZE + 7) // 8 + 3) // 4 * 4
    xor, mask = bytearray(), bytearray()
    for row in reversed(rows):  # DIBs are stored bottom-up
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, k in enumerate(row):
            if k is None:
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                r, g, b = palette[k]
                line[x * 3:x * 3 + 3] = bytes((b, g, r))
        xor += line
        mask += bits
    image = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 24, 0, len(xor) + len(mask),
                        0, 0, 0, 0) + xor + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 24, len(image), 6 + 16)
    return header + entry + bytes(image)


def png_bytes(rgba_rows):
    width, height = len(rgba_rows[0]) // 4, len(rgba_rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def canvas_rows(palette, rows, scale):
    out = []
    for cy in range(CANVAS):
        line = bytearray(CANVAS * 4)
        y = cy - CANVAS_OFFSET
        if 0 <= y < SIZE:
            for x, k in enumerate(rows[y]):
                if k is not None:
                    line[(x + CANVAS_OFFSET) * 4:(x + CANVAS_OFFSET) * 4 + 4] = bytes(
                        palette[k] + (255,))
        wide = bytearray()
        for i in range(CANVAS):
            wide += line[i * 4:i * 4 + 4] * scale
        out.extend([wide] * scale)
    return out


def outputs(palette, rows):
    """Every file this script makes, as {path relative to resources/: bytes}."""
    files = {"Ordano.xpm": xpm_text(palette, rows), "Ordano.ico": ico_bytes(palette, rows)}
    for scale in PNG_SCALES:
        n = CANVAS * scale
        files[f"icons/hicolor/{n}x{n}/apps/ordano.png"] = png_bytes(
            canvas_rows(palette, rows, scale))
    return files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Write the Ordano icon in all its forms.")
    parser.add_argument("--out", default=os.path.join(here, "..", "resources"),
                        help="folder to write into (default: the repository's resources/)")
    parser.add_argument("--preview", metavar="PNG",
                        help="also write an enlarged (x12) preview of the 37 x 37 image")
    args = parser.parse_args()

    palette, rows = build_image()
    for rel, data in outputs(palette, rows).items():
        path = os.path.join(args.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if args.preview:
        zoom = 12
        preview = []
        for y in range(SIZE):
            line = bytearray()
            for x, k in enumerate(rows[y]):
                checker = 200 if (x + y) % 2 else 230  # shows where the background is
                px = (checker, checker, checker, 255) if k is None else palette[k] + (255,)
                line += bytes(px) * zoom
            preview.extend([line] * zoom)
        with open(args.preview, "wb") as f:
            f.write(png_bytes(preview))


if __name__ == "__main__":
    main()

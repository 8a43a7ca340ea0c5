#!/usr/bin/python3
"""Checks the resources of the Windows program file against the sources they come from.

Usage: check_resources.py PROGRAM.exe RESOURCES-DIR
RESOURCES-DIR holds Ordano.xpm and ordano.manifest. Prints one line per failed check and a
summary; exit status 0 when every check passes.
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_CURSOR, RT_BITMAP, RT_ICON, RT_MENU, RT_DIALOG, RT_STRING = 1, 2, 3, 4, 5, 6
RT_GROUP_CURSOR, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 12, 14, 16, 24
US_ENGLISH = 1033

TOOLKIT_CURSORS = {
    "WXCURSOR_BLANK", "WXCURSOR_BULLSEYE", "WXCURSOR_CROSS", "WXCURSOR_HAND",
    "WXCURSOR_MAGNIFIER", "WXCURSOR_PBRUSH", "WXCURSOR_PENCIL", "WXCURSOR_PLEFT",
    "WXCURSOR_PRIGHT", "WXCURSOR_ROLLER",
}
TOOLKIT_ICONS = {
    "WXICON_AAA", "WXICON_SMALL_CDROM", "WXICON_SMALL_CLOSED_FOLDER", "WXICON_SMALL_COMPUTER",
    "WXICON_SMALL_DRIVE", "WXICON_SMALL_FILE", "WXICON_SMALL_FLOPPY",
    "WXICON_SMALL_OPEN_FOLDER", "WXICON_SMALL_REMOVEABLE",
}

failures = []
checks = 0


def check(ok, message):
    global checks
    checks += 1
    if not ok:
        failures.append(message)
        print("FAIL:", message)
    return ok


def key(entry):
    return str(entry.name) if entry.name is not None else entry.id


def resources(pe):
    """{type id: [(name or id, [(language, data bytes), ...]), ...]} in file order."""
    table = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        items = []
        for item in rtype.directory.entries:
            langs = []
            for lang in item.directory.entries:
                d = lang.data.struct
                langs.append((lang.id, pe.get_data(d.OffsetToData, d.Size)))
            items.append((key(item), langs))
        table[key(rtype)] = items
    return table


def read_xpm(path):
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', open(path, encoding="ascii").read())
    width, height, ncolours, cpp = map(int, strings[0].split())
    colours = {}
    for line in strings[1:1 + ncolours]:
        char, rest = line[:cpp], line[cpp:].split()
        value = rest[rest.index("c") + 1]
        colours[char] = None if value == "None" else int(value.lstrip("#"), 16)
    rows = strings[1 + ncolours:1 + ncolours + height]
    return width, height, [[colours[row[x * cpp:(x + 1) * cpp]] for x in range(width)] for row in rows]


def icon_pixels(image):
    """Decodes an RT_ICON image: (width, height, bit count, compression, rows of 0xRRGGBB or
    None where the AND mask makes the pixel transparent)."""
    size, width, height2, _, bits, compression = struct.unpack_from("<IiiHHI", image, 0)
    height = height2 // 2
    if bits != 24 or compression != 0:
        return width, height, bits, compression, None
    stride = (width * 3 + 3) // 4 * 4
    mask_stride = (width + 31) // 32 * 4
    xor_at, and_at = size, size + stride * height
    rows = []
    for y in range(height):
        src = height - 1 - y  # bottom-up
        row = []
        for x in range(width):
            b, g, r = image[xor_at + src * stride + 3 * x:xor_at + src * stride + 3 * x + 3]
            masked = image[and_at + src * mask_stride + x // 8] >> (7 - x % 8) & 1
            row.append(None if masked else (r << 16 | g << 8 | b))
        rows.append(row)
    return width, height, bits, compression, rows


def main(exe, resdir):
    pe = pefile.PE(exe)
    check(pe.FILE_HEADER.Machine == 0x14C, "program file is not a 32-bit x86 image")
    check(pe.OPTIONAL_HEADER.Subsystem == 2, "program file is not a Windows GUI program")
    table = resources(pe)

    for rtype, items in table.items():
        for name, langs in items:
            for lang, _ in langs:
                check(lang == US_ENGLISH, f"resource {rtype}/{name} has language {lang}, not 1033")

    for absent, what in ((RT_VERSION, "version resource"), (RT_DIALOG, "dialog template"),
                         (RT_STRING, "string table")):
        check(absent not in table, f"program file has a {what}")

    icon_images = {name: langs[0][1] for name, langs in table.get(RT_ICON, [])}
    groups = table.get(RT_GROUP_ICON, [])
    check(groups and groups[0][0] == "ORDANO_ICON",
          f"first icon group is {groups[0][0] if groups else None!r}, not ORDANO_ICON")
    names = [name for name, _ in groups]
    check(sorted(names) == sorted({"ORDANO_ICON"} | TOOLKIT_ICONS),
          f"icon groups are {names}")
    ordano = dict(groups).get("ORDANO_ICON")
    if ordano:
        data = ordano[0][1]
        _, _, count = struct.unpack_from("<HHH", data, 0)
        if check(count == 1, f"ORDANO_ICON has {count} images, not 1"):
            w, h, _, _, _, bits, _, image_id = struct.unpack_from("<BBBBHHIH", data, 6)
            check((w, h, bits) == (37, 37, 24), f"ORDANO_ICON entry is {w}x{h} {bits} bits")
            width, height, bits, compression, rows = icon_pixels(icon_images[image_id])
            check((width, height, bits, compression) == (37, 37, 24, 0),
                  f"ORDANO_ICON image is {width}x{height}, {bits} bits, compression {compression}")
            xw, xh, xpm = read_xpm(f"{resdir}/Ordano.xpm")
            if rows is not None and check((xw, xh) == (37, 37), "Ordano.xpm is not 37x37"):
                wrong = [(x, y) for y in range(37) for x in range(37) if rows[y][x] != xpm[y][x]]
                check(not wrong, f"ORDANO_ICON differs from Ordano.xpm at {len(wrong)} pixels, "
                      f"first {wrong[:3]}")

    manifests = table.get(RT_MANIFEST, [])
    if check([name for name, _ in manifests] == [1], f"manifests are {manifests and [n for n, _ in manifests]}"):
        text = manifests[0][1][0][1]
        check(text == open(f"{resdir}/ordano.manifest", "rb").read(),
              "manifest differs from ordano.manifest")
        ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
        root = ET.fromstring(text)
        ident = root.find("a:assemblyIdentity", ns)
        check(ident is not None and ident.attrib == {
            "version": "0.64.1.0", "processorArchitecture": "x86", "name": "Controls",
            "type": "win32"}, f"manifest identity is {ident is not None and ident.attrib}")
        check(root.findtext("a:description", namespaces=ns) == "wxWindows application",
              "manifest description is not 'wxWindows application'")
        dep = root.find("a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)
        check(dep is not None and dep.attrib == {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "X86", "publicKeyToken": "6595b64144ccf1df",
            "language": "*"}, f"manifest dependency is {dep is not None and dep.attrib}")

    cursors = dict(table.get(RT_GROUP_CURSOR, []))
    check(set(cursors) == TOOLKIT_CURSORS, f"cursor groups are {sorted(cursors)}")
    for name, langs in cursors.items():
        count = struct.unpack_from("<H", langs[0][1], 4)[0]
        check(count == 1, f"cursor group {name} has {count} images")
    bitmaps = [name for name, _ in table.get(RT_BITMAP, [])]
    check(sorted(bitmaps) == ["CSQUERY", "WXBITMAP_STD_COLOURS"], f"bitmaps are {bitmaps}")
    menus = [name for name, _ in table.get(RT_MENU, [])]
    check(menus == ["WXWINDOWMENU"], f"menus are {menus}")

    print(f"resources: {checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))

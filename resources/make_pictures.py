#!/usr/bin/python3
"""Draws the program's own pictures: the window icon (halvo.ico), the
embedded logo (images/logo.png), the work page's button pictures and the
login page's pictures (add_rc/), and writes the empty zh_CN translation file
(i18n/halvo_zh_CN.qm). Run it again after changing the design; its outputs
are committed beside it."""
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent


def draw(size):
    """A rounded square in warm rose with a white lens ring and highlight:
    RGBA rows, top to bottom."""
    rows = []
    r_corner = size * 0.22
    cx = cy = (size - 1) / 2.0
    ring_out, ring_in = size * 0.34, size * 0.24
    for y in range(size):
        row = bytearray()
        for x in range(size):
            # Distance outside the rounded rectangle (<= 0 inside).
            qx = max(abs(x - cx) - (size / 2.0 - r_corner), 0.0)
            qy = max(abs(y - cy) - (size / 2.0 - r_corner), 0.0)
            outside = (qx * qx + qy * qy) ** 0.5 - r_corner
            a = max(0.0, min(1.0, 0.5 - outside))
            t = y / max(1, size - 1)
            r, g, b = 214 - 40 * t, 92 - 20 * t, 112 - 10 * t
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            ring = max(0.0, min(1.0, min(d - ring_in, ring_out - d) + 0.5))
            hx, hy = cx + size * 0.1, cy - size * 0.1
            spark = max(0.0, min(1.0, size * 0.06 - ((x - hx) ** 2 + (y - hy) ** 2) ** 0.5 + 0.5))
            w = max(ring, spark)
            r, g, b = r + (255 - r) * w, g + (255 - g) * w, b + (255 - b) * w
            row += bytes((int(r), int(g), int(b), int(a * 255)))
        rows.append(bytes(row))
    return rows


def png(rows, width, height):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_image(size):
    """One 32-bit BMP entry (BGRA rows bottom-up, then an empty AND mask)."""
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(p for i in range(0, len(r), 4) for p in (r[i + 2], r[i + 1], r[i], r[i + 3]))
                      for r in reversed(rows))
    mask = b"\x00" * (((size + 31) // 32) * 4 * size)
    return header + pixels + mask


def write_ico(path, sizes):
    images = [ico_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    path.write_bytes(out + b"".join(images))


def write_logo(path, width, height):
    side = min(width, height)
    icon = draw(side)
    pad = b"\x00\x00\x00\x00" * (width - side)
    rows = [r + pad for r in icon] + [b"\x00\x00\x00\x00" * width] * (height - side)
    path.write_bytes(png(rows, width, height))


def glyph(size, shapes, colour=(235, 235, 235)):
    """White line-art on transparent ground: each shape is ("line", x0, y0, x1,
    y1, width) or ("box", x0, y0, x1, y1, width) in a 0..1 frame; four by four
    samples per pixel."""
    def seg_dist(px, py, x0, y0, x1, y1):
        dx, dy = x1 - x0, y1 - y0
        t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
        return ((px - x0 - t * dx) ** 2 + (py - y0 - t * dy) ** 2) ** 0.5

    lines = []
    for kind, x0, y0, x1, y1, w in shapes:
        if kind == "line":
            lines.append((x0, y0, x1, y1, w))
        else:
            lines += [(x0, y0, x1, y0, w), (x1, y0, x1, y1, w), (x1, y1, x0, y1, w), (x0, y1, x0, y0, w)]
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            hits = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = (x + (sx + 0.5) / 4) / size, (y + (sy + 0.5) / 4) / size
                    if any(seg_dist(px, py, *l[:4]) <= l[4] / 2 for l in lines):
                        hits += 1
            row += bytes((*colour, hits * 255 // 16))
        rows.append(bytes(row))
    return rows


ICONS = {
    # A door with an arrow leaving it.
    "exit.png": [("line", .45, .15, .15, .15, .07), ("line", .15, .15, .15, .85, .07), ("line", .15, .85, .45, .85, .07),
                 ("line", .35, .5, .88, .5, .07), ("line", .72, .34, .88, .5, .07), ("line", .72, .66, .88, .5, .07)],
    # A page with a plus.
    "add_file.png": [("line", .2, .1, .6, .1, .06), ("line", .6, .1, .8, .3, .06), ("line", .8, .3, .8, .9, .06),
                     ("line", .8, .9, .2, .9, .06), ("line", .2, .9, .2, .1, .06),
                     ("line", .5, .4, .5, .75, .07), ("line", .325, .575, .675, .575, .07)],
    # A folder with a plus.
    "add_folder.png": [("line", .1, .2, .4, .2, .06), ("line", .4, .2, .48, .3, .06), ("line", .48, .3, .9, .3, .06),
                       ("line", .9, .3, .9, .85, .06), ("line", .9, .85, .1, .85, .06), ("line", .1, .85, .1, .2, .06),
                       ("line", .5, .43, .5, .75, .07), ("line", .34, .59, .66, .59, .07)],
    # A waste bin.
    "del.png": [("line", .15, .22, .85, .22, .07), ("line", .4, .1, .6, .1, .07), ("line", .25, .22, .3, .9, .06),
                ("line", .3, .9, .7, .9, .06), ("line", .7, .9, .75, .22, .06), ("line", .42, .38, .42, .75, .05),
                ("line", .58, .38, .58, .75, .05)],
}


# The login page's field icons, 28 x 28 in their 28 x 45 slot.
FIELD_ICONS = {
    # A mobile phone.
    "phone.png": [("box", .3, .12, .7, .88, .08), ("line", .44, .76, .56, .76, .08)],
    # A padlock.
    "pwd.png": [("box", .22, .45, .78, .88, .08), ("line", .32, .45, .32, .28, .08), ("line", .68, .45, .68, .28, .08),
                ("line", .32, .28, .42, .15, .08), ("line", .42, .15, .58, .15, .08), ("line", .58, .15, .68, .28, .08),
                ("line", .5, .6, .5, .73, .08)],
}


def write_login_background(path, width, height):
    """The login page's left picture: a dark diagonal gradient from blue-grey
    to the icon's rose."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            t = (x / width + y / height) / 2
            row += bytes((int(28 + 70 * t), int(36 + 10 * t), int(52 + 30 * t), 255))
        rows.append(bytes(row))
    path.write_bytes(png(rows, width, height))


def write_title(path, width, height):
    """The forms' title picture: the icon, centred."""
    side = min(width, height) - 20
    icon = draw(side)
    left = (width - side) // 2
    top = (height - side) // 2
    blank = b"\x00\x00\x00\x00"
    rows = [blank * width] * top
    rows += [blank * left + r + blank * (width - side - left) for r in icon]
    rows += [blank * width] * (height - side - top)
    path.write_bytes(png(rows, width, height))


def write_qm(path):
    magic = bytes.fromhex("3cb86418caef9c95cd211cbf60a1bddd")
    language = b"zh_CN"
    path.write_bytes(magic + b"\xa7" + struct.pack(">I", len(language)) + language)


if __name__ == "__main__":
    write_ico(HERE / "halvo.ico", [16, 32, 48, 64])
    write_logo(HERE / "images" / "logo.png", 467, 463)
    write_qm(HERE / "i18n" / "halvo_zh_CN.qm")
    (HERE / "add_rc").mkdir(exist_ok=True)
    for name, shapes in ICONS.items():
        (HERE / "add_rc" / name).write_bytes(png(glyph(48, shapes), 48, 48))
    for name, shapes in FIELD_ICONS.items():
        (HERE / "add_rc" / name).write_bytes(png(glyph(28, shapes), 28, 28))
    write_title(HERE / "add_rc" / "title.png", 177, 161)
    write_login_background(HERE / "add_rc" / "login_bk.png", 1226, 1080)

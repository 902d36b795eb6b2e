#!/usr/bin/python3
"""Converts the screen dump an Xvfb server keeps in its -fbdir folder (an XWD
image, 24 or 32 bits per pixel) into a PNG file, and prints how many distinct
colours it holds, so a test can tell a drawn window from a blank screen.
Usage: xwd_to_png.py <Xvfb_screen0> <out.png>"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit(f"unsupported XWD: {bits_per_pixel} bits per pixel")
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        if byte_order == 0:  # least significant byte first: B, G, R(, X)
            rgb = bytearray(width * 3)
            rgb[0::3] = line[2::step]
            rgb[1::3] = line[1::step]
            rgb[2::3] = line[0::step]
        else:
            off = step - 3
            rgb = bytearray(width * 3)
            rgb[0::3] = line[off::step]
            rgb[1::3] = line[off + 1::step]
            rgb[2::3] = line[off + 2::step]
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    raw = b"".join(b"\x00" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    w, h, rows = read_xwd(sys.argv[1])
    write_png(sys.argv[2], w, h, rows)
    colours = set()
    for r in rows[::8]:
        for i in range(0, len(r), 24):
            colours.add(r[i:i + 3])
    print(len(colours))

#!/usr/bin/env python3
"""Writes the resource module's pictures: three solid button backgrounds the size of
dialog 102's client area, the program icon and the busy animation (GIF). Run it in
this folder; the files are kept in the tree."""
import math
import struct
import zlib

DIALOG_SIZE = (380, 210)


def png(path, width, height, pixel, alpha=False):
    rows = b""
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            row += bytes(pixel(x, y)[: 4 if alpha else 3])
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def gif(path, width, height, palette, frames, delay_cs):
    # Codes of 8 bits over 128 palette entries: a clear code before each run of 126
    # indices keeps the table from growing, so no real compression is needed.
    min_code = 7
    clear, end = 1 << min_code, (1 << min_code) + 1
    palette = palette + [(0, 0, 0)] * ((1 << min_code) - len(palette))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF0 | (min_code - 1), 0, 0))
    for colour in palette:
        out += bytes(colour)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        out += b"\x21\xF9\x04\x00" + struct.pack("<H", delay_cs) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        codes = []
        for i, index in enumerate(frame):
            if i % 126 == 0:
                codes.append(clear)
            codes.append(index)
        codes.append(end)
        data = bytes(codes)
        out += bytes([min_code])
        for i in range(0, len(data), 255):
            block = data[i : i + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    out += b"\x3B"
    with open(path, "wb") as f:
        f.write(out)


def main():
    w, h = DIALOG_SIZE
    for name, colour in (("bitmap_undetermined.png", (0x50, 0x60, 0x70)), ("bitmap_on.png", (0x20, 0x80, 0x40)),
                         ("bitmap_off.png", (0xA0, 0x30, 0x30))):
        png(name, w, h, lambda x, y, c=colour: c)

    def icon(x, y):
        inside = 2 <= x <= 29 and 2 <= y <= 29
        bar = 8 <= x <= 23 and (8 <= y <= 12 or 15 <= y <= 17 or 20 <= y <= 24)
        if not inside:
            return (0, 0, 0, 0)
        return (255, 255, 255, 255) if bar else (0x20, 0x60, 0xA0, 255)

    png("icon.png", 32, 32, icon, alpha=True)

    size = 48
    palette = [(255, 255, 255), (0xC0, 0xC8, 0xD0), (0x20, 0x60, 0xA0)]
    frames = []
    for step in range(8):
        angle = step * math.pi / 4
        dot = (24 + 16 * math.sin(angle), 24 - 16 * math.cos(angle))
        frame = []
        for y in range(size):
            for x in range(size):
                r = math.hypot(x - 24, y - 24)
                if math.hypot(x - dot[0], y - dot[1]) <= 5:
                    frame.append(2)
                elif 12 <= r <= 20:
                    frame.append(1)
                else:
                    frame.append(0)
        frames.append(frame)
    gif("busy.gif", size, size, palette, frames, 10)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Screenshots of an X display for tests: grabs a window (or the root) with xwd, writes it as a
PNG a person can look at, and tells whether the picture holds more than one colour.

  xshot.py [--window ID|--root] [--png FILE] [--require-content]
  xshot.py --check-display      exit 0 when a display answers and can be read

Exit status 0 on success, 1 when the picture is blank but content was required, 2 on errors.
Python 3 standard library only; needs xwd (x11-apps).
"""

import argparse
import os
import struct
import subprocess
import sys
import zlib


def grab(window):
    args = ["xwd", "-silent"] + (["-id", window] if window else ["-root"])
    return subprocess.run(args, capture_output=True, check=True, stdin=subprocess.DEVNULL).stdout


def decode(data):
    """Returns (width, height, rows of (r, g, b) tuples) from an XWD ZPixmap image."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, pix_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if pix_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported image: format {pix_format}, {bits_per_pixel} bpp, "
                         f"depth {depth}")
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        row = []
        for x in range(width):
            v = int.from_bytes(line[x * step:(x + 1) * step], endian)
            row.append((((v & red_mask) >> rs) & 255, ((v & green_mask) >> gs) & 255,
                        ((v & blue_mask) >> bs) & 255))
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body
                + struct.pack(">I", zlib.crc32(tag + body) & 0xffffffff))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--window")
    ap.add_argument("--root", action="store_true")
    ap.add_argument("--png")
    ap.add_argument("--require-content", action="store_true")
    ap.add_argument("--check-display", action="store_true")
    a = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("xshot: no DISPLAY", file=sys.stderr)
        return 2
    try:
        data = grab(None if a.root else a.window)
        if a.check_display:
            width, height = struct.unpack(">II", data[16:24])
            print(f"display {os.environ['DISPLAY']}: {width}x{height}")
            return 0 if width > 0 and height > 0 else 2
        width, height, rows = decode(data)
    except (subprocess.CalledProcessError, ValueError, struct.error) as e:
        print(f"xshot: {e}", file=sys.stderr)
        return 2
    colours = {px for row in rows for px in row}
    if a.png:
        write_png(a.png, width, height, rows)
    print(f"{width}x{height}, {len(colours)} colours")
    if a.require_content and len(colours) < 2:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

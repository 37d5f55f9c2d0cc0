#!/usr/bin/env python3
"""Draws the two logo pictures of the About window and writes them as GIF89a
byte arrays in C++ sources beside this script.

    make_logos.py            rewrite fltk_logo.cc and sdl_logo.cc
    make_logos.py --check    exit 1 if either source differs from what the
                             script would write now
    make_logos.py --gif DIR  also write the two pictures as .gif files to DIR

Only the standard library is used; the LZW encoder is the small one below.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# 5 x 7 glyphs, one string per row, '#' for a lit cell.
GLYPHS = {
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
}


class Canvas:
    def __init__(self, width, height, background):
        self.width, self.height = width, height
        self.pixels = [background] * (width * height)

    def fill(self, x, y, w, h, index):
        for row in range(max(0, y), min(self.height, y + h)):
            for col in range(max(0, x), min(self.width, x + w)):
                self.pixels[row * self.width + col] = index

    def rounded(self, x, y, w, h, radius, shade):
        """Fills a rounded rectangle; shade(row, col) gives each pixel's index."""
        for row in range(y, y + h):
            for col in range(x, x + w):
                dx = max(x + radius - col - 0.5, col + 0.5 - (x + w - radius), 0)
                dy = max(y + radius - row - 0.5, row + 0.5 - (y + h - radius), 0)
                if dx * dx + dy * dy <= radius * radius:
                    self.pixels[row * self.width + col] = shade(row - y, col - x)

    def text(self, x, y, letters, scale, gap, index):
        for letter in letters:
            for r, line in enumerate(GLYPHS[letter]):
                for c, cell in enumerate(line):
                    if cell == "#":
                        self.fill(x + c * scale, y + r * scale, scale, scale, index)
            x += 5 * scale + gap


def ramp(start, end, steps):
    return [tuple(round(a + (b - a) * i / (steps - 1)) for a, b in zip(start, end))
            for i in range(steps)]


def fltk_logo():
    """108 x 89, 16 colours: a blue panel with 'FLTK' and three little buttons."""
    palette = [(255, 0, 255)]                       # 0: transparent
    palette += ramp((40, 70, 160), (10, 20, 70), 9)  # 1-9: panel, top to bottom
    palette += [(255, 255, 255), (0, 0, 30), (250, 200, 40),
                (200, 200, 200), (120, 120, 120), (60, 60, 60)]  # 10-15
    canvas = Canvas(108, 89, 0)
    canvas.rounded(2, 2, 104, 85, 12, lambda r, c: 1 + min(8, r * 9 // 85))
    canvas.text(11, 13, "FLTK", 4, 3, 11)           # shadow
    canvas.text(9, 11, "FLTK", 4, 3, 10)
    canvas.fill(9, 45, 89, 3, 12)                   # underline
    for i in range(3):
        left = 12 + i * 30
        canvas.fill(left, 57, 24, 18, 15)           # button edge
        canvas.fill(left, 57, 23, 17, 13)
        canvas.fill(left + 1, 58, 22, 16, 14)
        canvas.fill(left + 8, 63, 8, 5, 10 if i == 1 else 12)
    return canvas, palette


def sdl_logo():
    """128 x 64, 32 colours: a shaded button reading 'SDL'."""
    palette = [(0, 255, 0)]                               # 0: transparent
    palette += ramp((90, 170, 255), (10, 40, 110), 24)    # 1-24: button shading
    palette += ramp((255, 255, 255), (160, 160, 190), 4)  # 25-28: letters
    palette += [(0, 0, 0), (20, 20, 40), (255, 180, 0)]   # 29-31
    canvas = Canvas(128, 64, 0)
    canvas.rounded(1, 1, 126, 62, 14, lambda r, c: 30)
    canvas.rounded(2, 2, 124, 60, 13, lambda r, c: 1 + min(23, (r * 2 + c // 3) * 24 // 160))
    x0, y0, scale = 16, 11, 6
    canvas.text(x0 + 2, y0 + 2, "SDL", scale, 6, 29)      # shadow
    for letter_index, letter in enumerate("SDL"):         # lighter at the top
        for r, line in enumerate(GLYPHS[letter]):
            for c, cell in enumerate(line):
                if cell == "#":
                    canvas.fill(x0 + letter_index * 36 + c * scale, y0 + r * scale,
                                scale, scale, 25 + min(3, r * 4 // 7))
    canvas.fill(8, 56, 112, 2, 31)
    return canvas, palette


def lzw(pixels, min_size):
    """GIF's variable-width LZW: codes packed least significant bit first."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    bits = nbits = 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_size + 1

    table, next_code, width = reset()
    emit(clear)
    run = ()
    for p in pixels:
        grown = run + (p,)
        if grown in table:
            run = grown
            continue
        emit(table[run])
        if next_code == 4096:
            emit(clear)
            table, next_code, width = reset()
        else:
            table[grown] = next_code
            if next_code == 1 << width and width < 12:
                width += 1
            next_code += 1
        run = (p,)
    emit(table[run])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(canvas, palette, transparent):
    depth = (len(palette) - 1).bit_length()
    assert len(palette) == 1 << depth and all(p < len(palette) for p in canvas.pixels)
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", canvas.width, canvas.height, 0x80 | (depth - 1) << 4 | (depth - 1), 0, 0)
    for rgb in palette:
        data += bytes(rgb)
    data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x01, 0, transparent, 0)
    data += struct.pack("<BHHHHB", 0x2C, 0, 0, canvas.width, canvas.height, 0)
    min_size = max(2, depth)
    data.append(min_size)
    packed = lzw(canvas.pixels, min_size)
    for i in range(0, len(packed), 255):
        block = packed[i:i + 255]
        data.append(len(block))
        data += block
    data += b"\x00\x3b"
    return bytes(data)


def source(symbol, picture):
    lines = ["// Generated by make_logos.py beside this file; change the script and",
             "// run it again rather than editing these bytes.",
             '#include "app/logos/logos.h"', "",
             f"const unsigned char {symbol}[] = {{"]
    for i in range(0, len(picture), 16):
        lines.append("  " + ", ".join(f"0x{b:02x}" for b in picture[i:i + 16]) + ",")
    lines += ["};", f"const size_t {symbol}_size = sizeof({symbol});", ""]
    return "\n".join(lines)


def main(argv):
    outputs = {
        "fltk_logo.cc": ("fltk_logo_gif", gif(*fltk_logo(), transparent=0)),
        "sdl_logo.cc": ("sdl_logo_gif", gif(*sdl_logo(), transparent=0)),
    }
    if "--gif" in argv:
        folder = argv[argv.index("--gif") + 1]
        for name, (_, picture) in outputs.items():
            with open(os.path.join(folder, name.replace(".cc", ".gif")), "wb") as f:
                f.write(picture)
    stale = []
    for name, (symbol, picture) in outputs.items():
        path = os.path.join(HERE, name)
        text = source(symbol, picture)
        try:
            with open(path) as f:
                current = f.read()
        except OSError:
            current = None
        if current == text:
            continue
        if "--check" in argv:
            stale.append(name)
        else:
            with open(path, "w") as f:
                f.write(text)
    if stale:
        print("out of date, run app/logos/make_logos.py: " + " ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

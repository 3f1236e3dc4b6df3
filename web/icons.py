"""Draws the page's PNG icons from icon.svg, which holds only rectangles,
square or rounded, each filled with one colour: a drawing that needs no
library. The same SVG gives the same bytes."""
import math
import struct
import xml.etree.ElementTree as ET
import zlib
from typing import List, Tuple

SVG = "{http://www.w3.org/2000/svg}"
Rect = Tuple[float, float, float, float, float, Tuple[int, int, int]]

# Vertical samples a pixel row; across, the cover is exact.
SAMPLES = 4


def shapes(svg: str) -> Tuple[float, List[Rect]]:
    root = ET.fromstring(svg)
    x0, y0, width, height = (float(v) for v in root.get("viewBox").split())
    if (x0, y0) != (0, 0) or width != height:
        raise SystemExit("icon.svg: the view box must be a square from 0 0")
    rects = []
    for child in root:
        if child.tag != SVG + "rect" or set(child.attrib) - {"x", "y", "width", "height", "rx",
                                                             "fill"}:
            raise SystemExit(f"icon.svg: {child.tag} {dict(child.attrib)} cannot be drawn here")
        fill = child.get("fill", "")
        if len(fill) == 4 and fill.startswith("#"):  # #rgb
            fill = "#" + "".join(c * 2 for c in fill[1:])
        if not (fill.startswith("#") and len(fill) == 7):
            raise SystemExit(f"icon.svg: the fill {fill!r} is not #rgb or #rrggbb")
        colour = tuple(int(fill[i:i + 2], 16) for i in (1, 3, 5))
        rects.append((float(child.get("x", 0)), float(child.get("y", 0)),
                      float(child.get("width")), float(child.get("height")),
                      float(child.get("rx", 0)), colour))
    return width, rects


def span(rect: Rect, y: float) -> Tuple[float, float]:
    """Where the rectangle covers the line at height y; empty as (0, 0)."""
    x, top, w, h, r, _ = rect
    if not top <= y < top + h:
        return 0.0, 0.0
    r = min(r, w / 2, h / 2)
    dy = max(top + r - y, y - (top + h - r), 0.0)
    inset = r - math.sqrt(max(r * r - dy * dy, 0.0)) if dy else 0.0
    return x + inset, x + w - inset


def draw(svg: str, size: int, maskable: bool = False) -> bytes:
    """The icon at `size` pixels square. Maskable: the first shape's colour
    fills the square to its edges, the drawing within the middle 80 %, the
    zone every mask keeps."""
    view, rects = shapes(svg)
    scale = size / view
    offset = 0.0
    if maskable:
        offset = size * 0.1
        scale *= 0.8
    pixels = bytearray(size * size * 4)
    if maskable:
        pixels[:] = bytes((*rects[0][5], 255)) * (size * size)
    for rect in rects:
        x, y, w, h, r, colour = rect
        drawn = (x * scale + offset, y * scale + offset, w * scale, h * scale, r * scale, colour)
        first = max(int(drawn[1]), 0)
        last = min(int(math.ceil(drawn[1] + drawn[3])), size)
        for row in range(first, last):
            cover = [0.0] * (size + 1)
            for sample in range(SAMPLES):
                a, b = span(drawn, row + (sample + 0.5) / SAMPLES)
                a, b = max(a, 0.0), min(b, float(size))
                if b <= a:
                    continue
                left, right = int(a), int(b)
                if left == right:
                    cover[left] += (b - a) / SAMPLES
                    continue
                cover[left] += (left + 1 - a) / SAMPLES
                for column in range(left + 1, right):
                    cover[column] += 1 / SAMPLES
                if right < size:
                    cover[right] += (b - right) / SAMPLES
            base = row * size * 4
            for column in range(size):
                alpha = min(cover[column], 1.0)
                if alpha <= 0:
                    continue
                at = base + column * 4
                under = pixels[at + 3] / 255
                out = alpha + under * (1 - alpha)
                for channel in range(3):
                    mixed = (colour[channel] * alpha +
                             pixels[at + channel] * under * (1 - alpha)) / out
                    pixels[at + channel] = round(mixed)
                pixels[at + 3] = round(out * 255)
    return png(size, pixels)


def png(size: int, pixels: bytes) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    rows = b"".join(b"\0" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

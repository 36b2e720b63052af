# The pixels of a screenshot BMP (16-bit 555 or 565, or 24-bit), for the end-to-end runs' checks:
# load(path) answers pixel(x, y) -> (r, g, b), rows counted from the top.
import struct


def load(path):
    d = open(path, "rb").read()
    off = struct.unpack("<I", d[10:14])[0]
    w, h = struct.unpack("<ii", d[18:26])
    bpp = struct.unpack("<H", d[28:30])[0]
    comp = struct.unpack("<I", d[30:34])[0]
    stride = (w * bpp // 8 + 3) & ~3

    def pixel(x, y):
        row = y if h < 0 else abs(h) - 1 - y
        at = off + row * stride + x * bpp // 8
        if bpp == 16:
            v = d[at] | d[at + 1] << 8
            if comp == 3:
                return ((v >> 11 & 31) << 3, (v >> 5 & 63) << 2, (v & 31) << 3)
            return ((v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3)
        return (d[at + 2], d[at + 1], d[at])

    return pixel


def differing_share(a, b, box):
    # The share of the box's pixels (every second one) that differ between two pictures.
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)]
    return sum(1 for x, y in points if a(x, y) != b(x, y)) / len(points)


def check_shares(pic, checks):
    # Each check (what, picture a, picture b, box, low, high) prints its share and ends the run
    # when the share lies outside low..high.
    import sys
    for what, a, b, area, low, high in checks:
        s = differing_share(pic[a], pic[b], area)
        print(f"{what}: {s:.0%}")
        if not low <= s <= high:
            sys.exit(f"{what}: {a}.bmp and {b}.bmp differ in {s:.0%} of {area}, not {low:.0%}..{high:.0%}")

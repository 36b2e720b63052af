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

#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora into tests/fuzz/corpus/<target>/:
a few small inputs each, laid out as each target's header comment says.
The image seeds are made by oiiotool; its DPX, GIF and SGI writers put a
few bytes of their own (a time, unset header fields) into each file, so those
seeds differ from run to run. Run again only to change the seeds.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as file:
        file.write(data)


# ---- plugin_fuzzer -----------------------------------------------------------

DEPTHS = {8: 0, 16: 1, 32: 2}
# Width, minimum length, direction, invert, threshold (16.16), mode, edge
# thickness, edge mode, edge lightness (16.16), edge colour, colour invert.
DEFAULTS = [10, 10, 1, 0, 10 << 16, 1, 1, 1, 1 << 16, 0xFFFFFFFF, 0]


def fixed(value):
    return int(value * 65536)


def plugin_seed(depth, width, height, pixels, padding=0, factors=(0, 1, 0, 1), raw_factors=False,
                failure=(0, 0, 0), changed=0, controls=None, raw=()):
    controls = list(DEFAULTS if controls is None else controls)
    data = struct.pack("<BHHBB4BBHBB", DEPTHS[depth], width, height, padding, int(raw_factors),
                       *factors, failure[0], failure[1], failure[2], changed)
    for index in range(16):
        value = controls[index] if index < len(controls) else 0
        mode = 1 if index in raw else 0
        data += struct.pack("<Bi", mode, value - (1 << 32) if value >= 1 << 31 else value)
    return data + pixels


def argb8(count, step):
    return bytes((255 if i % 4 == 0 else (i * step) % 256) for i in range(count * 4))


def blocks8(width, height):
    out = bytearray()
    palette = [(255, 200, 40, 30), (255, 30, 160, 220), (0, 240, 230, 20), (128, 20, 20, 25)]
    for y in range(height):
        for x in range(width):
            out += bytes(palette[(x // 5 + y // 4) % 4])
    return bytes(out)


def special_floats():
    values = [1.0, 0.5, 0.25, 0.75, float("nan"), 0.0, -0.0, float("inf"), 1.0, float("-inf"),
              1e-40, 3e38, 1.0, -1.0, 2.0, 0.125, 0.0, 5e-45, -3e38, 0.9]
    return b"".join(struct.pack("<f", v) for v in values)


def plugin_seeds():
    write("plugin_fuzzer", "8bit_defaults", plugin_seed(8, 40, 30, blocks8(40, 30)))
    write("plugin_fuzzer", "16bit_half_resolution",
          plugin_seed(16, 33, 17, argb8(17, 37) * 2, padding=5, factors=(0, 2, 0, 2),
                      controls=[4, 2, 2, 1, fixed(5), 3, 2, 2, fixed(2.5), 0xFF1E90C8, 1]))
    write("plugin_fuzzer", "float_specials",
          plugin_seed(32, 25, 20, special_floats(), padding=1,
                      controls=[3, 1, 1, 0, 0, 4, 1, 1, fixed(0.7), 0xFFFFFFFF, 0]))
    write("plugin_fuzzer", "8bit_out_of_range_controls",
          plugin_seed(8, 31, 23, blocks8(31, 23),
                      controls=[0, -5, 7, 2, -(1 << 31), 99, 1 << 30, 0, fixed(-3), 0x12345678, -1],
                      raw=range(11)))
    write("plugin_fuzzer", "vertical_inverted_saturation",
          plugin_seed(16, 20, 50, argb8(13, 91), factors=(0, 0, 0, 3),
                      controls=[7, 5, 2, 1, fixed(25), 5, 3, 2, fixed(1), 0xC800005A, 1]))
    # The first handle the effect asks for is refused.
    write("plugin_fuzzer", "handle_refused",
          plugin_seed(8, 12, 9, blocks8(12, 9), failure=(15, 0, 0)))
    # A progress call answers cancel (the services are numbered from 1 in the
# fuzzer's list, which leaves out the two check-ins).
    write("plugin_fuzzer", "progress_cancelled",
          plugin_seed(32, 16, 16, special_floats(), failure=(8, 2, 8)))
    write("plugin_fuzzer", "zero_denominator",
          plugin_seed(8, 10, 10, blocks8(10, 10), raw_factors=True, factors=(1, 0, 1, 0)))
    write("plugin_fuzzer", "empty_frame", plugin_seed(8, 0, 7, b""))


# ---- image_reading_fuzzer ------------------------------------------------------

EXTENSIONS = ["png", "tif", "exr", "jpg", "bmp", "ppm", "pfm", "tga", "hdr", "dpx", "sgi", "gif",
              "psd", "webp"]


def image_seeds():
    cases = [
        ("png", "uint8", 4, 0, 1), ("png", "uint16", 2, 0, 2), ("tif", "uint8", 3, 0, 1),
        ("tif", "float", 4, 3, 1), ("tif", "uint16", 1, 2, 3), ("exr", "half", 4, 0, 1),
        ("exr", "float", 3, 1, 2), ("jpg", "uint8", 3, 0, 1), ("bmp", "uint8", 4, 0, 1),
        ("ppm", "uint8", 3, 0, 1), ("tga", "uint8", 4, 0, 1),
        ("hdr", "float", 3, 0, 1), ("dpx", "uint16", 3, 0, 1), ("sgi", "uint8", 4, 0, 1),
        ("gif", "uint8", 3, 0, 1), ("dpx", "uint10", 3, 0, 1), ("dpx", "uint12", 4, 2, 2),
        ("tif", "uint8", 4, 0, 2, ["--tile", "16", "16"]),
    ]
    with tempfile.TemporaryDirectory() as scratch:
        for extension, data_type, channels, depth_choice, downsample, *extra in cases:
            options = extra[0] if extra else []
            path = os.path.join(scratch, "seed." + extension)
            colours = ",".join(["0.2", "0.7", "0.4", "0.9"][:channels])
            # The same bytes on every run: no software, time or path written.
            subprocess.run(["oiiotool", "--nosoftwareattrib", "--pattern",
                            "fill:topleft=%s:bottomright=%s"
                            % (colours, ",".join(["0.9", "0.1", "0.6", "0.5"][:channels])),
                            "7x5", str(channels), "--attrib", "DateTime", "2000:01:01 00:00:00", "-d", data_type]
                           + options + ["-o", "seed." + extension], check=True, cwd=scratch)
            with open(path, "rb") as file:
                data = file.read()
            header = bytes([EXTENSIONS.index(extension), depth_choice, downsample - 1])
            name = "%s_%s_%d%s" % (extension, data_type, channels, "_tiled" if options else "")
            write("image_reading_fuzzer", name, header + data)
    # oiiotool writes no PFM: a grey one by hand, bottom row first, with a NaN.
    values = [0.25 * (i % 5) for i in range(7 * 5)]
    values[3] = math.nan
    pfm = b"Pf\n7 5\n-1.0\n" + b"".join(struct.pack("<f", v) for v in values)
    write("image_reading_fuzzer", "pfm_float_1", bytes([EXTENSIONS.index("pfm"), 0, 0]) + pfm)
    write("image_reading_fuzzer", "png_uint8_4_interlaced",
          bytes([EXTENSIONS.index("png"), 0, 1]) + interlaced_png(7, 5))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def interlaced_png(width, height):
    """An 8-bit RGBA PNG in Adam7 order, which oiiotool does not write."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        columns = range(x0, width, dx)
        if not columns:
            continue
        for y in range(y0, height, dy):
            raw += b"\0" + b"".join(bytes([(x * 37) % 256, (y * 51) % 256, (x * y * 13) % 256,
                                            200 + x]) for x in columns)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 1)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


# ---- command_line_fuzzer ---------------------------------------------------------

def command_line_seeds():
    lines = {
        "controls": ["--width", "6", "--mode", "hue", "--threshold=3.5", "--invert",
                     "--edge-color", "1a1a2e", "--edge-mode", "color", "in.png", "out.png"],
        "sequence": ["--frames", "1-10x3,20,30-32", "--jobs", "2", "in.####.exr", "out.%04d.exr"],
        "patterns": ["--frames", "-3-3", "shot_@@@.png", "render_#@.tif", "--depth", "16"],
        "help": ["--list-params", "--plugin", "/nowhere/OstrelStrata.so", "-h"],
        "rest": ["--downsample", "3", "--quiet", "--skip-bad-frames", "--", "-in.png", "--out.png"],
        "bad_values": ["--edge-lightness", "1e9", "--width=-1", "--frames", "5-1", "a", "b"],
    }
    for name, arguments in lines.items():
        write("command_line_fuzzer", name, b"\0".join(a.encode() for a in arguments))


# ---- frei0r_fuzzer ---------------------------------------------------------------

# The filter's parameters in order: width, minimum length, direction, invert,
# threshold, mode, edge thickness, edge mode, edge lightness, edge colour,
# colour invert.
FREI0R_PARAMETERS = 11
SPECIALS = ["nan", "inf", "-inf", "-0", "0", "1", "0.5", "1+", "-tiny", "denormal", "-1", "2",
            "1e300", "-1e300", "0.5-", "float max"]


def frei0r_double(index, value):
    return struct.pack("<BBd", index + 2, 1, value)


def frei0r_special(index, name):
    return struct.pack("<BB", index + 2, 2 * SPECIALS.index(name))


def frei0r_string(index, text):
    if text is None:
        return struct.pack("<BBB", index + 2, 1, 255)
    return struct.pack("<BBB", index + 2, 1, len(text)) + text


def frei0r_color(index, r, g, b):
    return struct.pack("<BBfff", index + 2, 1, r, g, b)


def frei0r_seed(width, height, settings, pixels, in_place=False):
    return struct.pack("<HHBB", width, height, int(in_place), len(settings)) + \
        b"".join(settings) + pixels


def rgba8(width, height):
    out = bytearray()
    palette = [(200, 40, 30, 255), (30, 160, 220, 255), (240, 230, 20, 0), (20, 20, 25, 128)]
    for y in range(height):
        for x in range(width):
            out += bytes(palette[(x // 5 + y // 4) % 4])
    return bytes(out)


def frei0r_seeds():
    write("frei0r_fuzzer", "defaults", frei0r_seed(40, 30, [], rgba8(40, 30)))
    write("frei0r_fuzzer", "strings", frei0r_seed(24, 16, [
        frei0r_string(2, b"vertical"), frei0r_string(5, b"HUE"), frei0r_string(7, b"color"),
        frei0r_string(5, b"lum\xffinance"), frei0r_string(2, None), frei0r_string(7, b""),
        frei0r_color(9, 0.25, 1.5, -0.5)], rgba8(24, 16)))
    write("frei0r_fuzzer", "specials_in_place", frei0r_seed(19, 11, [
        frei0r_special(0, "nan"), frei0r_special(1, "inf"), frei0r_special(4, "-inf"),
        frei0r_special(6, "1e300"), frei0r_special(8, "0.5-"), frei0r_special(3, "nan"),
        frei0r_color(9, math.nan, math.inf, 1e-45), frei0r_special(FREI0R_PARAMETERS, "1"),
        frei0r_special(-2, "0.5")], rgba8(19, 11), in_place=True))
    write("frei0r_fuzzer", "thin_strips", frei0r_seed(17, 9, [
        frei0r_double(0, 0.0), frei0r_double(1, 0.0), frei0r_double(4, 1.0),
        frei0r_double(6, 1.0), frei0r_double(10, 1.0), frei0r_string(7, b"color")],
        rgba8(17, 9)))
    write("frei0r_fuzzer", "empty_frame", frei0r_seed(0, 5, [frei0r_double(0, 0.3)], b""))


def main():
    plugin_seeds()
    image_seeds()
    command_line_seeds()
    frei0r_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())

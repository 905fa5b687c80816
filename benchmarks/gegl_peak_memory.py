#!/usr/bin/env python3
"""Peak memory of the GEGL operation on a 6000x4000 16-bit image, as a ratio.

gegl loads a 16-bit PNG and saves it again, once through ostrel:strata and
once without it; the ratio is the difference of the two peaks (resident
memory) over the bytes of one frame at 16 bits (8 a pixel). What the
operation holds beyond GEGL's own buffers is the host's input frame and
output frame, 2.0 frames; GEGL's buffer of the operation's result, which the
pass-through does not have, is one frame more.

    benchmarks/gegl_peak_memory.py [path/to/build/gegl-0.4] [WIDTHxHEIGHT]

Exit status 1 when the ratio is above 3.0.
"""
import os
import subprocess
import sys
import tempfile

from peak_memory import peak_kib

LIMIT = 3.0


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    operation_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/native/gegl-0.4")
    size = sys.argv[2] if len(sys.argv) > 2 else "6000x4000"
    width, height = (int(n) for n in size.split("x"))
    system_dir = subprocess.run(["pkg-config", "--variable=pluginsdir", "gegl-0.4"],
                                check=True, capture_output=True, text=True).stdout.strip()
    environment = dict(os.environ, GEGL_PATH=operation_dir + ":" + system_dir)
    with tempfile.TemporaryDirectory() as directory:
        source = os.path.join(directory, "in.png")
        subprocess.run(["oiiotool", "--pattern", "noise", size, "4", "-d", "uint16",
                        "--attrib", "oiio:UnassociatedAlpha", "1", "-o", source], check=True)
        output = os.path.join(directory, "out.png")
        save = ["gegl:png-save", "path=" + output, "bitdepth=16", "compression=1"]
        passing = peak_kib(["gegl", "--", "gegl:load", "path=" + source] + save, environment)
        rendering = peak_kib(["gegl", "--", "gegl:load", "path=" + source, "ostrel:strata"] + save,
                             environment)
    frame = width * height * 8
    ratio = (rendering - passing) * 1024 / frame
    print(f"16-bit {size}: frame {frame / 2**20:.1f} MiB; peak without the operation "
          f"{passing / 1024:.1f} MiB, with it {rendering / 1024:.1f} MiB; "
          f"difference {ratio:.2f} frames (limit {LIMIT:.1f})")
    return 1 if ratio > LIMIT else 0


if __name__ == "__main__":
    sys.exit(main())

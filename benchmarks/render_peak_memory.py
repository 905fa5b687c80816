#!/usr/bin/env python3
"""Peak memory of ostrel-render for one 4K frame at each depth, as a ratio.

The ratio is (peak resident memory of the render - that of rendering a 1x1
image) / bytes of one frame at the render depth. Input frame plus output frame
is 2.0; the renderer holds nothing else of a frame's size, so the ratio stays
at or below 2.0 at every depth.

    benchmarks/render_peak_memory.py [path/to/ostrel-render] [WIDTHxHEIGHT]

The frames are made with oiiotool (noise, so that nothing compresses away).
Exit status 1 when a ratio is above 2.0.
"""
import os
import subprocess
import sys
import tempfile

from peak_memory import peak_kib

ROW_PADDING_PIXELS = 3  # the stand-in host pads every row of a frame
LIMIT = 2.0


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    renderer = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/native/bin/ostrel-render")
    size = sys.argv[2] if len(sys.argv) > 2 else "3840x2160"
    width, height = (int(n) for n in size.split("x"))
    cases = [("8-bit", "uint8", "png", 4), ("16-bit", "uint16", "png", 8), ("32-bit float", "float", "exr", 16)]
    worst = 0.0
    with tempfile.TemporaryDirectory() as directory:
        tiny = os.path.join(directory, "tiny.png")
        subprocess.run(["oiiotool", "--pattern", "constant:color=0.5,0.5,0.5,1", "1x1", "4", "-o", tiny], check=True)
        baseline = peak_kib([renderer, "--quiet", tiny, os.path.join(directory, "tiny-out.png")])
        print(f"baseline (1x1 frame): {baseline / 1024:.1f} MiB")
        for name, data, extension, pixel_bytes in cases:
            source = os.path.join(directory, f"in-{data}.{extension}")
            subprocess.run(["oiiotool", "--pattern", "noise", size, "4", "-d", data, "-o", source], check=True)
            peak = peak_kib([renderer, "--quiet", source, os.path.join(directory, f"out-{data}.{extension}")])
            frame = (width + ROW_PADDING_PIXELS) * height * pixel_bytes
            ratio = (peak - baseline) * 1024 / frame
            worst = max(worst, ratio)
            print(f"{name:13s} {size}: frame {frame / 2**20:7.1f} MiB, peak above baseline "
                  f"{(peak - baseline) / 1024:7.1f} MiB, ratio {ratio:.2f} (limit {LIMIT:.1f})")
    return 1 if worst > LIMIT else 0


if __name__ == "__main__":
    sys.exit(main())

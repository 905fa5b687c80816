#!/usr/bin/env python3
"""The frei0r filter on video whose pixels change every frame, as camera
footage does: raw 1920x1080 RGBA frames (no decoding), the sample photograph
with fresh noise in every frame, through ffmpeg on one thread (the filter's
strips too: OSTREL_FREI0R_WORKERS=1) to nothing. CPU time of the whole process
(user + system), against the same command through a filter that only copies
the frame (benchmarks/copy_filter.c, built here); runs interleaved with the
order swapped every run, medians, the ratio of the two.

    benchmarks/noisy_frames.py [--plugin-dir DIR] [--frames 30] [--runs 5] [--only TEXT]

The plug-in directory defaults to build/bench/frei0r-1, else
build/native/frei0r-1. Exit status 1 when a goal is missed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import frei0r_measure
from frei0r_measure import ROOT

# name, frei0r parameters in order, goal (None: reported only)
CASES = [("defaults", frei0r_measure.DEFAULT_PARAMS, 1.25)]
for mode, goal in zip(frei0r_measure.MODES, [2.0, 3.0, 4.0, None, None]):
    CASES.append(("Width 1, " + mode, frei0r_measure.width_1_params(mode), goal))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--plugin-dir")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="", help="only the cases whose name holds this text")
    args = parser.parse_args()

    plugin_dir = frei0r_measure.plugin_dir_of(args.plugin_dir)

    work = tempfile.mkdtemp(prefix="noisy-frames-")
    try:
        copy_dir = frei0r_measure.build_copy_filter(work)
        # Temporal noise over the photograph, written once as raw frames.
        frames = os.path.join(work, "frames.rgba")
        subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-loop", "1", "-i",
             os.path.join(ROOT, "examples", "sample.png"), "-vf",
             "scale=1920:1080,noise=alls=12:allf=t,format=rgba", "-frames:v", str(args.frames),
             "-f", "rawvideo", frames],
            check=True,
        )

        def ffmpeg(name, params):
            vf = "frei0r=filter_name=" + name
            if params:
                vf += ":filter_params=" + params
            return ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-filter_threads", "1",
                    "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1920x1080", "-r", "25", "-i",
                    frames, "-vf", vf, "-f", "null", "-"]

        cases = [c for c in CASES if args.only in c[0]]
        results = {name: ([], []) for name, _, _ in cases}
        for run in range(args.runs):
            for name, params, _ in cases:
                pair = [(ffmpeg("copyframe", None), copy_dir, "1"),
                        (ffmpeg("ostrelstrata", params), plugin_dir, "1")]
                for times, seconds in zip(results[name], frei0r_measure.measure_pair(run, pair)):
                    times.append(seconds)
            sys.stderr.write("run %d of %d done\n" % (run + 1, args.runs))

        missed = frei0r_measure.print_ratios(
            "ffmpeg, %d raw noisy 1920x1080 RGBA frames, one thread, %d runs, CPU seconds "
            "(medians):" % (args.frames, args.runs), ("copy", "ostrel"),
            [(name, results[name][0], results[name][1], goal) for name, _, goal in cases])
        return 1 if missed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

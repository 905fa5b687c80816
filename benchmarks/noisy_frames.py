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
import statistics
import subprocess
import sys
import tempfile

from frei0r_pipeline import ROOT, cpu_seconds_of

# name, frei0r parameters in order, goal (None: reported only)
CASES = [("defaults", "0.001|0.01|horizontal|n|0.1|rgb", 1.25)]
for mode, goal in [("rgb", 2.0), ("luminance", 3.0), ("hue", 4.0), ("lightness", None),
                   ("saturation", None)]:
    CASES.append(("Width 1, " + mode, "0|0.01|horizontal|n|0.1|" + mode, goal))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--plugin-dir")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="", help="only the cases whose name holds this text")
    args = parser.parse_args()

    plugin_dir = args.plugin_dir
    if plugin_dir is None:
        for candidate in ["build/bench/frei0r-1", "build/native/frei0r-1"]:
            if os.path.isfile(os.path.join(ROOT, candidate, "ostrelstrata.so")):
                plugin_dir = os.path.join(ROOT, candidate)
                break
    if plugin_dir is None or not os.path.isfile(os.path.join(plugin_dir, "ostrelstrata.so")):
        sys.exit("no ostrelstrata.so: build the bench or native preset first, or give --plugin-dir")
    plugin_dir = os.path.abspath(plugin_dir)

    work = tempfile.mkdtemp(prefix="noisy-frames-")
    try:
        copy_dir = os.path.join(work, "copy")
        os.mkdir(copy_dir)
        subprocess.run(
            ["cc", "-O2", "-shared", "-fPIC", os.path.join(ROOT, "benchmarks", "copy_filter.c"),
             "-o", os.path.join(copy_dir, "copyframe.so")],
            check=True,
        )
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
        results = {}
        for run in range(args.runs):
            for name, params, _ in cases:
                pair = [("copy", ffmpeg("copyframe", None), copy_dir),
                        ("ostrel", ffmpeg("ostrelstrata", params), plugin_dir)]
                if run % 2 == 1:
                    pair.reverse()
                times = results.setdefault(name, {"copy": [], "ostrel": []})
                for which, command, directory in pair:
                    env = dict(os.environ, FREI0R_PATH=directory, OSTREL_FREI0R_WORKERS="1")
                    seconds = cpu_seconds_of(command, env)
                    if seconds is None:
                        sys.exit("ffmpeg failed")
                    times[which].append(seconds)
            sys.stderr.write("run %d of %d done\n" % (run + 1, args.runs))

        missed = False
        print("ffmpeg, %d raw noisy 1920x1080 RGBA frames, one thread, %d runs, CPU seconds "
              "(medians):" % (args.frames, args.runs))
        print("  %-22s %8s %8s %7s %6s" % ("case", "copy", "ostrel", "ratio", "goal"))
        for name, _, goal in cases:
            copy = statistics.median(results[name]["copy"])
            ostrel = statistics.median(results[name]["ostrel"])
            ratio = ostrel / copy
            flag = ""
            if goal is not None and ratio > goal:
                flag = "  missed"
                missed = True
            print("  %-22s %8.3f %8.3f %7.3f %6s%s" % (name, copy, ostrel, ratio,
                  "-" if goal is None else "%.2f" % goal, flag))
        return 1 if missed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The frei0r filter's cost in whole pipelines: ffmpeg and melt decoding a
1920x1080 H.264 clip to RGBA, through the filter, to nothing, against the same
pipeline through a filter that only copies the frame (benchmarks/copy_filter.c,
built here). CPU time of the whole process (user + system), runs interleaved
(the two filters in turn, the order swapped every run, so that a machine
growing busier or quieter favours neither), medians; the ratio is OstrelStrata's
median over the copying filter's. Cases: the defaults, and Width 1 in each of
the five modes.

    benchmarks/frei0r_pipeline.py [--plugin-dir DIR] [--frames 50] [--runs 5]
                                  [--tools ffmpeg,melt] [--threads 1] [--only TEXT]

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
from frei0r_measure import DEFAULT_PARAMS, ROOT

# name, frei0r parameters by name (melt) and in order (ffmpeg), goal
CASES = [("defaults", {}, DEFAULT_PARAMS, 1.25)]
for mode in frei0r_measure.MODES:
    CASES.append(("Width 1, " + mode, {"Width": "0", "Mode": mode},
                  frei0r_measure.width_1_params(mode), 2.0 if mode == "rgb" else 4.0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--plugin-dir")
    parser.add_argument("--frames", type=int, default=50)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tools", default="ffmpeg,melt")
    parser.add_argument("--threads", type=int, default=1, help="ffmpeg's decoder and filter threads")
    parser.add_argument("--only", default="", help="only the cases whose name holds this text")
    parser.add_argument(
        "--workers",
        action="store_true",
        help="instead: wall time of OstrelStrata's pipelines with each frame's strips on one "
        "worker against two (OSTREL_FREI0R_WORKERS=2), the tools at their own thread counts",
    )
    args = parser.parse_args()

    plugin_dir = frei0r_measure.plugin_dir_of(args.plugin_dir)

    work = tempfile.mkdtemp(prefix="frei0r-pipeline-")
    try:
        copy_dir = frei0r_measure.build_copy_filter(work)
        # A pan over the sample photograph: runs of similar colour as in a
        # real clip, not a test pattern's flat bars.
        clip = os.path.join(work, "clip.mp4")
        subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-loop", "1", "-i",
             os.path.join(ROOT, "examples", "sample.png"), "-vf",
             "scale=2560:1600,crop=1920:1080:'t*160':'t*100',format=yuv420p", "-r", "25",
             "-frames:v", str(args.frames), "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
             clip],
            check=True,
        )

        def ffmpeg(name, params):
            vf = "frei0r=filter_name=" + name
            if params:
                vf += ":filter_params=" + params
            if args.workers:  # ffmpeg's own choice of threads
                return ["ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-vf", vf, "-f", "null",
                        "-"]
            threads = str(args.threads)
            return ["ffmpeg", "-nostdin", "-v", "error", "-threads", threads, "-i", clip,
                    "-filter_threads", threads, "-vf", vf, "-f", "null", "-"]

        def melt(name, params):
            command = ["melt", "-silent", clip, "-filter", "frei0r." + name]
            command += [k + "=" + v for k, v in params.items()]
            # Every frame, as RGBA, to ffmpeg's muxer of nothing.
            return command + ["-consumer", "avformat:" + os.path.join(work, "out.nut"), "f=null",
                              "vcodec=rawvideo", "pix_fmt=rgba", "an=1", "real_time=0"]

        tools = [t for t in args.tools.split(",") if t]
        cases = [c for c in CASES if args.only in c[0]]
        results = {}  # (tool, case) -> (copy times, ostrel times)
        for run in range(args.runs):
            for tool in tools:
                for name, by_name, in_order, _ in cases:
                    if tool == "ffmpeg":
                        copy = ffmpeg("copyframe", None)
                        ostrel = ffmpeg("ostrelstrata", in_order)
                    else:
                        copy = melt("copyframe", {})
                        ostrel = melt("ostrelstrata", by_name)
                    pair = [(copy, copy_dir, "1"), (ostrel, plugin_dir, "1")]
                    measure = frei0r_measure.cpu_seconds_of
                    if args.workers:
                        pair = [(ostrel, plugin_dir, "1"), (ostrel, plugin_dir, "2")]
                        measure = frei0r_measure.wall_seconds_of
                    # melt now and then ends at once or fails: tried again.
                    seconds = frei0r_measure.measure_pair(run, pair, measure, tries=3)
                    times = results.setdefault((tool, name), ([], []))
                    for kept, taken in zip(times, seconds):
                        kept.append(taken)
            sys.stderr.write("run %d of %d done\n" % (run + 1, args.runs))

        if args.workers:
            for tool in tools:
                frei0r_measure.print_ratios(
                    "%s, %d frames of 1920x1080 H.264 to RGBA, %d runs, wall seconds (medians):"
                    % (tool, args.frames, args.runs), ("1 worker", "2 workers"),
                    [(name,) + results[(tool, name)] + (None,) for name, _, _, _ in cases])
            return 0
        missed = False
        for tool in tools:
            missed = frei0r_measure.print_ratios(
                "%s, %d frames of 1920x1080 H.264 to RGBA, %d runs, CPU seconds (medians):"
                % (tool, args.frames, args.runs), ("copy", "ostrel"),
                [(name,) + results[(tool, name)] + (goal,) for name, _, _, goal in cases]) or missed
        return 1 if missed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

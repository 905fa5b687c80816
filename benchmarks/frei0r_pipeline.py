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
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# name, frei0r parameters by name (melt) and in order (ffmpeg), goal
DEFAULT_PARAMS = "0.001|0.01|horizontal|n|0.1|rgb"
CASES = [("defaults", {}, None, 1.25)]
for mode in ["rgb", "luminance", "hue", "lightness", "saturation"]:
    CASES.append(
        (
            "Width 1, " + mode,
            {"Width": "0", "Mode": mode},
            "0|0.01|horizontal|n|0.1|" + mode,
            2.0 if mode == "rgb" else 4.0,
        )
    )


def wall_seconds_of(command, env):
    """Runs the command; the wall time it took, or None when it failed."""
    start = time.monotonic()
    seconds = cpu_seconds_of(command, env)
    return None if seconds is None else time.monotonic() - start


def cpu_seconds_of(command, env):
    """Runs the command; the CPU time it took, or None when it failed."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=600)
    except subprocess.TimeoutExpired:  # melt now and then never ends
        return None
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace")[-2000:])
        return None
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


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

    plugin_dir = args.plugin_dir
    if plugin_dir is None:
        for candidate in ["build/bench/frei0r-1", "build/native/frei0r-1"]:
            if os.path.isfile(os.path.join(ROOT, candidate, "ostrelstrata.so")):
                plugin_dir = os.path.join(ROOT, candidate)
                break
    if plugin_dir is None or not os.path.isfile(os.path.join(plugin_dir, "ostrelstrata.so")):
        sys.exit("no ostrelstrata.so: build the bench or native preset first, or give --plugin-dir")
    plugin_dir = os.path.abspath(plugin_dir)

    work = tempfile.mkdtemp(prefix="frei0r-pipeline-")
    try:
        copy_dir = os.path.join(work, "copy")
        os.mkdir(copy_dir)
        subprocess.run(
            ["cc", "-O2", "-shared", "-fPIC", os.path.join(ROOT, "benchmarks", "copy_filter.c"),
             "-o", os.path.join(copy_dir, "copyframe.so")],
            check=True,
        )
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
                        ostrel = ffmpeg("ostrelstrata", in_order or DEFAULT_PARAMS)
                    else:
                        copy = melt("copyframe", {})
                        ostrel = melt("ostrelstrata", by_name)
                    pair = [("copy", copy, copy_dir, "1"), ("ostrel", ostrel, plugin_dir, "1")]
                    if args.workers:
                        pair = [("copy", ostrel, plugin_dir, "1"), ("ostrel", ostrel, plugin_dir, "2")]
                    if run % 2 == 1:
                        pair.reverse()
                    times = results.setdefault((tool, name), ([], []))
                    for which, command, directory, workers in pair:
                        env = dict(os.environ, FREI0R_PATH=directory, OSTREL_FREI0R_WORKERS=workers)
                        measure = wall_seconds_of if args.workers else cpu_seconds_of
                        # melt now and then ends at once or fails: tried again.
                        for _ in range(3):
                            seconds = measure(command, env)
                            if seconds is not None and seconds > 0.05:
                                break
                        if seconds is None:
                            sys.exit(tool + " failed")
                        times[0 if which == "copy" else 1].append(seconds)
            sys.stderr.write("run %d of %d done\n" % (run + 1, args.runs))

        if args.workers:
            for tool in tools:
                print("%s, %d frames of 1920x1080 H.264 to RGBA, %d runs, wall seconds (medians):"
                      % (tool, args.frames, args.runs))
                print("  %-22s %9s %9s %7s" % ("case", "1 worker", "2 workers", "ratio"))
                for name, _, _, _ in cases:
                    one, two = results[(tool, name)]
                    print("  %-22s %9.3f %9.3f %7.3f" % (name, statistics.median(one),
                          statistics.median(two), statistics.median(two) / statistics.median(one)))
            return 0
        missed = False
        for tool in tools:
            print("%s, %d frames of 1920x1080 H.264 to RGBA, %d runs, CPU seconds (medians):"
                  % (tool, args.frames, args.runs))
            print("  %-22s %8s %8s %7s %6s" % ("case", "copy", "ostrel", "ratio", "goal"))
            for name, _, _, goal in cases:
                copy_times, ostrel_times = results[(tool, name)]
                copy_median = statistics.median(copy_times)
                ostrel_median = statistics.median(ostrel_times)
                ratio = ostrel_median / copy_median
                flag = "" if ratio <= goal else "  missed"
                missed = missed or ratio > goal
                print("  %-22s %8.3f %8.3f %7.3f %6.2f%s"
                      % (name, copy_median, ostrel_median, ratio, goal, flag))
        return 1 if missed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

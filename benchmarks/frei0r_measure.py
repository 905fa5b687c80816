"""What the frei0r benchmarks share: the plug-in and the copying filter to
compare it with, the cases, the interleaved runs of a command pair and the
table of ratios. Imported by frei0r_pipeline.py and noisy_frames.py."""
import os
import resource
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The filter's parameters in order (ffmpeg's filter_params): the defaults, and
# Width 1 in each mode.
DEFAULT_PARAMS = "0.001|0.01|horizontal|n|0.1|rgb"
MODES = ["rgb", "luminance", "hue", "lightness", "saturation"]


def width_1_params(mode):
    return "0|0.01|horizontal|n|0.1|" + mode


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


def plugin_dir_of(given):
    """The directory of ostrelstrata.so: `given`, else the bench build's, else
    the native build's; exits when there is none."""
    plugin_dir = given
    if plugin_dir is None:
        for candidate in ["build/bench/frei0r-1", "build/native/frei0r-1"]:
            if os.path.isfile(os.path.join(ROOT, candidate, "ostrelstrata.so")):
                plugin_dir = os.path.join(ROOT, candidate)
                break
    if plugin_dir is None or not os.path.isfile(os.path.join(plugin_dir, "ostrelstrata.so")):
        sys.exit("no ostrelstrata.so: build the bench or native preset first, or give --plugin-dir")
    return os.path.abspath(plugin_dir)


def build_copy_filter(work):
    """benchmarks/copy_filter.c built as copyframe.so in a folder of `work`:
    that folder."""
    copy_dir = os.path.join(work, "copy")
    os.mkdir(copy_dir)
    subprocess.run(
        ["cc", "-O2", "-shared", "-fPIC", os.path.join(ROOT, "benchmarks", "copy_filter.c"),
         "-o", os.path.join(copy_dir, "copyframe.so")],
        check=True,
    )
    return copy_dir


def measure_pair(run, pair, measure=cpu_seconds_of, tries=1):
    """Measures each of pair = [(command, FREI0R_PATH, OSTREL_FREI0R_WORKERS)]
    once, the order swapped on odd runs (so that a machine growing busier or
    quieter favours neither): the seconds in the pair's order. A measurement
    that fails or ends at once is tried up to `tries` times; exits when it
    still fails."""
    order = [1, 0] if run % 2 == 1 else [0, 1]
    seconds = [None, None]
    for index in order:
        command, directory, workers = pair[index]
        env = dict(os.environ, FREI0R_PATH=directory, OSTREL_FREI0R_WORKERS=workers)
        for _ in range(tries):
            seconds[index] = measure(command, env)
            if seconds[index] is not None and seconds[index] > 0.05:
                break
        if seconds[index] is None:
            sys.exit(os.path.basename(command[0]) + " failed")
    return seconds


def print_ratios(title, columns, rows):
    """rows = [(case, first times, second times, goal or None)]: the medians,
    the ratio second / first and the goal. True when a goal is missed."""
    print(title)
    print("  %-22s %9s %9s %7s %6s" % ("case", columns[0], columns[1], "ratio", "goal"))
    missed = False
    for name, first, second, goal in rows:
        a, b = statistics.median(first), statistics.median(second)
        ratio = b / a
        flag = ""
        if goal is not None and ratio > goal:
            flag = "  missed"
            missed = True
        print("  %-22s %9.3f %9.3f %7.3f %6s%s" % (name, a, b, ratio,
              "-" if goal is None else "%.2f" % goal, flag))
    return missed

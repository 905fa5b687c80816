"""The measuring step the peak-memory benchmarks share."""
import os
import sys


def peak_kib(command, environment=None):
    """Runs the command (searched in PATH when it names no folder), its standard
    output thrown away, and returns its peak resident memory in KiB; exits the
    benchmark when it fails."""
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        try:
            os.execvpe(command[0], command, os.environ if environment is None else environment)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(command))
    return usage.ru_maxrss

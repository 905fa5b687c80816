#!/usr/bin/env python3
"""Fails when a test can skip other than through the kit's OSTREL_CANNOT_RUN
(tests/support/real_part.h) or ostrel_tests_cannot_run (real_part.cmake),
which fail under CI=true. Any other skip would let CI stay green without
running what it skips.

    check_skips.py SOURCE_DIR      prints each offending line, exits 1 if any
"""
import pathlib
import re
import sys

# Where tests and the commands that run them live.
FOLDERS = ("tests", "scripts", "cmake", "benchmarks", ".ci")
TOP_FILES = ("CMakeLists.txt", "CMakePresets.json")
SUFFIXES = {".cpp", ".cc", ".c", ".h", ".py", ".sh", ".cmake", ".txt", ".json", ""}

# The kit itself, which is the one place allowed to skip.
KIT = {
    "tests/support/real_part.h",
    "tests/support/real_part.cpp",
    "tests/support/real_part.cmake",
    "tests/support/check_skips.py",
}

MECHANISMS = [
    (re.compile(r"\bGTEST_SKIP\w*"), "googletest's skip"),
    (re.compile(r"\bkSkip\b"), "a skip result made by hand"),
    (re.compile(r"\bDISABLED_\w"), "a disabled googletest test"),
    (re.compile(r"\bSKIP_RETURN_CODE\b"), "ctest's skip by exit code"),
    (re.compile(r"\bSKIP_REGULAR_EXPRESSION\b"), "ctest's skip by output"),
    (re.compile(r"\bDISABLED\s+(ON|TRUE|YES|1)\b", re.IGNORECASE), "a disabled ctest test"),
    (re.compile(r"\b(pytest\.skip|unittest\.skip\w*|skipTest|pytest\.mark\.skip\w*)\b"),
     "a Python test skip"),
    (re.compile(r"--gtest_filter=\S*-"), "tests left out by a negative filter"),
    (re.compile(r"\bctest\b.*\s(-E|--exclude-regex|-LE|--label-exclude)\s"),
     "tests left out of ctest"),
    (re.compile(r"--gtest_also_run_disabled_tests|GTEST_ALSO_RUN_DISABLED_TESTS"),
     "disabled tests"),
]


def files(root):
    for name in TOP_FILES:
        if (root / name).is_file():
            yield root / name
    for folder in FOLDERS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            relative = path.relative_to(root).as_posix()
            # Fuzz seeds are data, not tests.
            if "/corpus/" in relative or not path.is_file():
                continue
            if path.suffix in SUFFIXES or path.name == "CMakeLists.txt":
                yield path


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    found = 0
    checked = 0
    for path in files(root):
        relative = path.relative_to(root).as_posix()
        if relative in KIT:
            continue
        try:
            text = path.read_text(encoding="utf-8")
        except (UnicodeDecodeError, OSError):
            continue
        checked += 1
        for number, line in enumerate(text.splitlines(), 1):
            for pattern, what in MECHANISMS:
                if pattern.search(line):
                    print(f"{relative}:{number}: {what}; use OSTREL_CANNOT_RUN "
                          f"(tests/support/real_part.h) or ostrel_tests_cannot_run, which "
                          f"fail under CI=true:\n    {line.strip()}")
                    found += 1
    if checked == 0:
        print(f"no test files found under {root}", file=sys.stderr)
        return 2
    print(f"{checked} files checked, {found} skips outside the kit")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

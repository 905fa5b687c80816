#!/usr/bin/env python3
"""One line per ctest run: how many tests ran, passed, failed and skipped,
read from ctest's JUnit report (ctest --output-junit). Under CI=true a
skipped or disabled test is a failure: CI must run every test it has.

    test_summary.py SUITE REPORT.xml
"""
import os
import sys
import xml.etree.ElementTree as ElementTree


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    suite, report = sys.argv[1], sys.argv[2]
    try:
        cases = ElementTree.parse(report).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        print(f"{suite}: no test report ({error})")
        return 1
    passed, failed, skipped = [], [], []
    for case in cases:
        status = case.get("status", "")
        name = case.get("name", "?")
        if status == "run":
            passed.append(name)
        elif status == "fail":
            failed.append(name)
        else:  # notrun (skipped, or missing) and disabled
            skipped.append(name)
    ran = len(passed) + len(failed)
    print(f"{suite}: {ran} tests ran, {len(passed)} passed, {len(failed)} failed, "
          f"{len(skipped)} skipped" + (f" ({', '.join(skipped)})" if skipped else ""))
    if skipped and os.environ.get("CI") == "true":
        print(f"{suite}: CI=true runs every test; skipped ones fail it")
        return 1
    return 0 if ran else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Writes the Windows release archive, OstrelStrata-VERSION-windows.zip: both
DLLs, the README and the licence, and SHA256SUMS of the four, in a folder of
the archive's name. The same inputs always give the same bytes: entries in
name order, every time stamp the commit's, fixed permissions, no extra fields.

    windows_release_archive.py --version V --epoch SECONDS --dll64 F --dll32 F
                               --readme F --license F --output ZIP
"""

import argparse
import hashlib
import os
import sys
import time
import zipfile


def windows_text(data):
    """Text files with the line ends Windows programs expect."""
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--version", "--epoch", "--dll64", "--dll32", "--readme", "--license", "--output"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()

    with open(args.readme, "rb") as readme, open(args.license, "rb") as license_file:
        files = {
            "OstrelStrata(64bit).aex": open(args.dll64, "rb").read(),
            "OstrelStrata.aex": open(args.dll32, "rb").read(),
            "README.txt": windows_text(readme.read().replace(b"@VERSION@", args.version.encode())),
            "LICENSE.txt": windows_text(license_file.read()),
        }
    sums = "".join("%s  %s\n" % (hashlib.sha256(files[name]).hexdigest(), name) for name in sorted(files))
    files["SHA256SUMS"] = sums.encode("ascii")

    # A zip holds local times from 1980 on, to two seconds.
    stamp = time.gmtime(max(int(args.epoch), 315532800))[:6]
    folder = "OstrelStrata-%s-windows/" % args.version
    temporary = args.output + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        entries = [(folder, None)] + [(folder + name, files[name]) for name in sorted(files)]
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the permissions below are read
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data, compresslevel=9)
    os.replace(temporary, args.output)
    print("wrote %s" % args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

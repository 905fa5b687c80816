#!/usr/bin/env python3
"""Fails when the folders' include graph has a circle: a folder that
includes, directly or through others, a folder that includes it. A folder is
a top-level folder of the tree; the renderer's wings (renderer/cli,
renderer/image_io, ...) are folders of their own, its top files one more.
The tests, which mirror the tree and include all of it, are left out.

    check_include_graph.py SOURCE_DIR   prints each circle, exits 1 if any
    check_include_graph.py --self-test  checks the check on trees of its own
"""
import pathlib
import re
import sys
import tempfile

SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}
LEFT_OUT = {"tests", "build", ".git"}
# Folders split one level further, each subfolder a folder of its own.
SPLIT = {"renderer"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(relative):
    parts = relative.parts
    if parts[0] in SPLIT and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def edges_of(root):
    """{(from, to): an example "file includes name"} over the tree's sources."""
    edges = {}
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if (path.suffix not in SUFFIXES or not path.is_file() or len(relative.parts) < 2
                or relative.parts[0] in LEFT_OUT or relative.parts[0].startswith(".")):
            continue
        source = folder_of(relative)
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            # Names are written from the top of the tree, or beside the file.
            target = root / name
            if not target.is_file():
                target = path.parent / name
            if not target.is_file():
                continue  # a generated header, or a system one in quotes
            target_relative = target.resolve().relative_to(root.resolve())
            if len(target_relative.parts) < 2:
                continue
            destination = folder_of(target_relative)
            if destination != source:
                edges.setdefault((source, destination), f"{relative} includes {name}")
    return edges


def circles_of(edges):
    """The strongly connected groups of more than one folder (Tarjan)."""
    following = {}
    for source, destination in edges:
        following.setdefault(source, []).append(destination)
        following.setdefault(destination, [])
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(following[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(following):
        if node not in index:
            visit(node)
    return groups


def report(root):
    edges = edges_of(root)
    circles = circles_of(edges)
    for group in circles:
        print("folders in a circle: " + ", ".join(group))
        for (source, destination), example in sorted(edges.items()):
            if source in group and destination in group:
                print(f"  {source} -> {destination}: {example}")
    return edges, circles


def self_test():
    def tree(files):
        directory = tempfile.TemporaryDirectory()
        for name, text in files.items():
            path = pathlib.Path(directory.name) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return directory

    layered = {
        "engine/a.h": "",
        "renderer/outcome.h": "",
        "renderer/cli/b.h": '#include "engine/a.h"\n#include "renderer/outcome.h"\n',
        "renderer/programs/main.cpp": '#include "renderer/cli/b.h"\n',
        "tests/renderer/t.cpp": '#include "renderer/programs/main.cpp"\n',
    }
    # Two wings through a third, and a file that includes its neighbour by
    # its bare name.
    circular = dict(layered)
    circular["renderer/video/v.h"] = '#include "renderer/cli/b.h"\n'
    circular["renderer/video/w.h"] = '#include "v.h"\n'
    circular["renderer/image_io/i.h"] = '#include "renderer/video/w.h"\n'
    circular["renderer/cli/b.cpp"] = '#include "renderer/image_io/i.h"\n'
    with tree(layered) as root:
        edges, circles = report(pathlib.Path(root))
        assert ("renderer/cli", "engine") in edges, edges
        assert ("renderer/programs", "renderer/cli") in edges, edges
        assert not any(source == "tests" for source, _ in edges), edges
        assert circles == [], circles
    with tree(circular) as root:
        _, circles = report(pathlib.Path(root))
        assert circles == [["renderer/cli", "renderer/image_io", "renderer/video"]], circles
    print("the check finds the circle it is shown, and no other")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(sys.argv[1])
    edges, circles = report(root)
    folders = {folder for edge in edges for folder in edge}
    # A check that read nothing would pass: the tree has a dozen folders.
    if len(folders) < 10:
        print(f"only {len(folders)} folders include or are included: is {root} the tree?")
        return 1
    return 1 if circles else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The layers, bottom to top:
  platform -> base -> formats -> resources -> services and script (side by side; none of
  them includes another) -> engine -> commands -> host.
The compiler sits beside commands: it may use everything below the engine. Tools may use
formats, resources and the compiler, never engine, commands or host.

Usage: check-layers.py [ROOT]   (ROOT defaults to the repository). Exit status 0 when every
include points down, 1 with one line per offending include otherwise.
"""
import os
import re
import sys

RANK = {"platform": 0, "base": 1, "formats": 2, "resources": 3,
        "engine": 5, "commands": 6, "compiler": 6, "host": 7}
SIDE_BY_SIDE = 4  # script and every service folder
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".inc", ".cc")


def rank(folder):
    return RANK.get(folder, SIDE_BY_SIDE)


def allowed(owner, target):
    if owner == target:
        return True
    if owner == "compiler":
        return target not in ("engine", "commands", "host")
    if rank(owner) == SIDE_BY_SIDE and rank(target) == SIDE_BY_SIDE:
        return False
    return rank(target) < rank(owner)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def check(root):
    problems = []
    src = os.path.join(root, "src")
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for owner in folders:
        for dirpath, _, files in os.walk(os.path.join(src, owner)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                for number, target in includes(path):
                    if target in folders and not allowed(owner, target):
                        problems.append("%s:%d: %s/ includes %s/" % (os.path.relpath(path, root), number, owner, target))
    tools = os.path.join(root, "tools")
    if os.path.isdir(tools):
        for dirpath, _, files in os.walk(tools):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                for number, target in includes(path):
                    if target in ("engine", "commands", "host"):
                        problems.append("%s:%d: a tool includes %s/" % (os.path.relpath(path, root), number, target))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print("%d include(s) point up or sideways across the layers (docs/architecture.md)" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

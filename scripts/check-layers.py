#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The layers, bottom to top:
  platform -> base -> formats -> resources -> services and script (side by side; none of
  them includes another) -> engine -> commands -> host.
The compiler sits beside commands: it may use everything below the engine. Tools may use
formats, resources and the compiler (and platform and base below them), nothing else.

Usage: check-layers.py [ROOT]   (ROOT defaults to the repository). Exit status 0 when every
include points down, 1 with one line per offending include otherwise, 2 for an exception list
it cannot read.

ROOT/scripts/layer-exceptions.txt, when present, lists includes that are known to point the
wrong way and are being moved: one "path:folder" a line (the file, and the folder whose headers
it may still include), "#" starting a comment that says why. An exception that no longer
matches any include is reported too, so that the list only ever shrinks.
"""
import os
import re
import sys

RANK = {"platform": 0, "base": 1, "formats": 2, "resources": 3,
        "engine": 5, "commands": 6, "compiler": 6, "host": 7}
SIDE_BY_SIDE = 4  # script and every service folder
# What a tool may include: the tools link these libraries and nothing of the engine.
TOOL_FOLDERS = ("platform", "base", "formats", "resources", "compiler")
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


def relative(path, root):
    return os.path.relpath(path, root).replace(os.sep, "/")


def check(root):
    """Every include that points the wrong way, as (path, included folder, report line)."""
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
                        rel = relative(path, root)
                        problems.append((rel, target, "%s:%d: %s/ includes %s/" % (rel, number, owner, target)))
    tools = os.path.join(root, "tools")
    if os.path.isdir(tools):
        for dirpath, _, files in os.walk(tools):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                for number, target in includes(path):
                    if target in folders and target not in TOOL_FOLDERS:
                        rel = relative(path, root)
                        problems.append((rel, target, "%s:%d: a tool includes %s/" % (rel, number, target)))
    return problems


EXCEPTIONS = os.path.join("scripts", "layer-exceptions.txt")


def read_exceptions(root):
    """The exception list as {(path, folder): line number}; raises ValueError for a bad line."""
    exceptions = {}
    path = os.path.join(root, EXCEPTIONS)
    if not os.path.isfile(path):
        return exceptions
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            entry = line.split("#", 1)[0].strip()
            if not entry:
                continue
            source, sep, folder = entry.rpartition(":")
            if not sep or not source or not re.fullmatch(r"[a-z_]+", folder):
                raise ValueError("%s:%d: expected 'path:folder', got '%s'" % (EXCEPTIONS, number, entry))
            exceptions[(source, folder)] = number
    return exceptions


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    try:
        exceptions = read_exceptions(root)
    except (OSError, ValueError) as error:
        print(error)
        return 2
    problems = []
    used = set()
    for path, target, text in check(root):
        if (path, target) in exceptions:
            used.add((path, target))
        else:
            problems.append(text)
    for key in sorted(set(exceptions) - used, key=exceptions.get):
        problems.append("%s:%d: the exception %s:%s is no longer needed; remove it"
                        % (EXCEPTIONS, exceptions[key], key[0], key[1]))
    for p in problems:
        print(p)
    if problems:
        print("%d include(s) point up or sideways across the layers (docs/architecture.md)" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

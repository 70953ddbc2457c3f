#!/usr/bin/env python3
"""Fails when a library's code calls code of a library it does not link.

The include check (check-layers.py) sees headers; this sees the calls that reach another
library's compiled code. CMake writes the table it reads, one library a line:
  NAME ARCHIVE [DEPENDENCY...]
with ARCHIVE "-" for a library without code. A symbol left undefined in NAME's archive and
defined in the archive of a library outside NAME's dependencies (followed through theirs) is
a call sideways or up the layers.

Usage: check-links.py TABLE. Exit status 0 when every call stays inside the link graph, 1 with
one line per library and library it reaches otherwise, 2 when the table or nm fails.
"""
import subprocess
import sys


def symbols(archive):
    """(strongly defined, undefined) symbols of an archive, as nm names them."""
    output = subprocess.run(["nm", "--format=posix", archive], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in output.splitlines():
        fields = line.split()
        # "archive[member]:" headers have one field; symbols have a name, a type and more.
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind in "TDBR":
            defined.add(name)
        elif kind == "U":
            undefined.add(name)
    # Weak definitions (inline functions, templates) may sit in any archive that uses them.
    return defined, undefined - defined


def readable(symbol):
    """The symbol demangled when c++filt is there, as it is otherwise."""
    try:
        return subprocess.run(["c++filt", symbol], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return symbol


def read_table(path):
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if fields:
                if len(fields) < 2:
                    raise ValueError("%s: expected 'NAME ARCHIVE [DEPENDENCY...]', got '%s'" % (path, line.strip()))
                libraries[fields[0]] = (fields[1], fields[2:])
    return libraries


def closure(name, libraries):
    seen = set()
    stack = [name]
    while stack:
        for dependency in libraries.get(stack.pop(), ("-", []))[1]:
            if dependency not in seen:
                seen.add(dependency)
                stack.append(dependency)
    return seen


def check(libraries):
    tables = {name: symbols(archive) for name, (archive, _) in libraries.items() if archive != "-"}
    owner = {}
    for name, (defined, _) in tables.items():
        for symbol in defined:
            owner.setdefault(symbol, name)
    problems = []
    for name in sorted(tables):
        allowed = closure(name, libraries) | {name}
        reached = {}
        for symbol in tables[name][1]:
            target = owner.get(symbol)
            if target is not None and target not in allowed:
                reached.setdefault(target, []).append(symbol)
        for target in sorted(reached):
            example = readable(sorted(reached[target])[0])
            problems.append("%s calls %s, which it does not link (%d symbol(s), e.g. %s)"
                            % (name, target, len(reached[target]), example))
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    try:
        problems = check(read_table(sys.argv[1]))
    except (OSError, ValueError, subprocess.CalledProcessError) as error:
        print(error)
        return 2
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

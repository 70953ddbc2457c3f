#!/usr/bin/env python3
"""Tests of the link check: it builds small archives with the C compiler and runs the check.

Usage: check_links_test.py PATH/TO/check-links.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None


def run_check(sources, graph):
    """sources: library -> C text; graph: library -> its dependencies. Returns (status, output)."""
    with tempfile.TemporaryDirectory() as folder:
        lines = []
        for name, dependencies in graph.items():
            archive = "-"
            if name in sources:
                source = os.path.join(folder, name + ".c")
                with open(source, "w", encoding="utf-8") as f:
                    f.write(sources[name])
                subprocess.run([os.environ.get("CC", "cc"), "-c", source, "-o", source + ".o"], check=True)
                archive = os.path.join(folder, "lib%s.a" % name)
                subprocess.run(["ar", "rcs", archive, source + ".o"], check=True)
            lines.append(" ".join([name, archive] + dependencies))
        table = os.path.join(folder, "graph.txt")
        with open(table, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        result = subprocess.run([sys.executable, CHECK, table], capture_output=True, text=True)
        return result.returncode, result.stdout


LOW = "int low(void) { return 1; }\n"
MID = "int low(void);\nint mid(void) { return low() + 1; }\n"
TOP = "int low(void);\nint mid(void);\nint top(void) { return low() + mid(); }\n"
SIDE = "int side(void) { return 2; }\n"


class LinkCheck(unittest.TestCase):
    def test_calls_down_the_graph_pass(self):
        # top reaches low through mid, and an interface library passes its dependencies on.
        status, output = run_check({"low": LOW, "mid": MID, "top": TOP},
                                   {"low": [], "mid": ["low"], "headers": ["mid"], "top": ["headers"]})
        self.assertEqual((status, output), (0, ""))

    def test_calls_outside_the_graph_are_reported(self):
        cases = [
            ("upward", {"low": "int mid(void);\nint low(void) { return mid(); }\n", "mid": MID},
             {"low": [], "mid": ["low"]}, "low calls mid, which it does not link (1 symbol(s), e.g. mid)"),
            ("sideways", {"low": LOW, "mid": "int side(void);\nint mid(void) { return side(); }\n", "side": SIDE},
             {"low": [], "mid": ["low"], "side": ["low"]},
             "mid calls side, which it does not link (1 symbol(s), e.g. side)"),
        ]
        for name, sources, graph, line in cases:
            with self.subTest(name):
                status, output = run_check(sources, graph)
                self.assertEqual(status, 1, output)
                self.assertEqual(output.splitlines(), [line])

    def test_a_bad_table_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "graph.txt")
            with open(table, "w", encoding="utf-8") as f:
                f.write("lonely\n")
            result = subprocess.run([sys.executable, CHECK, table], capture_output=True, text=True)
            self.assertEqual(result.returncode, 2, result.stdout)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CHECK = sys.argv.pop(1)
    unittest.main()

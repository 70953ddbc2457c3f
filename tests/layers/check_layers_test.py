#!/usr/bin/env python3
"""Tests of the layer check: it builds small source trees and runs the check on them.

Usage: check_layers_test.py PATH/TO/check-layers.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None

# A tree in which every include points down or stays in its folder.
CLEAN = {
    "src/platform/a.hpp": "#pragma once\n#include <unistd.h>\n",
    "src/base/b.hpp": '#pragma once\n#include "platform/a.hpp"\n',
    "src/base/b.cpp": '#include "base/b.hpp"\n#include "platform/a.hpp"\n',
    "src/formats/f.hpp": '#include "base/b.hpp"\n',
    "src/resources/r.cpp": '#include "formats/f.hpp"\n',
    "src/script/s.hpp": '#include "resources/r.hpp"\n',
    "src/graphics/x.hpp": '#include "resources/r.hpp"\n',
    "src/graphics/x.cpp": '#include "graphics/x.hpp"\n',
    "src/engine/e.hpp": '#include "script/s.hpp"\n#include "graphics/x.hpp"\n',
    "src/commands/c.cpp": '#include "engine/e.hpp"\n',
    "src/compiler/k.cpp": '#include "script/s.hpp"\n#include "formats/f.hpp"\n',
    "src/host/h.cpp": '#include "commands/c.hpp"\n#include "engine/e.hpp"\n',
    "tools/tool/main.cpp": '#include "compiler/k.hpp"\n#include "resources/r.hpp"\n',
}


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return result.returncode, result.stdout


def planted(path, text):
    files = dict(CLEAN)
    files[path] = text
    return files


class LayerCheck(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        status, output = run_check(CLEAN)
        self.assertEqual((status, output), (0, ""))

    def test_each_wrong_include_is_reported_with_its_line(self):
        cases = [
            ("upward", "src/base/b.cpp", '#include "base/b.hpp"\n#include "graphics/x.hpp"\n',
             "src/base/b.cpp:2: base/ includes graphics/"),
            ("service to script", "src/graphics/x.cpp", '#include "script/s.hpp"\n',
             "src/graphics/x.cpp:1: graphics/ includes script/"),
            ("script to service", "src/script/s.cpp", '  #  include "graphics/x.hpp"\n',
             "src/script/s.cpp:1: script/ includes graphics/"),
            ("service to the engine record", "src/graphics/x.cpp", '#include "engine/e.hpp"\n',
             "src/graphics/x.cpp:1: graphics/ includes engine/"),
            ("compiler to commands", "src/compiler/k.cpp", '#include "commands/c.hpp"\n',
             "src/compiler/k.cpp:1: compiler/ includes commands/"),
            ("tool to host", "tools/tool/main.cpp", '#include "host/h.hpp"\n',
             "tools/tool/main.cpp:1: a tool includes host/"),
            ("tool to script", "tools/tool/main.cpp", '#include "script/s.hpp"\n',
             "tools/tool/main.cpp:1: a tool includes script/"),
        ]
        for name, path, text, line in cases:
            with self.subTest(name):
                status, output = run_check(planted(path, text))
                self.assertEqual(status, 1, output)
                self.assertEqual(output.splitlines()[0], line)
                self.assertIn("1 include(s) point up or sideways", output)

    def test_exceptions_accept_only_what_they_name(self):
        upward = planted("src/base/b.cpp", '#include "graphics/x.hpp"\n#include "script/s.hpp"\n')
        cases = [
            ("both named", "# moving\nsrc/base/b.cpp:graphics\nsrc/base/b.cpp:script  # too\n", 0, ""),
            ("one named", "src/base/b.cpp:graphics\n", 1, "src/base/b.cpp:2: base/ includes script/"),
            ("another file named", "src/base/c.cpp:graphics\nsrc/base/b.cpp:script\n", 1,
             "src/base/b.cpp:1: base/ includes graphics/"),
        ]
        for name, exceptions, status, first in cases:
            with self.subTest(name):
                files = dict(upward)
                files["scripts/layer-exceptions.txt"] = exceptions
                got, output = run_check(files)
                self.assertEqual(got, status, output)
                self.assertEqual(output.splitlines()[0] if output else "", first)

    def test_an_exception_that_matches_nothing_fails(self):
        files = dict(CLEAN)
        files["scripts/layer-exceptions.txt"] = "# fixed already\nsrc/base/b.cpp:graphics\n"
        status, output = run_check(files)
        self.assertEqual(status, 1, output)
        self.assertIn("scripts/layer-exceptions.txt:2: the exception src/base/b.cpp:graphics is no longer needed",
                      output)

    def test_a_malformed_exception_list_is_refused(self):
        for text in ("src/base/b.cpp\n", "src/base/b.cpp:Graphics/\n", ":graphics\n"):
            with self.subTest(text):
                files = dict(CLEAN)
                files["scripts/layer-exceptions.txt"] = text
                status, output = run_check(files)
                self.assertEqual(status, 2, output)
                self.assertIn("scripts/layer-exceptions.txt:1: expected 'path:folder'", output)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CHECK = sys.argv.pop(1)
    unittest.main()

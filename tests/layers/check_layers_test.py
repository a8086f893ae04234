#!/usr/bin/env python3
"""The include rule's checker, run on small trees and on a copy of the real one."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-layers")
FLOOR_FOLDERS = ["platform", "base", "dsp", "model", "instruments", "formula", "engine",
                 "component", "ui", "score", "editor", "pattern", "import", "live"]


def run(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines()


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class SmallTrees(unittest.TestCase):
    # (file, its text, the failure lines expected; none when the tree keeps the rule)
    CASES = [
        ("model/A.h", '#include "engine/Global.h"\n', ["model/A.h:1: model may not include engine"]),
        ("model/A.cpp", '#include "base/Lock.h"\n#include "dsp/Buffer.h"\n', []),
        ("dsp/A.h", '#include "model/Song.h"\n', ["dsp/A.h:1: dsp may not include model"]),
        ("base/A.h", '#include "platform/clock/Clock.h"\n#include "dsp/Buffer.h"\n',
         ["base/A.h:2: base may not include dsp"]),
        ("platform/x/A.h", '#include "base/Lock.h"\n', ["platform/x/A.h:1: platform may not include base"]),
        ("model/A.h", '// #include "engine/Global.h"\n', []),
        ("model/A.h", '/* a note\n#include "engine/Global.h"\n*/\n', []),
        ("model/A.h", 'int a; /* x */ // #include "ui/V.h"\n', []),
        ("model/A.h", '#include <engine/Global.h>\n#include <gtest/gtest.h>\n', []),
        ("model/A.h", '  #  include "ui/Types.h"\n', ["model/A.h:1: model may not include ui"]),
        ("model/sub/A.cpp", '#include "../../engine/Pelorn.h"\n',
         ["model/sub/A.cpp:1: model may not include engine"]),
        ("model/A.h", 'const char* s = "/*";\n#include "engine/Pelorn.h"\n',
         ["model/A.h:2: model may not include engine"]),
        # listed pairs, each with its reason in the script
        ("model/A.h", '#include "instruments/Set.h"\n#include "formula/F.h"\n', []),
        ("formula/A.cpp", '#include "engine/Global.h"\n', []),
        ("instruments/A.cpp", '#include "formula/F.h"\n',
         ["instruments/A.cpp:1: instruments may not include formula"]),
        ("editor/A.cpp", '#include "engine/Pelorn.h"\n#include "ui/Frame.h"\n', []),
        ("tests/model/A.cpp", '#include "editor/Anything.h"\n', []),
        # the score floor lies under the editor pages that own its views
        ("pattern/A.cpp", '#include "score/Format.h"\n#include "ui/View.h"\n', []),
        ("score/A.cpp", '#include "pattern/Grid.h"\n', ["score/A.cpp:1: score may not include pattern"]),
        ("newfloor/A.cpp", "int a;\n", ["newfloor/A.cpp:1: newfloor has no floor in the include rule"]),
    ]

    def test_cases(self):
        for rel, text, expected in self.CASES:
            with self.subTest(file=rel, text=text), tempfile.TemporaryDirectory() as root:
                # the targets exist, so that relative and root paths resolve alike
                for folder in FLOOR_FOLDERS:
                    os.makedirs(os.path.join(root, folder), exist_ok=True)
                write(root, rel, text)
                code, lines = run(root)
                self.assertEqual(lines, expected)
                self.assertEqual(code, 1 if expected else 0)


class RealTree(unittest.TestCase):
    def test_main_keeps_the_rule_and_a_forbidden_include_is_found(self):
        code, lines = run(ROOT)
        self.assertEqual((code, lines), (0, []))
        with tempfile.TemporaryDirectory() as copy:
            for top in os.listdir(ROOT):
                source = os.path.join(ROOT, top)
                if top.startswith(".") or top == "build" or not os.path.isdir(source):
                    continue
                shutil.copytree(source, os.path.join(copy, top))
            header = os.path.join(copy, "model", "PelornModule.h")
            with open(header) as f:
                lines_before = f.read().splitlines(keepends=True)
            at = next(i for i, l in enumerate(lines_before) if l.startswith("#include"))
            lines_before.insert(at, '#include "engine/Global.h"\n')
            with open(header, "w") as f:
                f.writelines(lines_before)
            code, lines = run(copy)
            self.assertEqual(code, 1)
            self.assertEqual(lines, [f"model/PelornModule.h:{at + 1}: model may not include engine"])


if __name__ == "__main__":
    unittest.main()

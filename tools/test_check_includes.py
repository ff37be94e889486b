#!/usr/bin/env python3
"""The include order check finds what it is there to find, on small trees made for each case."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402


def make_tree(root, files):
    """files: path relative to src/ -> list of included paths."""
    for relative, includes in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("#pragma once\n")
            for included in includes:
                f.write(f'#include "{included}"\n')
            f.write("#include <QString>\n")


# A tree that keeps every rule: each layer includes only from below, the folders above the core
# include the core, and two modules of the window include each other (allowed outside the core).
CLEAN = {
    "vault/base/Text.h": [],
    "vault/base/Text.cpp": ["vault/base/Text.h"],
    "vault/storage/Writer.h": ["vault/base/Text.h"],
    "vault/storage/Writer.cpp": ["vault/storage/Writer.h", "vault/base/Text.h"],
    "vault/model/Document.h": ["vault/storage/Writer.h"],
    "vault/model/Codec.cpp": ["vault/model/Document.h", "vault/crypto/Cipher.h"],
    "vault/crypto/Cipher.h": [],
    "vault/file/File.cpp": ["vault/model/Document.h", "vault/settings/Settings.h"],
    "vault/settings/Settings.h": ["vault/storage/Writer.h"],
    "vault/session/Session.h": ["vault/file/File.h", "vault/exchange/Csv.h"],
    "vault/file/File.h": [],
    "vault/exchange/Csv.h": ["vault/model/Document.h"],
    "app/Window.h": ["app/Flows.h", "vault/session/Session.h", "tools/Tool.h"],
    "app/Flows.h": ["app/Window.h"],
    "tools/Tool.h": ["vault/base/Text.h"],
    "cli/Main.cpp": ["vault/session/Session.h", "tools/Tool.h", "generated/Build.h"],
}


class CheckIncludes(unittest.TestCase):
    def faults_with(self, changes):
        files = dict(CLEAN)
        for path, includes in changes.items():
            files[path] = files.get(path, []) + includes
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            return check_includes.check(root)

    def test_a_tree_that_keeps_the_order_passes(self):
        self.assertEqual(self.faults_with({}), [])

    def test_each_fault_is_found(self):
        cases = [
            # (what is added, words every fault line of the case must hold)
            ("a layer includes the one above",
             {"vault/base/Text.cpp": ["vault/storage/Writer.h"]},
             ["vault/base/Text.cpp", "does not link vault/storage"]),
            ("a layer includes the session",
             {"vault/model/Codec.cpp": ["vault/session/Session.h"]},
             ["vault/model/Codec.cpp", "does not link vault/session"]),
            ("a layer includes one beside it, not below",
             {"vault/exchange/Csv.h": ["vault/file/File.h"]},
             ["vault/exchange/Csv.h", "does not link vault/file"]),
            ("the core includes the window",
             {"vault/storage/Writer.cpp": ["app/Window.h"]},
             ["vault/storage/Writer.cpp", "does not link app"]),
            ("the command line includes the window",
             {"cli/Main.cpp": ["app/Flows.h"]},
             ["cli/Main.cpp", "does not link app"]),
            ("a folder the table does not know",
             {"stray/Thing.h": ["vault/base/Text.h"]},
             ["stray/Thing.h", "missing from the library table"]),
        ]
        for name, change, words in cases:
            with self.subTest(name):
                faults = [f for f in self.faults_with(change) if not f.startswith(("libraries",
                                                                                 "modules"))]
                self.assertEqual(len(faults), 1, faults)
                for word in words:
                    self.assertIn(word, faults[0])

    def test_an_upward_include_is_also_a_cycle_of_libraries(self):
        faults = self.faults_with({"vault/base/Text.cpp": ["vault/storage/Writer.h"]})
        self.assertIn("libraries include each other: vault/base <-> vault/storage", faults)

    def test_modules_of_the_core_that_include_each_other_fail(self):
        cases = [
            ("two modules of one layer",
             {"vault/model/Document.cpp": ["vault/model/Codec.h"],
              "vault/model/Codec.h": []},
             "modules include each other: vault/model/Codec <-> vault/model/Document"),
            ("three modules of one layer, through their sources",
             {"vault/storage/A.cpp": ["vault/storage/B.h"], "vault/storage/B.h": [],
              "vault/storage/B.cpp": ["vault/storage/C.h"], "vault/storage/C.h": [],
              "vault/storage/C.cpp": ["vault/storage/A.h"], "vault/storage/A.h": []},
             "modules include each other: vault/storage/A <-> vault/storage/B <-> "
             "vault/storage/C"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.faults_with(change), [expected])

    def test_a_cycle_in_the_table_itself_is_a_fault(self):
        links = dict(check_includes.LINKS)
        links["vault/base"] = ["vault/session"]
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN)
            faults = check_includes.check(root, links)
        self.assertEqual(len(faults), 1)
        self.assertIn("the library table has a cycle", faults[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)

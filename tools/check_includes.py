#!/usr/bin/env python3
"""Checks the include lines of src/ against the order of the program's libraries.

Each folder of src/ is a static library, and so is each folder of src/vault (the core's
layers). A file may include only from its own library and from the libraries its library links,
directly or through another one: an include that reaches up (or sideways into a library that is
not linked) fails the check. Within the core, a module (X.h with X.cpp) that includes itself
through others (A includes B, B includes A) fails it too, as does any cycle between libraries.

The table below follows the target_link_libraries lines of the CMake files; keep both in step.

Usage: check_includes.py SRC_FOLDER
Exit status 0 when the tree is clean, 1 with one line a fault otherwise.
"""

import os
import re
import sys

# library folder (relative to src/) -> the library folders it links.
LINKS = {
    "heap": [],
    "vault/base": [],
    "vault/storage": ["vault/base"],
    "vault/settings": ["vault/storage"],
    "vault/crypto": ["vault/storage"],
    "vault/model": ["vault/crypto"],
    "vault/file": ["vault/model", "vault/settings"],
    "vault/exchange": ["vault/model"],
    "vault/session": ["vault/file", "vault/exchange"],
    "ssh": ["vault/base"],
    "prompts": ["vault/session"],
    "secrets": ["vault/session", "prompts"],
    "assets": [],
    "tools": ["vault/session", "prompts"],
    "views": ["vault/session", "prompts", "assets", "ssh", "secrets"],
    "keys": ["vault/session", "prompts", "assets"],
    "guide": ["vault/session", "prompts", "assets"],
    "app": ["vault/session", "prompts", "assets", "tools", "views", "keys", "guide", "ssh",
            "secrets"],
    "cli": ["vault/session", "tools", "ssh", "secrets"],
}

# Module cycles are faults in these folders (the core).
CYCLE_FREE = "vault/"

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_ENDINGS = (".h", ".cpp", ".inc")


def reach(links):
    """Every library each library may include from: itself and all it links, transitively."""
    reached = {}

    def visit(lib, path):
        if lib in reached:
            return reached[lib]
        if lib in path:
            raise ValueError("the library table has a cycle: " + " -> ".join(path + [lib]))
        found = {lib}
        for lower in links.get(lib, []):
            found |= visit(lower, path + [lib])
        reached[lib] = found
        return found

    for lib in links:
        visit(lib, [])
    return reached


def library_of(relative, links):
    """The library folder a file (relative to src/) belongs to: the longest folder in the table."""
    folder = os.path.dirname(relative)
    while folder:
        if folder in links:
            return folder
        folder = os.path.dirname(folder)
    return None


def module_of(relative):
    return os.path.splitext(relative)[0]


def read_includes(src):
    """(file relative to src/, included path) for every quoted include of a source file."""
    found = []
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for included in INCLUDE.findall(f.read()):
                    found.append((relative, included))
    return found


def cycles(edges):
    """The strongly connected parts of more than one node (Tarjan), each sorted."""
    index, low, stack, on_stack, parts = {}, {}, [], set(), []
    counter = [0]

    def connect(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                connect(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            part = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                part.append(top)
                if top == node:
                    break
            if len(part) > 1:
                parts.append(sorted(part))

    sys.setrecursionlimit(10000)
    for node in sorted(edges):
        if node not in index:
            connect(node)
    return sorted(parts)


def check(src, links=LINKS, cycle_free=CYCLE_FREE):
    """The faults of the tree at `src`, one text each; empty when it is clean."""
    faults = []
    try:
        reached = reach(links)
    except ValueError as e:
        return [str(e)]
    known = set()
    for folder, _, names in os.walk(src):
        for name in names:
            known.add(os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/"))

    module_edges = {}
    library_edges = {}
    for relative, included in read_includes(src):
        if included not in known:
            continue  # generated headers and the like: not part of the tree's order
        lib = library_of(relative, links)
        target = library_of(included, links)
        if lib is None or target is None:
            faults.append(f"{relative}: {included}: a folder missing from the library table")
            continue
        if target not in reached[lib]:
            faults.append(f"{relative}: includes {included}, but {lib} does not link {target}")
        if target != lib:
            library_edges.setdefault(lib, set()).add(target)
        if relative.startswith(cycle_free) and included.startswith(cycle_free):
            a, b = module_of(relative), module_of(included)
            if a != b:
                module_edges.setdefault(a, set()).add(b)

    for part in cycles(library_edges):
        faults.append("libraries include each other: " + " <-> ".join(part))
    for part in cycles(module_edges):
        faults.append("modules include each other: " + " <-> ".join(part))
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    libraries = len(LINKS)
    print(f"include order: {len(faults)} faults in {libraries} libraries")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""The notices generator refuses to leave anything out: a package without its copyright file, a
library no package owns and a program loading a library the notices do not cover each stop it.

    check_make_notices.py MAKE_NOTICES.py PROGRAM
"""
import importlib
import os
import sys
import tempfile


def refuses(what, action):
    try:
        action()
    except SystemExit as e:
        print(f"refused: {what}: {e}")
        return
    sys.exit(f"FAIL: accepted {what}")


def main(script, program):
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
    notices = importlib.import_module("make_notices")

    refuses("a package without its copyright file",
            lambda: notices.copyright_text("no-such-package-for-tessarin"))
    with tempfile.TemporaryDirectory() as folder:
        stray = os.path.join(folder, "libstray.so.1")
        open(stray, "w").close()
        refuses("a library no package owns", lambda: notices.owning_package(stray))

        libraries = {os.path.basename(p) for p in notices.loaded_libraries(program)}
        if not any(name.startswith("libc.so") for name in libraries):
            sys.exit(f"FAIL: the C library is not among the libraries of {program}: {libraries}")
        covered = os.path.join(folder, "covered.txt")
        with open(covered, "w") as f:
            f.write("\n".join(sorted(libraries)) + "\n")
        notices.check(covered, [program])  # everything covered: passes
        with open(covered, "w") as f:
            f.write("\n".join(sorted(n for n in libraries if not n.startswith("libc.so"))) + "\n")
        refuses("a program loading a library left out", lambda: notices.check(covered, [program]))
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

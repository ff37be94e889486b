#!/usr/bin/env python3
"""Writes the open-source notices of the build as a C++ source: the components the program
links or ships, each with the copyright and licence files Debian installs for it, so that the
notices stay true when the dependencies change.

    make_notices.py OUTPUT.cpp WEAK_PASSWORD_LICENSE.txt
"""
import html
import os
import re
import sys

# Component name, licence name, Debian package whose copyright file holds its licence.
COMPONENTS = [
    ("Qt 5 (Core, Gui, Widgets, Network)", "LGPL-3.0", "libqt5core5a"),
    ("Botan 2", "BSD-2-Clause", "libbotan-2-19"),
    ("JSON for Modern C++ (nlohmann)", "MIT", "nlohmann-json3-dev"),
    ("OpenSSL 3", "Apache-2.0", "libssl3"),
    ("zlib", "Zlib", "zlib1g"),
    ("PCRE2", "BSD-3-Clause", "libpcre2-16-0"),
    ("libpng", "libpng-2.0", "libpng16-16"),
    ("ICU", "ICU", "libicu72"),
    ("double-conversion", "BSD-3-Clause", "libdouble-conversion3"),
    ("HarfBuzz", "MIT", "libharfbuzz0b"),
    ("FreeType", "FTL", "libfreetype6"),
    ("MD4C", "MIT", "libmd4c0"),
    ("Zstandard", "BSD-3-Clause", "libzstd1"),
    ("GLib", "LGPL-2.1-or-later", "libglib2.0-0"),
    ("bzip2", "bzip2-1.0.6", "libbz2-1.0"),
    ("Brotli", "MIT", "libbrotli1"),
    ("Graphite2", "LGPL-2.1-or-later", "libgraphite2-3"),
    ("libxcb", "MIT", "libxcb1"),
    ("libX11", "MIT", "libx11-6"),
    ("SQLite", "Public Domain", "libsqlite3-0"),
    ("XZ Utils (liblzma)", "Public Domain", "liblzma5"),
    ("GNU C++ Library (libstdc++)", "GPL-3.0-with-GCC-exception", "libstdc++6"),
]
COMMON = "/usr/share/common-licenses/"


def licence_text(package):
    path = f"/usr/share/doc/{package}/copyright"
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for name in sorted(set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+\-]+)", text))):
        full = COMMON + name
        if os.path.isfile(full):
            with open(full, encoding="utf-8", errors="replace") as f:
                text += f"\n\n----- {full} -----\n\n" + f.read()
    return text


def main(output, weak_licence):
    entries = []
    for name, licence, package in COMPONENTS:
        text = licence_text(package)
        if text is not None:
            entries.append((name, licence, text))
    with open(weak_licence, encoding="utf-8") as f:
        entries.append(("Weak password list (SecLists)", "MIT", f.read()))

    out = ["<h1>Open Source Components Notice</h1>",
           "<p>This product includes software components from the following open source projects:</p>",
           "<h2>Open Source Components</h2>", "<h3>Component List</h3>"]
    for name, licence, _ in sorted(entries, key=lambda e: e[0].lower()):
        out.append(f"<p><b>{html.escape(name)}</b> : {html.escape(licence)}</p>")
    out.append("<h2>License Details</h2>")
    for licence in sorted({e[1] for e in entries}):
        group = sorted((e for e in entries if e[1] == licence), key=lambda e: e[0])
        out.append(f"<h3>{html.escape(licence)}</h3>")
        out.append("<p><b>Used by:</b> " + ", ".join(html.escape(e[0]) for e in group) + "</p>")
        seen = set()
        for _, _, text in group:
            if text in seen:
                continue
            seen.add(text)
            out.append("<pre>" + html.escape(text) + "</pre>")
    notice = "\n".join(out)
    delimiter = "NOTICE"
    while f"){delimiter}\"" in notice:
        delimiter += "X"
    with open(output, "w", encoding="utf-8") as f:
        f.write("// Generated at build time from the copyright files of the build's dependencies. Do not edit.\n")
        f.write('#include "guide/OpenSourceComponentsNotice.h"\n\n')
        # Long texts are split into pieces that every compiler accepts.
        pieces = [notice[i:i + 60000] for i in range(0, len(notice), 60000)]
        f.write("const char* const open_source_notice_parts[] = {\n")
        for piece in pieces:
            f.write(f'    u8R"{delimiter}({piece}){delimiter}",\n')
        f.write("    nullptr};\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

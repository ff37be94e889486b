#!/usr/bin/env python3
"""Writes the open-source notices of the build as a C++ source, made from what the program
really loads: the shared libraries of the given binaries (as the dynamic loader resolves them),
the Debian packages that own those libraries and the copyright files those packages install.
Components compiled into the program (headers, data) are added by name. A library that no
package owns, or a package without its copyright file, stops the build.

    make_notices.py notices OUTPUT.cpp COVERED.txt WEAK_PASSWORD_LICENSE.txt BINARY...
        writes the notices and the list of the libraries they cover
    make_notices.py check COVERED.txt BINARY...
        fails when a binary loads a library the notices do not cover
"""
import html
import os
import re
import shutil
import subprocess
import sys

# Source package: component name and licence name, for the packages whose copyright file is
# not machine-readable or whose upstream name reads better than the package's.
KNOWN = {
    "qtbase-opensource-src": ("Qt 5 (Core, Gui, Widgets, Network)", "LGPL-3.0"),
    "botan": ("Botan 2", "BSD-2-Clause"),
    "nlohmann-json3": ("JSON for Modern C++ (nlohmann)", "MIT"),
    "openssl": ("OpenSSL 3", "Apache-2.0"),
    "zlib": ("zlib", "Zlib"),
    "pcre2": ("PCRE2", "BSD-3-Clause"),
    "libpng1.6": ("libpng", "libpng-2.0"),
    "icu": ("ICU", "ICU"),
    "double-conversion": ("double-conversion", "BSD-3-Clause"),
    "harfbuzz": ("HarfBuzz", "MIT"),
    "freetype": ("FreeType", "FTL"),
    "md4c": ("MD4C", "MIT"),
    "libzstd": ("Zstandard", "BSD-3-Clause"),
    "glib2.0": ("GLib", "LGPL-2.1-or-later"),
    "bzip2": ("bzip2", "bzip2-1.0.6"),
    "brotli": ("Brotli", "MIT"),
    "graphite2": ("Graphite2", "LGPL-2.1-or-later"),
    "libxcb": ("libxcb", "MIT"),
    "libx11": ("libX11", "MIT"),
    "libxau": ("libXau", "MIT"),
    "libxdmcp": ("libXdmcp", "MIT"),
    "sqlite3": ("SQLite", "Public Domain"),
    "xz-utils": ("XZ Utils (liblzma)", "Public Domain"),
    "gcc-12": ("GCC runtime libraries (libstdc++, libgcc)", "GPL-3.0-with-GCC-exception"),
    "glibc": ("GNU C Library (glibc)", "LGPL-2.1-or-later"),
    "libglvnd": ("GL Vendor-Neutral Dispatch library (libglvnd)", "MIT"),
    "krb5": ("MIT Kerberos", "MIT"),
    "e2fsprogs": ("com_err library (e2fsprogs)", "MIT"),
    "keyutils": ("keyutils", "LGPL-2.1-or-later"),
    "trousers": ("TrouSerS (libtspi)", "BSD-3-Clause"),
    "libbsd": ("libbsd", "BSD-3-Clause"),
    "libmd": ("libmd", "BSD-3-Clause"),
}
# Compiled in, not loaded: (source package, binary package holding the copyright file).
COMPILED_IN = [("nlohmann-json3", "nlohmann-json3-dev")]
COMMON = "/usr/share/common-licenses/"


def fail(message):
    sys.exit(f"make_notices.py: {message}")


def loaded_libraries(binary):
    """The shared libraries the dynamic loader resolves for a binary, as paths."""
    try:
        out = subprocess.run(["ldd", binary], check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        fail(f"cannot list the libraries of {binary}: {e}")
    libs = []
    for line in out.splitlines():
        line = line.strip()
        if "not found" in line:
            fail(f"{binary}: {line}")
        m = re.match(r"\S+ => (/\S+) \(", line) or re.match(r"(/\S+) \(", line)
        if m:
            libs.append(m.group(1))
    return libs


def owning_package(path):
    """The Debian package that installed a library file (merged /usr tried both ways)."""
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        if p.startswith("/usr/lib/"):
            candidates.append(p[len("/usr"):])
        elif p.startswith("/lib"):
            candidates.append("/usr" + p)
    for p in candidates:
        r = subprocess.run(["dpkg-query", "-S", p], capture_output=True, text=True)
        if r.returncode == 0 and r.stdout:
            return r.stdout.splitlines()[0].split(":")[0].strip()
    fail(f"no Debian package owns {path}")


def source_package(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}", package],
                       capture_output=True, text=True)
    return r.stdout.strip() or package


def copyright_text(package):
    path = f"/usr/share/doc/{package}/copyright"
    if not os.path.isfile(path):
        fail(f"the copyright file of {package} is missing: {path}")
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for name in sorted(set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+\-]+)", text))):
        full = COMMON + name
        if os.path.isfile(full):
            with open(full, encoding="utf-8", errors="replace") as f:
                text += f"\n\n----- {full} -----\n\n" + f.read()
    return text


def machine_readable(text):
    """Upstream name and the licence of the main files, from a DEP-5 copyright file."""
    upstream = re.search(r"^Upstream-Name:\s*(.+)$", text, re.M)
    licence = None
    for para in re.split(r"\n\s*\n", text):
        if re.search(r"^Files:\s*\*\s*$", para, re.M):
            m = re.search(r"^License:\s*(\S.*)$", para, re.M)
            if m:
                licence = m.group(1).strip()
                break
    return (upstream.group(1).strip() if upstream else None), licence


UNATTRIBUTED_LICENCE = "Not attributed on the build system"


def unattributed_components(binaries):
    """Without a package database nothing can be attributed: the notice names every library
    the programs load and every component compiled in, and says so."""
    libraries = sorted({os.path.basename(lib) for binary in binaries
                        for lib in loaded_libraries(binary)})
    compiled_in = sorted(source for source, _ in COMPILED_IN)
    text = ("This copy of the program was built on a system without the Debian package "
            "database (dpkg), so the licences of the components below could not be read "
            "from their packages. See each component's own distribution for its licence.\n\n"
            "Shared libraries the programs load:\n" +
            "".join(f"  {name}\n" for name in libraries) +
            "\nComponents compiled into the programs:\n" +
            "".join(f"  {name}\n" for name in compiled_in))
    components = {name: (name, UNATTRIBUTED_LICENCE, text) for name in libraries + compiled_in}
    return components, set(libraries)


def components_of(binaries):
    """{source package: (name, licence, text)} and the library file names they cover."""
    if shutil.which("dpkg-query") is None:
        print("make_notices.py: warning: dpkg-query is missing, so the notices name the "
              "libraries the programs load without their licences", file=sys.stderr)
        return unattributed_components(binaries)
    packages = {}
    covered = set()
    for binary in binaries:
        for lib in loaded_libraries(binary):
            package = owning_package(lib)
            packages.setdefault(source_package(package), set()).add(package)
            covered.add(os.path.basename(lib))
    for source, package in COMPILED_IN:
        packages.setdefault(source, set()).add(package)
    components = {}
    for source, owners in packages.items():
        # Binary packages of one source may each carry a copyright file; they are checked
        # all, and the texts told apart when they differ.
        texts = []
        for package in sorted(owners):
            text = copyright_text(package)
            if text not in texts:
                texts.append(text)
        upstream, licence = machine_readable(texts[0])
        name, known_licence = KNOWN.get(source, (upstream or source, licence))
        components[source] = (name, known_licence or licence or "See licence text",
                              "\n\n".join(texts))
    return components, covered


def notice_html(entries):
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
    return "\n".join(out)


def write_source(output, notice):
    delimiter = "NOTICE"
    while f"){delimiter}\"" in notice:
        delimiter += "X"
    with open(output, "w", encoding="utf-8") as f:
        f.write("// Generated at build time from the libraries the program loads. Do not edit.\n")
        f.write('#include "guide/OpenSourceComponentsNotice.h"\n\n')
        # Long texts are split into pieces that every compiler accepts.
        pieces = [notice[i:i + 60000] for i in range(0, len(notice), 60000)]
        f.write("const char* const open_source_notice_parts[] = {\n")
        for piece in pieces:
            f.write(f'    u8R"{delimiter}({piece}){delimiter}",\n')
        f.write("    nullptr};\n")


def notices(output, covered_file, weak_licence, binaries):
    components, covered = components_of(binaries)
    entries = list(components.values())
    with open(weak_licence, encoding="utf-8") as f:
        entries.append(("Weak password list (SecLists)", "MIT", f.read()))
    write_source(output, notice_html(entries))
    with open(covered_file, "w", encoding="utf-8") as f:
        f.write("\n".join(sorted(covered)) + "\n")


def check(covered_file, binaries):
    with open(covered_file, encoding="utf-8") as f:
        covered = set(f.read().split())
    for binary in binaries:
        missing = sorted({os.path.basename(lib) for lib in loaded_libraries(binary)} - covered)
        if missing:
            fail(f"{binary} loads libraries the notices do not cover: {', '.join(missing)}")


if __name__ == "__main__":
    if len(sys.argv) >= 6 and sys.argv[1] == "notices":
        notices(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    elif len(sys.argv) >= 4 and sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3:])
    else:
        fail(__doc__)

#!/usr/bin/env bash
# Checks of the install files and the Debian package; exit 77 when a needed tool is missing.
#   check_install.sh desktop FILE
#   check_install.sh metainfo FILE
#   check_install.sh docs TESSARIN_CLI MANPAGE COMPLETION OTHER_MANPAGE
#   check_install.sh build CPACK_CONFIG OUTPUT_DIR
#   check_install.sh package OUTPUT_DIR VERSION [sanitized]
#   check_install.sh notices-without-dpkg MAKE_NOTICES WEAK_LICENCE PROBE PROGRAM...
set -euo pipefail

need() {
  for tool in "$@"; do
    if ! command -v "$tool" > /dev/null; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case "$1" in
notices-without-dpkg)
  # A build system without the Debian package database still makes the notices: a warning,
  # and a text that names every library the programs load.
  script="$2" weak="$3" probe="$4"
  shift 4
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/bin"
  for tool in ldd sh bash; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
  python=$(python3 -c "import sys; print(sys.executable)") # the interpreter itself, not a wrapper
  PATH="$work/bin" "$python" "$script" notices "$work/notice.cpp" "$work/covered.txt" "$weak" \
    "$probe" 2> "$work/err" || fail "no notices without dpkg: $(cat "$work/err")"
  grep -q "warning: dpkg-query is missing" "$work/err" || fail "no warning without dpkg"
  for lib in libQt5Core.so.5 libbotan-2.so.19; do
    grep -q "<b>$lib</b> : Not attributed on the build system" "$work/notice.cpp" ||
      fail "the notice does not name $lib"
    grep -qx "$lib" "$work/covered.txt" || fail "$lib is not covered"
  done
  grep -q "nlohmann-json3" "$work/notice.cpp" || fail "the compiled-in JSON library is not named"
  PATH="$work/bin" "$python" "$script" check "$work/covered.txt" "$@" ||
    fail "the programs load libraries the notices leave out"
  echo "notices without dpkg: $(wc -l < "$work/covered.txt") libraries named"
  ;;
desktop)
  need desktop-file-validate
  # Docks tie the window to its launcher by the window's class, the program's name.
  grep -qx "StartupWMClass=tessarin" "$2" || fail "the desktop entry names no StartupWMClass"
  # Hints are suggestions; errors and warnings fail.
  out=$(desktop-file-validate "$2" 2>&1) || fail "desktop-file-validate: $out"
  if grep -E ": (error|warning):" <<< "$out"; then fail "desktop-file-validate"; fi
  echo "desktop-file-validate: ${out:-no findings}"
  ;;
metainfo)
  need appstreamcli
  appstreamcli validate --no-net --explain "$2" || fail "appstreamcli validate"
  ;;
docs)
  need groff
  cli="$2" man="$3" completion="$4"
  for page in "$man" "$5"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warnings in $page: $warnings"
  done
  text=$(sed 's/\\-/-/g' "$man")
  commands=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 { print $1 }')
  [ -n "$commands" ] || fail "no commands in tessarin-cli --help"
  for c in $commands; do
    grep -q -- "^\.B $c\b" <<< "$text" || fail "the manual page does not describe $c"
    grep -qw -- "$c" "$completion" || fail "the completion does not know $c"
    line=$(grep -E "^\s+([a-z| -]*[ |])?$c(\s|\))" "$completion" | head -1 || true)
    for o in $("$cli" "$c" --help | grep -o -- '--[a-z][a-z-]*' | grep -vx -- --help | sort -u); do
      grep -q -- "^\.B[IR]* $o\b" <<< "$text" || fail "the manual page does not list $o"
      grep -q -- "$o\b" <<< "$line" || fail "the completion of $c does not offer $o"
    done
    grep -q -- "--help -h" "$completion" || fail "the completion does not offer --help"
  done
  for o in --help --version; do
    grep -q -- "^\.B[IR]* .*$o\b" <<< "$text" || fail "the manual page does not list $o"
  done
  echo "manual page and completion cover: $(echo $commands)"
  ;;
build)
  need cpack dpkg-deb dpkg-shlibdeps
  rm -rf "$3"
  cpack -G DEB --config "$2" -B "$3"
  ;;
package)
  need dpkg-deb
  dir="$2" version="$3" sanitized="${4:-}"
  deb=$(ls "$dir"/tessarin_*.deb)
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libqt5core5a libqt5widgets5 libqt5network5 libbotan-2; do
    grep -q "$lib" <<< "$depends" || fail "Depends lacks $lib"
  done
  files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
  for f in ./usr/bin/tessarin ./usr/bin/tessarin-cli \
    ./usr/share/applications/app.tessarin.Tessarin.desktop \
    ./usr/share/metainfo/app.tessarin.Tessarin.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/app.tessarin.Tessarin.png \
    ./usr/share/icons/hicolor/256x256/apps/app.tessarin.Tessarin.png \
    ./usr/share/man/man1/tessarin.1.gz ./usr/share/man/man1/tessarin-cli.1.gz \
    ./usr/share/bash-completion/completions/tessarin-cli \
    ./usr/share/doc/tessarin/copyright ./usr/share/doc/tessarin/changelog.gz \
    ./usr/share/doc/tessarin/README.md; do
    grep -qxF -- "$f" <<< "$files" || fail "the package lacks $f"
  done
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  dpkg-deb -x "$deb" "$scratch"
  cli="$scratch/usr/bin/tessarin-cli"
  [ "$("$cli" --version)" = "tessarin-cli $version" ] || fail "unpacked --version: $("$cli" --version)"
  grep -q "<release version=\"$version\"" "$scratch/usr/share/metainfo/app.tessarin.Tessarin.metainfo.xml" ||
    fail "the metainfo names another version"
  password=$("$cli" generate --length 24 --type alnum)
  [[ $password =~ ^[A-Za-z0-9]{24}$ ]] || fail "unpacked generate gave no 24-character password"
  echo "unpacked tessarin-cli $version runs; generate gave a 24-character password"
  # Hardened binaries: position-independent, relocations read-only and bound at start, no
  # executable stack, stack protector and fortified libc calls.
  need readelf
  for bin in "$scratch/usr/bin/tessarin" "$cli"; do
    elf=$(readelf -W -h -l -d --dyn-syms "$bin")
    grep -q "Type: *DYN" <<< "$elf" || fail "$bin is not position-independent"
    grep -q "GNU_RELRO" <<< "$elf" || fail "$bin has no read-only relocations"
    grep -Eq "\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW" <<< "$elf" || fail "$bin binds lazily"
    grep "GNU_STACK" <<< "$elf" | grep -q "RW " || fail "$bin may have an executable stack"
    grep -q "UND __stack_chk_fail" <<< "$elf" || fail "$bin has no stack protector"
    # A sanitizer build leaves fortification out: the sanitizers check the same calls
    # themselves and do not work together with the fortified variants.
    [ -n "$sanitized" ] ||
      grep -Eq "UND __[a-z_]+_chk@" <<< "$elf" || fail "$bin calls no fortified function"
  done
  if [ -n "$sanitized" ]; then
    echo "fortify not checked: a sanitizer build leaves the fortified libc calls out"
    echo "both programs are hardened (PIE, RELRO, BIND_NOW, no executable stack, stack protector)"
  else
    echo "both programs are hardened (PIE, RELRO, BIND_NOW, no executable stack, stack protector, fortify)"
  fi
  if command -v lintian > /dev/null; then
    tags=$(lintian-explain-tags --list-tags 2> /dev/null | grep '^hardening-' | paste -sd, -)
    if [ -n "$sanitized" ]; then
      tags=$(tr , '\n' <<< "$tags" | grep -v fortify | paste -sd, -)
    fi
    found=$(lintian --allow-root --tags "$tags" "$deb" 2>&1 || true)
    [ -z "$found" ] || fail "lintian: $found"
    echo "lintian finds no hardening tag"
  fi
  ;;
*)
  fail "unknown check $1"
  ;;
esac

#!/usr/bin/env python3
"""Checks the dynamic symbols of the built libraries against the public headers.

Every exported C symbol of a library must be a function its header declares (nothing else
leaks out of the hidden default), and every name listed in the library's "required" file
must be there. libkrutil.so may also export the platform layer and its pools and
temporary files (C++ names in namespaces platform and krutil), which its sibling libraries use.
Modules of the platform layer that no header declares (the X11 display the window model
loads) export exactly the entry the layer looks up.

usage: check_exports.py LIBDIR INCLUDEDIR
"""
import re
import subprocess
import sys
from pathlib import Path

LIBRARIES = {
    "libkrlib.so": ["krlib.h"],
    "libkrdbf.so": ["krdbf_driver.h"],
    "libkrutil.so": ["krutil.h"],
    "libtarnlogo.so": ["tarnlogo.h"],
}
# Platform modules loaded by name: the one symbol each must export, and nothing else.
MODULES = {
    "libkrx11display.so": {"KrCreateX11Display"},
}
# The C++ services libkrutil.so shares with its sibling libraries: the platform layer and
# KRUTIL's pools and temporary files (with their type information).
SHARED_CXX = re.compile(r"^_Z(?:TS|TI|TV|TT)?N?K?(?:8platform|6krutil)")
STANDARD_LIBRARY = re.compile(r"^_Z(?:TS|TI|TV|TT|N|NK|ZN|ZNK)?St|^_ZSt|^_ZN9__gnu_cxx")
DECLARATION = re.compile(r"^\s*(?:const\s+)?[A-Za-z_][A-Za-z0-9_]*\s*\*?\s*([A-Z_][A-Z0-9_]*)\s*\(",
                         re.M)


def declared(include_dir, headers):
    names = set()
    for header in headers:
        names.update(DECLARATION.findall((include_dir / header).read_text(encoding="utf-8")))
    return names


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", str(library)], check=True,
                         capture_output=True, text=True).stdout
    symbols = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TWiVBDR":
            symbols.add(parts[2])
    return symbols


def main():
    lib_dir, include_dir = Path(sys.argv[1]), Path(sys.argv[2])
    failures = []
    checked = 0
    for name, headers in LIBRARIES.items():
        library = lib_dir / name
        if not library.exists():
            print(f"skip {name}: not built")
            continue
        checked += 1
        allowed = declared(include_dir, headers)
        for symbol in sorted(exported(library)):
            if symbol in allowed:
                continue
            if name == "libkrutil.so" and SHARED_CXX.match(symbol):
                continue
            if STANDARD_LIBRARY.match(symbol):
                continue  # weak instantiations of standard templates, visible by their own headers
            failures.append(f"{name}: exports {symbol}, which no public header declares")
        required = Path(__file__).with_name(name + ".required")
        if required.exists():
            have = exported(library)
            for symbol in required.read_text().split():
                if symbol not in have:
                    failures.append(f"{name}: lacks the export {symbol}")
    for name, allowed in MODULES.items():
        library = lib_dir / name
        if not library.exists():
            print(f"skip {name}: not built")
            continue
        checked += 1
        have = exported(library)
        for symbol in sorted(have - allowed):
            if not STANDARD_LIBRARY.match(symbol):
                failures.append(f"{name}: exports {symbol}, which the layer does not look up")
        for symbol in sorted(allowed - have):
            failures.append(f"{name}: lacks the export {symbol}")
    for failure in failures:
        print(failure)
    print(f"checked the exports of {checked} libraries: "
          + ("mismatches above" if failures else "all as declared"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

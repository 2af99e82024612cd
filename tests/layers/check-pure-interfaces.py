#!/usr/bin/env python3
# Every interface of a lower library that the shell implements declares its
# methods pure: a method the shell forgets then does not compile, where a
# default body would answer for it unseen. The interfaces are found from the
# shell's own classes (the files at the top of src/): each base class that is
# declared in a library's header is checked; Qt's classes and the singleton
# template are not interfaces. Usage: check-pure-interfaces.py <source dir>
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
src = os.path.join(root, "src")
include = os.path.join(root, "include")

CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:\s*([^;{]*)\{", re.S)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def bases_of_shell():
    bases = {}
    for name in sorted(os.listdir(src)):
        path = os.path.join(src, name)
        if not os.path.isfile(path) or not name.endswith((".h", ".cpp")):
            continue
        with open(path, encoding="utf-8") as f:
            text = strip_comments(f.read())
        for m in CLASS_HEAD.finditer(text):
            for base in m.group(2).split(","):
                words = base.split()
                if not words:
                    continue
                base_name = words[-1]
                if base_name.startswith("Q") or "Singleton" in base_name or "::" in base_name:
                    continue
                bases.setdefault(base_name, set()).add(f"{name}: {m.group(1)}")
    return bases


def library_headers():
    for top in (src, include):
        for directory, _, files in os.walk(top):
            if os.path.normpath(directory) == os.path.normpath(src):
                continue  # the shell's own headers
            for name in files:
                if name.endswith(".h"):
                    yield os.path.join(directory, name)


def class_body(text, name):
    m = re.search(r"\b(?:class|struct)\s+" + re.escape(name) + r"\b[^;{]*\{", text)
    if not m:
        return None
    depth, i = 1, m.end()
    while i < len(text) and depth:
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    return text[m.end():i - 1]


def impure_methods(body):
    found = []
    # Nested bodies (inline methods of nested classes) are skipped with the
    # method that owns them.
    for m in re.finditer(r"\bvirtual\b([^;{]*?)(;|\{)", body, re.S):
        declaration = " ".join(m.group(1).split())
        if declaration.lstrip().startswith("~"):
            continue
        if m.group(2) == ";" and re.search(r"=\s*0\s*$", declaration):
            continue
        found.append(declaration)
    return found


def main():
    shell_bases = bases_of_shell()
    headers = {}
    for path in library_headers():
        with open(path, encoding="utf-8") as f:
            headers[path] = strip_comments(f.read())
    faults = []
    checked = 0
    for base, users in sorted(shell_bases.items()):
        for path, text in headers.items():
            body = class_body(text, base)
            if body is None:
                continue
            checked += 1
            for declaration in impure_methods(body):
                faults.append(f"{os.path.relpath(path, root)}: {base}::{declaration.strip()} "
                              f"(implemented by {', '.join(sorted(users))}) has a default")
            break
    if not checked:
        print("no interface of the shell found: the search is broken")
        return 1
    for fault in faults:
        print(fault)
    return 1 if faults else 0


sys.exit(main())

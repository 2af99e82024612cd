#!/usr/bin/env python3
# Objects are owned by a Qt parent or a smart pointer; a hand `delete` stands
# only in the files docs/ARCHITECTURE.md lists under "Hand delete", each
# with its reason. This fails on a `delete` expression in src/ or include/
# outside those files, and on a listed file that no longer holds one, so the
# list stays what the code does. Comments, string literals, deleted
# functions ("= delete"), `operator delete` and `deleteLater` do not count.
# Usage: check-naked-delete.py <source dir> [architecture document]
import os
import re
import sys

DELETE = re.compile(r"\bdelete\b")
SECTION = re.compile(r"^#+ Hand `delete`\s*$")
LISTED = re.compile(r"`((?:src|include)/[^`\s]+\.(?:h|cpp))`")


def strip(text):
    # Comments and literals out, line breaks kept so the numbers stay right.
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(" " + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" ")
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def deletes_in(text):
    lines = []
    for number, line in enumerate(strip(text).split("\n"), 1):
        for m in DELETE.finditer(line):
            before = line[: m.start()].rstrip()
            if before.endswith("=") or before.endswith("operator"):
                continue
            lines.append(number)
    return lines


def listed_files(document):
    # The files of the section, or None when the document has no section.
    files, inside, seen = set(), False, False
    with open(document, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                inside = bool(SECTION.match(line))
                seen = seen or inside
                continue
            if inside:
                files.update(LISTED.findall(line))
    return files if seen else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    document = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "docs", "ARCHITECTURE.md")
    allowed = listed_files(document)
    if allowed is None:
        print(f"{document}: no Hand delete section")
        return 1
    found = {}
    for top in ("src", "include"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = deletes_in(f.read())
                if lines:
                    found[os.path.relpath(path, root)] = lines
    faults = []
    for path in sorted(found):
        if path not in allowed:
            where = ", ".join(str(n) for n in found[path])
            faults.append(f"{path}:{where}: hand delete outside the files the document lists")
    for path in sorted(allowed - set(found)):
        faults.append(f"{path}: listed under Hand delete but holds none; take it off the list")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

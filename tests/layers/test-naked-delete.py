#!/usr/bin/env python3
# The hand-delete check itself, on small trees: what it must find, what it
# must pass over, and the list kept to what the code holds.
# Usage: test-naked-delete.py <directory of check-naked-delete.py>
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__), "check-naked-delete.py")
SECTION = "# Architecture\n\n### Hand `delete`\n\n- A kind: {listed}\n\n## Next\n\n{after}\n"

# name, source of src/a/X.cpp, files the document lists, expected exit, text the output must hold
CASES = [
    ("plain delete", "void f(int* p) { delete p; }\n", [], 1, "src/a/X.cpp:1: hand delete"),
    ("array delete", "void f(int* p)\n{\n    delete[] p;\n}\n", [], 1, "src/a/X.cpp:3:"),
    ("after a brace", "void f(int* p) { if (p) { g(); } else delete p; }\n", [], 1, "src/a/X.cpp:1:"),
    ("listed file", "void f(int* p) { delete p; }\n", ["src/a/X.cpp"], 0, ""),
    ("named after the section", "void f(int* p) { delete p; }\n", ["after:src/a/X.cpp"], 1, "src/a/X.cpp:1:"),
    ("deleted function", "struct S { S(const S&) = delete; S& operator=(S&&) =delete; };\n", [], 0, ""),
    ("comments", "// delete p;\n/* delete q;\n   delete r; */ int x;\n", [], 0, ""),
    ("strings", 'const char* a = "delete p;"; char c = \'d\'; auto r = R"x(delete q;)x";\n', [], 0, ""),
    ("Qt helpers", "void f(QObject* o) { o->deleteLater(); qDeleteAll(list); }\n", [], 0, ""),
    ("operator delete", "void operator delete(void* p) noexcept;\n", [], 0, ""),
    ("line after a comment", "/* a\n b */\nvoid f(int* p) { delete p; }\n", [], 1, "src/a/X.cpp:3:"),
    ("listed but clean", "int x;\n", ["src/a/X.cpp"], 1, "src/a/X.cpp: listed under Hand delete but holds none"),
]


def run(source, listed, with_section=True):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src", "a"))
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "src", "a", "X.cpp"), "w") as f:
            f.write(source)
        inside = ", ".join(f"`{p}`" for p in listed if not p.startswith("after:"))
        after = ", ".join(f"`{p[6:]}`" for p in listed if p.startswith("after:"))
        doc = SECTION.format(listed=inside, after=after)
        if not with_section:
            doc = "# Architecture\n\n`src/a/X.cpp`\n"
        with open(os.path.join(root, "docs", "ARCHITECTURE.md"), "w") as f:
            f.write(doc)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = 0
    for name, source, listed, expected, text in CASES:
        code, out = run(source, listed)
        if code != expected or text not in out:
            failures += 1
            print(f"FAIL {name}: exit {code} (wanted {expected}), output {out!r}")
    code, out = run("void f(int* p) { delete p; }\n", ["src/a/X.cpp"], with_section=False)
    if code == 0:
        failures += 1
        print(f"FAIL no section: exit 0, output {out!r}")
    print(f"{len(CASES) + 1 - failures} of {len(CASES) + 1} cases right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

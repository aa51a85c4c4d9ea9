#!/usr/bin/env bash
# Fails when the includes between the modules of a folder of tests/ form a
# cycle, and names it; fails too when a folder includes from a folder that
# sits above it (tests/record is below tests/fixtures: the fixtures use the
# record and replay, never the other way round). A module is a .hpp and its
# .cpp together; the unit tests (*_test.cpp) count for the layering, not for
# the cycles. On success prints each folder's modules in layers, each above
# the ones it includes.
#
# Usage: .ci/steps/fixture_include_cycles.sh [folder...]
#   (default: tests/ and every folder below it that holds sources)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 - "$@" <<'PY'
import pathlib
import re
import sys

# Folder -> the folders none of its files may include from.
ABOVE = {
    "tests/record": ("tests/fixtures",),
}

SOURCE_SUFFIXES = (".hpp", ".cpp")


def sources(folder):
    return sorted(p for p in folder.iterdir() if p.is_file() and p.suffix in SOURCE_SUFFIXES)


if len(sys.argv) > 1:
    folders = [pathlib.Path(arg.rstrip("/")) for arg in sys.argv[1:]]
else:
    root = pathlib.Path("tests")
    folders = [d for d in [root, *sorted(root.rglob("*"))] if d.is_dir() and sources(d)]

any_include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
failed = False

for folder in folders:
    if not folder.is_dir():
        print(f"no such folder: {folder}")
        sys.exit(1)
    name = folder.as_posix()
    include = re.compile(r"^" + re.escape(name) + r"/([A-Za-z0-9_]+)\.hpp$")

    # The layering: no file of the folder includes from a folder above it.
    for path in sources(folder):
        for target in any_include.findall(path.read_text(encoding="utf-8", errors="replace")):
            for above in ABOVE.get(name, ()):
                if target.startswith(above + "/"):
                    print(f"{path.as_posix()} includes {target}: {name} sits below {above}")
                    failed = True

    edges = {}
    for path in sources(folder):
        if path.stem.endswith("_test"):
            continue
        module = path.stem
        targets = edges.setdefault(module, set())
        for target in any_include.findall(path.read_text(encoding="utf-8", errors="replace")):
            match = include.match(target)
            if match and match.group(1) != module:
                targets.add(match.group(1))
    for targets in list(edges.values()):
        for module in targets:
            edges.setdefault(module, set())

    # Depth-first search; a module met again while still on the path closes a cycle.
    state = {}  # 1: on the path, 2: done
    path = []

    def visit(module):
        state[module] = 1
        path.append(module)
        for target in sorted(edges[module]):
            if state.get(target) == 1:
                cycle = path[path.index(target):] + [target]
                print(f"include cycle in {name}: " + " -> ".join(cycle))
                sys.exit(1)
            if target not in state:
                visit(target)
        path.pop()
        state[module] = 2

    for module in sorted(edges):
        if module not in state:
            visit(module)

    # Layers: a module sits one above the highest module it includes.
    layer = {}

    def layer_of(module):
        if module not in layer:
            layer[module] = 1 + max((layer_of(t) for t in edges[module]), default=-1)
        return layer[module]

    for module in edges:
        layer_of(module)
    print(f"no include cycle among the {len(edges)} modules of {name}; layers, lowest first:")
    for level in range(max(layer.values(), default=-1) + 1):
        print(f"  {level}: " + " ".join(sorted(m for m in layer if layer[m] == level)))

sys.exit(1 if failed else 0)
PY

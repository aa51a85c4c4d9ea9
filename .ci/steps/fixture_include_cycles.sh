#!/usr/bin/env bash
# Fails when the includes between the modules of tests/fixtures/ form a
# cycle, and names it. A module is a .hpp and its .cpp together; the unit
# tests (*_test.cpp) and tests/fixtures/test_support/ are left out. On
# success prints the modules in layers, each above the ones it includes.
#
# Usage: .ci/steps/fixture_include_cycles.sh [folder]   (default: tests/fixtures)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 - "${1:-tests/fixtures}" <<'PY'
import pathlib
import re
import sys

folder = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s+"tests/fixtures/([A-Za-z0-9_]+)\.hpp"', re.M)

edges = {}
for path in sorted(folder.iterdir()):
    if path.suffix not in (".hpp", ".cpp") or path.stem.endswith("_test"):
        continue
    module = path.stem
    targets = edges.setdefault(module, set())
    for name in include.findall(path.read_text(encoding="utf-8", errors="replace")):
        if name != module:
            targets.add(name)
for targets in list(edges.values()):
    for name in targets:
        edges.setdefault(name, set())

# Depth-first search; a module met again while still on the path closes a cycle.
state = {}  # 1: on the path, 2: done
path = []


def visit(module):
    state[module] = 1
    path.append(module)
    for name in sorted(edges[module]):
        if state.get(name) == 1:
            cycle = path[path.index(name):] + [name]
            print(f"include cycle in {folder}: " + " -> ".join(cycle))
            sys.exit(1)
        if name not in state:
            visit(name)
    path.pop()
    state[module] = 2


for module in sorted(edges):
    if module not in state:
        visit(module)

# Layers: a module sits one above the highest module it includes.
layer = {}


def layer_of(module):
    if module not in layer:
        layer[module] = 1 + max((layer_of(n) for n in edges[module]), default=-1)
    return layer[module]


for module in edges:
    layer_of(module)
print(f"no include cycle among the {len(edges)} modules of {folder}; layers, lowest first:")
for level in range(max(layer.values(), default=-1) + 1):
    print(f"  {level}: " + " ".join(sorted(m for m in layer if layer[m] == level)))
PY

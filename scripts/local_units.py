#!/usr/bin/env python3
"""The include graph of engine/local by unit (a header with its source file).

Reads the #include "local/..." lines of engine/local/*.h and *.cpp (tests
aside), joins each header with its source file into one unit and prints the
units lowest first, each with the units it includes. A cycle is reported
with its units and makes the exit status 1.

  scripts/local_units.py [engine/local]
"""
import os
import re
import sys

folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "engine", "local")
include = re.compile(r'^\s*#\s*include\s+"local/(\w+)\.h"', re.M)

uses = {}
for name in sorted(os.listdir(folder)):
    unit, ext = os.path.splitext(name)
    if ext not in (".h", ".cpp"):
        continue
    with open(os.path.join(folder, name), encoding="latin-1") as f:
        found = set(include.findall(f.read()))
    uses.setdefault(unit, set()).update(found - {unit})

# Levels: a unit stands one above the highest unit it includes. What never
# settles lies on a cycle.
level = {}
while True:
    settled = {u: 1 + max((level[d] for d in deps), default=-1)
               for u, deps in uses.items() if u not in level and all(d in level for d in deps)}
    if not settled:
        break
    level.update(settled)

for u in sorted(level, key=lambda u: (level[u], u)):
    print(f"{level[u]:2}  {u:16} {' '.join(sorted(uses[u]))}")
stuck = sorted(set(uses) - set(level))
if stuck:
    print("cycle among:", " ".join(stuck))
    for u in stuck:
        print(f"    {u:16} {' '.join(sorted(d for d in uses[u] if d in stuck))}")
    sys.exit(1)
print("no cycle")

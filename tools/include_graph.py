#!/usr/bin/env python3
"""Checks the include graph of the program's modules.

A module is name.h with name.cpp in one of the program's folders (and the
batch tool's); it depends on every module whose header one of its two files
includes. The program is cut into parts, one row each in PARTS below, from
the bottom up; the rules come from that table alone. The check fails
(status 1, one line per fault) on

  - an include of a module in a part the including part may not use,
  - a loop of parts (a part that includes, through others, itself),
  - a circle of modules.

Usage: include_graph.py [SOURCE_DIR]   (default: the folder above tools/)
"""
import os
import re
import sys

BELOW = "below"  # may use every part in the rows before it
# The parts from the bottom up: name, members, and the parts its files may
# use besides their own (BELOW, or a list of names). A member is a folder
# ("exchange/": every module in it not named elsewhere) or one module
# ("cards/card_record") a folder lends to a part of its own. A folder of a new
# subsystem (sync/, scan/) is one more row, naming what it stands on.
PARTS = [
    ("engine", ["engine/"], []),
    ("settings", ["toolkit/settings"], []),
    ("host processes", ["app/host_process"], ["settings"]),
    ("card record", ["cards/card_record"], ["engine"]),
    ("card file", ["app/app_state", "cards/card_lock", "cards/card_repair", "cards/extraction_filter"],
     ["engine", "card record"]),
    ("exchange", ["exchange/"], ["engine", "card record"]),
    ("toolkit", ["toolkit/"], ["engine", "settings"]),
    ("config", ["app/config"], ["settings", "card record"]),
    ("host modules", ["app/host_module"], []),
    ("sync", ["sync/"], ["engine", "card record", "exchange", "host modules"]),
    ("scan", ["scan/"], ["engine", "card record", "exchange", "host modules"]),
    ("leaf modules", ["app/common", "cards/card_file", "cards/dialogs"], BELOW),
    ("card screens", ["cards/"], BELOW),
    ("printing", ["output/"], BELOW),
    ("dialling", ["dial/"], BELOW),
    ("list and detail", ["cards/card_list", "cards/card_detail"], BELOW),
    ("spine", ["app/"], BELOW),
    ("batch tool", ["tools/orneka-cards/"],
     ["engine", "settings", "card record", "card file", "exchange", "config", "sync", "scan"]),
]

FOLDERS = sorted({os.path.dirname(m) for _, members, _ in PARTS for m in members})
NO_PART = "(no part)"


def part_of(mod):
    """The part a module belongs to: the row naming it, else its folder's."""
    folder_part = NO_PART
    for name, members, _ in PARTS:
        if mod in members:
            return name
        if os.path.dirname(mod) + "/" in members:
            folder_part = name
    return folder_part


def allowed_parts():
    """Each part's own name and the names of the parts it may use."""
    allowed, before = {}, []
    for name, _, uses in PARTS:
        allowed[name] = {name} | set(before if uses == BELOW else uses)
        before.append(name)
    return allowed


def table_faults():
    names = {name for name, _, _ in PARTS}
    return [f"table: {name} uses {use}, which is no part"
            for name, _, uses in PARTS if uses != BELOW for use in uses if use not in names]


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_of(path):
    return os.path.splitext(path)[0]


def included_modules(root, rel):
    """Modules (folder/name) of the project headers that file `rel` includes."""
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = []
    for target in INCLUDE.findall(text):
        for candidate in (target, os.path.normpath(os.path.join(os.path.dirname(rel), target))):
            if os.path.dirname(candidate) in FOLDERS and os.path.isfile(os.path.join(root, candidate)):
                found.append(module_of(candidate))
                break
    return found


def build_graph(root):
    graph = {}
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = folder + "/" + name
            mod = module_of(rel)
            edges = graph.setdefault(mod, set())
            edges.update(m for m in included_modules(root, rel) if m != mod)
    return graph


def find_circles(graph):
    """One circle per strongly connected component of two or more nodes."""
    index, low, stack, on_stack, circles = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                circle = " -> ".join(path_within(graph, set(component)))
                if len(component) > 2:
                    circle += " (among " + ", ".join(sorted(component)) + ")"
                circles.append(circle)

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return circles


def path_within(graph, component):
    """A shortest circle through the first node of the component, as a list."""
    start = min(component)
    paths = {start: [start]}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(graph.get(v, ())):
            if w == start:
                return paths[v] + [start]
            if w in component and w not in paths:
                paths[w] = paths[v] + [w]
                queue.append(w)
    return sorted(component)


def part_faults(graph):
    allowed = allowed_parts()
    faults = []
    for mod in sorted(graph):
        part = part_of(mod)
        if part == NO_PART:
            faults.append(f"{mod}: in no part of the table")
            continue
        for dep in sorted(graph[mod]):
            if part_of(dep) not in allowed[part]:
                uses = sorted(allowed[part] - {part})
                faults.append(f"{mod} includes {dep}: {part} may use only {', '.join(uses) or 'itself'}")
    return faults


def part_graph(graph):
    """Which part includes which other: the module graph seen by parts."""
    parts = {}
    for mod, deps in graph.items():
        edges = parts.setdefault(part_of(mod), set())
        edges.update(part_of(dep) for dep in deps if part_of(dep) != part_of(mod))
    return parts


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    graph = build_graph(root)
    faults = table_faults() + part_faults(graph)
    faults += ["loop of parts: " + c for c in find_circles(part_graph(graph))]
    faults += ["circle: " + c for c in find_circles(graph)]
    for fault in faults:
        print(fault)
    edges = sum(len(e) for e in graph.values())
    print(f"{len(graph)} modules, {edges} includes between them, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

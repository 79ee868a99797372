#!/usr/bin/env python3
"""Checks the include graph of the program's modules.

A module is name.h with name.cpp in one of the program's folders; it depends
on every module whose header one of its two files includes. The check fails
(status 1, one line per fault) on

  - a circle of modules,
  - an include from engine/ into any other folder of ours, or from toolkit/
    into a folder other than toolkit/ and engine/,
  - an include of a module that calls into printing or dialling (the card
    list, the detail view, the spine, the main menu) from printing, from
    dialling, from the leaf modules the card screens share or from the
    screens the list opens.

Usage: include_graph.py [SOURCE_DIR]   (default: the folder above tools/)
"""
import os
import re
import sys

FOLDERS = ["app", "cards", "engine", "toolkit", "output", "dial"]
# Folders a folder's files may include; a folder not named may include any.
ALLOWED = {"engine": {"engine"}, "toolkit": {"toolkit", "engine"}}
# Modules that call into output/ and dial/, and the modules that must not
# reach them (whole folders end with "/").
CALLERS = {"cards/card_list", "cards/card_detail", "app/vosk", "app/main_menu"}
BELOW_CALLERS = ["output/", "dial/", "app/app_state", "app/config", "app/common", "cards/card_record",
                 "cards/card_file", "cards/card_repair", "cards/card_lock", "cards/dialogs", "cards/card_form",
                 "cards/extraction"]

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
            if candidate.split("/")[0] in FOLDERS and os.path.isfile(os.path.join(root, candidate)):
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
    """One circle per strongly connected component of two or more modules."""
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
    """A shortest circle through the first module of the component, as a list."""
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


def layer_faults(graph):
    faults = []
    for mod in sorted(graph):
        folder = mod.split("/")[0]
        below_callers = any(mod.startswith(p) if p.endswith("/") else mod == p for p in BELOW_CALLERS)
        for dep in sorted(graph[mod]):
            allowed = ALLOWED.get(folder)
            if allowed is not None and dep.split("/")[0] not in allowed:
                faults.append(f"{mod} includes {dep}: {folder}/ may use only {', '.join(sorted(allowed))}")
            if below_callers and dep in CALLERS:
                faults.append(f"{mod} includes {dep}, which calls into printing and dialling")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    graph = build_graph(root)
    faults = layer_faults(graph)
    faults += ["circle: " + c for c in find_circles(graph)]
    for fault in faults:
        print(fault)
    edges = sum(len(e) for e in graph.values())
    print(f"{len(graph)} modules, {edges} includes between them, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

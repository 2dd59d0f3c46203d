#!/usr/bin/env python3
"""Fails when the folders of app/ include each other in a cycle.

Reads every #include "..." of the library's sources, maps each file to its
top-level folder under app/ and looks for strongly connected groups in the
folder graph. Files at the root of app/ (the composition root and the app
root) may include anything and are left out.

usage: check-layers.py [APP_DIR]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.cpp', '.cc')


def folder_of(app_dir, path):
    rel = os.path.relpath(path, app_dir)
    parts = rel.split(os.sep)
    return parts[0] if len(parts) > 1 else None


def resolve(app_dir, including_file, name):
    for base in (os.path.dirname(including_file), app_dir):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate) and candidate.startswith(app_dir + os.sep):
            return candidate
    return None


def graph(app_dir):
    edges = {}
    for root, _, files in os.walk(app_dir):
        for f in files:
            if not f.endswith(SOURCES):
                continue
            path = os.path.join(root, f)
            source = folder_of(app_dir, path)
            if source is None:
                continue
            with open(path, encoding='utf-8', errors='replace') as fh:
                text = fh.read()
            for name in INCLUDE.findall(text):
                target_path = resolve(app_dir, path, name)
                if target_path is None:
                    continue
                target = folder_of(app_dir, target_path)
                if target is None or target == source:
                    continue
                edges.setdefault(source, {}).setdefault(target, []).append(
                    (os.path.relpath(path, app_dir), name))
    return edges


def cycles(edges):
    """Tarjan's strongly connected components with more than one folder."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                result.append(sorted(group))

    nodes = set(edges) | {t for targets in edges.values() for t in targets}
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    app_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'app'))
    edges = graph(app_dir)
    found = cycles(edges)
    if not found:
        print('layers: the folders of app/ include each other without a cycle')
        return 0
    for group in found:
        print('layers: these folders include each other in a cycle: ' + ', '.join(group))
        members = set(group)
        for source in group:
            for target, sites in sorted(edges.get(source, {}).items()):
                if target in members:
                    file, name = sites[0]
                    more = f' (+{len(sites) - 1} more)' if len(sites) > 1 else ''
                    print(f'  {source} -> {target}: {file} includes "{name}"{more}')
    return 1


if __name__ == '__main__':
    sys.exit(main())

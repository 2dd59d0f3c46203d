#!/usr/bin/env python3
"""Fails when a folder of app/ includes a folder above it or beside it.

The folders of app/ are layers, ordered bottom first in LAYERS; folders on the
same row are siblings. A file may include files of its own folder and of the
rows below it, never a row above it nor a sibling on its own row. Inside
pages/ each screen's folder (pages/<screen>/) is a sibling of the others: it
includes its own files and the rows below pages/, never another screen's
folder (screens reach each other through the seams of core/seams/). The files
at the root of app/ (the entry point, the root view, the route table) are the
top: they may include anything, and nothing inside a folder may include them.
A folder missing from the table may include nothing of app/ and be included
by nothing, so a new folder has to find its row first.

Reads every #include "..." of the library's sources and prints each include
that breaks the order, with the file and the name it includes.

usage: check-layers.py [APP_DIR]
"""
import os
import re
import sys

# Bottom first. Keep in step with the "Layers" table of ARCHITECTURE.md.
LAYERS = (
    ('core',),
    ('constant',),
    ('utils',),
    ('extension', 'models'),
    ('track', 'network'),
    ('event',),
    ('routes',),
    ('vpn',),
    ('service',),
    ('common',),
    ('desktop',),
    ('widgets',),
    ('features_shared',),
    ('pages',),
    ('jump',),
    ('wiring',),
)
ROOT = None  # the files at the root of app/
# The layer whose folders are siblings of each other: the screens.
SCREENS = 'pages'
ROW = {folder: row for row, folders in enumerate(LAYERS) for folder in folders}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.cpp', '.cc')


def folder_of(app_dir, path):
    parts = os.path.relpath(path, app_dir).split(os.sep)
    return parts[0] if len(parts) > 1 else ROOT


def screen_of(app_dir, path):
    """The screen's folder (pages/<screen>) of a file of pages/; pages/ itself
    for a file directly in it."""
    parts = os.path.relpath(path, app_dir).split(os.sep)
    return '/'.join(parts[:2]) if len(parts) > 2 else parts[0]


def resolve(app_dir, including_file, name):
    for base in (os.path.dirname(including_file), app_dir):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate) and candidate.startswith(app_dir + os.sep):
            return candidate
    return None


def includes(app_dir):
    """Yields (file, included name, folder of the file, folder included); a
    folder of pages/ is named by its screen (pages/<screen>)."""
    for root, dirs, files in os.walk(app_dir):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(SOURCES):
                continue
            path = os.path.join(root, f)
            with open(path, encoding='utf-8', errors='replace') as fh:
                text = fh.read()
            for name in INCLUDE.findall(text):
                target = resolve(app_dir, path, name)
                if target is not None:
                    yield (os.path.relpath(path, app_dir), name, place_of(app_dir, path),
                           place_of(app_dir, target))


def place_of(app_dir, path):
    folder = folder_of(app_dir, path)
    return screen_of(app_dir, path) if folder == SCREENS else folder


def fault(source, target):
    """Why an include from folder source of folder target breaks the order, or None."""
    if source == target or source is ROOT:
        return None
    if target is ROOT:
        return 'a file at the root of app/ (the top)'
    if _layer(source) == SCREENS and _layer(target) == SCREENS:
        return f'{target}/ is another screen\'s folder (reach it through a seam in core/seams/)'
    source, target = _layer(source), _layer(target)
    for folder in (source, target):
        if folder not in ROW:
            return f'{folder}/ is not in the layer table'
    if ROW[target] > ROW[source]:
        return f'{target}/ is above {source}/'
    if ROW[target] == ROW[source]:
        return f'{target}/ is a sibling of {source}/ on the same row'
    return None


def _layer(place):
    return place.split('/')[0]


def violations(app_dir):
    found = []
    for file, name, source, target in includes(app_dir):
        why = fault(source, target)
        if why is not None:
            found.append((file, name, why))
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    app_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'app'))
    found = violations(app_dir)
    if not found:
        print('layers: every include of app/ goes down the layer order')
        return 0
    print(f'layers: {len(found)} includes break the layer order (bottom first: '
          + ' < '.join(', '.join(row) for row in LAYERS) + ' < the root of app/)')
    for file, name, why in found:
        print(f'  {file} includes "{name}": {why}')
    return 1


if __name__ == '__main__':
    sys.exit(main())

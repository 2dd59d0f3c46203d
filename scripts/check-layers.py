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

The QML files are held to the same order. They are all of one module (Vrel),
so a QML file names another one's type bare (`MessageBadge {`), or reaches a
file by a URL (qrc:/Vrel/pages/<screen>/..., or a path beside it); either
use counts as an include of the folder of the file it names. A QML type
defined by a file of the using file's own folder is that one (QML looks
there first). A C++ file that names a QML file of the module by its address
(qrc:/Vrel/<path>, in a string) uses it the same way: a part below the
screens loading a screen's QML, or a screen loading another screen's, breaks
the order as an include of that folder would.

Reads every #include "..." of the library's sources, every QML address in
their strings and every use of a QML file by the QML files, and prints each
one that breaks the order, with the file and the name it includes, names or
uses.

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
QML = '.qml'
# A name that may be a QML type: capitalised, not the member after a dot.
TYPE_NAME = re.compile(r'(?<![\w.])([A-Z]\w*)')
# The lines that name modules and pragmas, not types.
IMPORT_LINE = re.compile(r'^\s*(?:import|pragma)\b.*$', re.M)
# The module's files in the resources: qrc:/Vrel/<path in app/>.
MODULE_URL = re.compile(r'^(?:qrc:)?/*:?/*Vrel/(.+)$')
# A module address as C++ writes it: with its scheme or the resources' colon.
CPP_MODULE_URL = re.compile(r'^(?:qrc:|:)/+Vrel/')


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


def cpp_qml_addresses(app_dir):
    """Yields (file, the QML address it names, folder of the file, folder of
    the file named) for every address of the module in a string of the
    library's sources (comments are no use)."""
    for root, dirs, files in os.walk(app_dir):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(SOURCES):
                continue
            path = os.path.join(root, f)
            with open(path, encoding='utf-8', errors='replace') as fh:
                _, strings = split_qml(fh.read())
            for url in dict.fromkeys(strings):
                if not CPP_MODULE_URL.match(url):
                    continue
                target = url_target(app_dir, path, url)
                if target is not None:
                    yield (os.path.relpath(path, app_dir), url, place_of(app_dir, path), place_of(app_dir, target))


def qml_files(app_dir):
    for root, dirs, files in os.walk(app_dir):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(QML):
                yield os.path.join(root, f)


def split_qml(text):
    """The code of a QML (or C++) file without its comments and strings, and
    the strings' texts."""
    code, strings, i, n = [], [], 0, len(text)
    while i < n:
        if text.startswith('//', i):
            end = text.find('\n', i)
            i = n if end < 0 else end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            i = n if end < 0 else end + 2
            code.append(' ')
        elif text[i] in '"\'`':
            quote, j, chars = text[i], i + 1, []
            while j < n and text[j] != quote:
                if text[j] == '\\' and j + 1 < n:
                    j += 1
                chars.append(text[j])
                j += 1
            strings.append(''.join(chars))
            code.append(' "" ')
            i = j + 1
        else:
            code.append(text[i])
            i += 1
    return ''.join(code), strings


def url_target(app_dir, qml_file, url):
    """The file or folder of app/ a URL of a QML file names, or None."""
    url = url.split('?')[0].split('#')[0]
    module = MODULE_URL.match(url)
    if module:
        candidate = os.path.join(app_dir, module.group(1))
    elif url.startswith(('./', '../')) or url.endswith((QML, '.js')):
        if ':' in url:
            return None
        candidate = os.path.join(os.path.dirname(qml_file), url)
    else:
        return None
    candidate = os.path.normpath(candidate)
    if not candidate.startswith(app_dir + os.sep) or not os.path.exists(candidate):
        return None
    # A folder (a directory import) is named by a file inside it.
    return os.path.join(candidate, '-') if os.path.isdir(candidate) else candidate


def qml_uses(app_dir):
    """Yields (file, the type or URL it uses, folder of the file, folder of the
    file used) for every QML file of app/."""
    files = list(qml_files(app_dir))
    types = {}
    for path in files:
        types.setdefault(os.path.basename(path)[:-len(QML)], []).append(path)
    for path in files:
        with open(path, encoding='utf-8', errors='replace') as fh:
            code, strings = split_qml(fh.read())
        used = []
        for name in dict.fromkeys(TYPE_NAME.findall(IMPORT_LINE.sub('', code))):
            defined = types.get(name, [])
            own = [d for d in defined if os.path.dirname(d) == os.path.dirname(path)]
            for target in own[:1] or defined[:1]:
                used.append((name, target))
        for url in strings:
            target = url_target(app_dir, path, url)
            if target is not None:
                used.append((url, target))
        for name, target in used:
            yield (os.path.relpath(path, app_dir), name, place_of(app_dir, path), place_of(app_dir, target))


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
    """(file, 'includes', 'names' or 'uses', the name, why) for each include,
    QML address in C++ and QML use against the order."""
    found = []
    for verb, uses in (('includes', includes(app_dir)), ('names', cpp_qml_addresses(app_dir)),
                       ('uses', qml_uses(app_dir))):
        for file, name, source, target in uses:
            why = fault(source, target)
            if why is not None:
                found.append((file, verb, name, why))
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    app_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'app'))
    found = violations(app_dir)
    if not found:
        print('layers: every include, QML address and QML use of app/ goes down the layer order')
        return 0
    print(f'layers: {len(found)} includes, QML addresses and QML uses break the layer order (bottom first: '
          + ' < '.join(', '.join(row) for row in LAYERS) + ' < the root of app/)')
    for file, verb, name, why in found:
        print(f'  {file} {verb} "{name}": {why}')
    return 1


if __name__ == '__main__':
    sys.exit(main())

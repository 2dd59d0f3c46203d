#!/usr/bin/env python3
"""Fails when two .cpp files that may compile as one unit define the same file-local name.

The build compiles several source files as one unit, each file in turn
included into it, so the files of one unit share one file scope: a name one
file keeps to itself (a log tag, a helper) is defined twice when another file
of the unit keeps the same name. Which files fall into one unit moves when a
file is added, so the rule is kept over every file that may share a unit:
  - the library (app/, and its devtools): its files compile a folder at a
    time, up to eight to a unit (vrel_unity_by_folder in app/CMakeLists.txt);
    the files directly in one folder may share a unit.
  - the test programs (vrel_add_test in tests/CMakeLists.txt): a program's
    files compile six to a unit in the order of its SOURCES list, whatever
    their folders (pages_tests lists files of main/, splash/ and pages/
    itself; wiring_tests takes a file of runner/). A unit can span folders,
    so for the tests the files that may share a unit are the .cpp files of
    one program, wherever they are. The programs are read from the
    vrel_add_test calls of the CMakeLists.txt files under tests/; a file
    marked SKIP_UNITY_BUILD_INCLUSION compiles on its own and is left out. A
    listed file that is missing, or a source named through another CMake
    variable than the source folders, is reported.

A file-local name is one a .cpp file defines at file scope with internal
linkage:
  - a name of an anonymous namespace (or of a named namespace inside one):
    a function, a variable or constant, a class, struct, union or enum, an
    enumerator of a plain enum, an alias (`using X = ...;`, `typedef`);
  - a `static` function or variable at namespace scope, outside classes and
    functions (in the global namespace or a named one).
Not file-local: a static data member or member function, a function's static
local, a qualified definition (`Foo::bar`), a forward declaration of a class,
a using-declaration or directive, an operator, anything in a header (.h), a
comment or a string.

The rule is simple: one name, one file per unit-folder (per program for the
tests). Overloads in one file are one name; the same name in two files is a
fault even when the two would overload (in one unit they overload silently,
or clash). The one exception is an alias of the same type spelled the same
way in each file (`using Json = nlohmann::ordered_json;`), which the language
lets a unit declare again.

Prints each name defined by more than one file of a folder or program, with
every file and line that defines it.

usage: check-unity-names.py [APP_DIR] [--tests TESTS_DIR]
  (default: app/ and tests/ beside scripts/; --tests '' reads no tests)
"""
import argparse
import os
import re
import sys

from script_loader import load_script

HERE = os.path.dirname(os.path.abspath(__file__))
CPP = ('.cpp', '.cc')
IDENT = re.compile(r'[A-Za-z_]\w*')


def _statics_module():
    return load_script('check-statics.py', 'check_statics')


# Comments, literals and preprocessor lines read as spaces, and statements are
# read, as for the statics.
_statics = _statics_module()
blank = _statics.blank
split_top = _statics.split_top
strip_prefix = _statics.strip_prefix
classify = _statics.classify
without_operators = _statics.without_operators

TEMPLATE_HEAD = re.compile(r'^template\s*<')
ATTRIBUTE = re.compile(r'^\[\[.*?\]\]\s*', re.S)
# Words before a declaration that say nothing of its name.
SPECIFIERS = {'static', 'inline', 'const', 'constexpr', 'consteval', 'constinit', 'thread_local', 'volatile',
              'mutable', 'extern', 'unsigned', 'signed', 'typename'}
NOT_DECLARATIONS = {'friend', 'static_assert', 'return', 'namespace', 'operator', 'case', 'default', 'goto',
                    'asm', 'export', 'module', 'import'}


def strip_template(s):
    """The statement without `template <...>` heads and attributes before it."""
    while True:
        s = s.lstrip()
        m = ATTRIBUTE.match(s)
        if m:
            s = s[m.end():]
            continue
        if not TEMPLATE_HEAD.match(s):
            return s
        depth = 0
        for i, c in enumerate(s):
            if c == '<':
                depth += 1
            elif c == '>':
                depth -= 1
                if depth == 0:
                    s = s[i + 1:]
                    break
        else:
            return ''


def leading_words(s):
    """The specifier words at the start of a declaration."""
    words = []
    while True:
        m = IDENT.match(s)
        if m is None or m.group(0) not in SPECIFIERS:
            return words
        words.append(m.group(0))
        s = s[m.end():].lstrip()


def spelled(text):
    """A type's text with its spaces evened out, to compare two spellings."""
    return ' '.join(re.findall(r'\w+|::|[^\w\s]', text))


def declared(stmt, body):
    """(kind, [names], is_static, aliased) of what a statement at namespace
    scope declares, or None; `body` is what the `{` after it opens ('class',
    'enum', 'function'; None for a statement ended by `;`), kind is 'type',
    'alias', 'function' or 'variable', is_static whether it is declared
    `static`, aliased the type an alias names."""
    s = strip_template(strip_prefix(stmt))
    if not s:
        return None
    first = IDENT.match(s)
    if first is None or first.group(0) in NOT_DECLARATIONS:
        return None
    word = first.group(0)
    if word in ('class', 'struct', 'union', 'enum'):
        if body not in ('class', 'enum'):
            return None  # a forward declaration, or an object of a class type defined here
        m = re.match(r'^(?:class|struct|union|enum(?:\s+(?:class|struct))?)\s+(?:alignas\s*\([^)]*\)\s*)?'
                     r'(?:[A-Z][A-Z0-9_]*\s+)*([A-Za-z_]\w*)\s*(?:final\b|[:{]|$)', s)
        if m is None or m.group(1) == 'final':
            return None
        return 'type', [m.group(1)], False, None
    if word == 'using':
        m = re.match(r'^using\s+([A-Za-z_]\w*)\s*=', s)
        return ('alias', [m.group(1)], False, spelled(s[m.end():])) if m else None
    if word == 'typedef':
        pointer = re.search(r'\(\s*[*&]\s*([A-Za-z_]\w*)\s*\)\s*\(', s)
        m = pointer or re.search(r'([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*$', s)
        return ('alias', [m.group(1)], False, spelled(s[len('typedef'):m.start(1)] + s[m.end(1):])) if m else None
    words = leading_words(s)
    is_static = 'static' in words
    if 'extern' in words:
        return None
    s = without_operators(s)
    paren = split_top(s, '(')
    cut = split_top(s, '={')
    if paren >= 0 and (cut < 0 or paren < cut) and body != 'init':
        # `T name(params)`: a function (a variable initialised with parentheses
        # reads the same; its name is found the same way).
        m = re.search(r'(::\s*|~\s*)?([A-Za-z_]\w*)\s*$', s[:paren])
        if m is None or m.group(1) or m.group(2) == 'operator':
            return None
        if not IDENT.search(s[:m.start()]):
            return None  # no type before it: a macro's call
        return 'function', [m.group(2)], is_static, None
    names = []
    for piece in declarators(s):
        left = piece
        stop = split_top(left, '={(')
        if stop >= 0:
            left = left[:stop]
        m = re.search(r'(::\s*)?([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?::\s*\d+\s*)?$', left)
        if m is None or m.group(1) or m.group(2) in SPECIFIERS:
            continue
        names.append(m.group(2))
    first_name = re.search(r'\b' + re.escape(names[0]) + r'\b', s) if names else None
    if first_name is None or not IDENT.search(s[:first_name.start()]):
        return None  # one word alone is no declaration
    return 'variable', names, is_static, None


def declarators(s):
    """The declarators of `T a = 1, *b, c{2}`: 'T a = 1', '*b', 'c{2}'."""
    pieces = []
    while True:
        comma = split_top(s, ',{')
        if comma >= 0 and s[comma] == '{':
            # An initializer in braces: skip past it.
            depth = 0
            for i in range(comma, len(s)):
                depth += (s[i] == '{') - (s[i] == '}')
                if depth == 0:
                    break
            rest = s[i + 1:]
            after = split_top(rest, ',')
            if after < 0:
                pieces.append(s)
                return pieces
            pieces.append(s[:i + 1 + after])
            s = rest[after + 1:]
            continue
        if comma < 0:
            pieces.append(s)
            return pieces
        pieces.append(s[:comma])
        s = s[comma + 1:]


class Source(_statics.ScopeReader):
    """One .cpp file: the file-local names it defines, each at its first line."""

    def __init__(self, text, shown):
        self.shown = shown
        self.names = {}  # name: (line, the type it aliases or None)
        self._read(text, False)

    def _add(self, names, start, aliased=None):
        for name in names:
            if name in self.names:
                continue
            found = re.compile(r'\b' + re.escape(name) + r'\b').search(self._text, start or 0)
            self.names[name] = (self._line(found.start() if found else start or 0), aliased)

    def _statement(self, stmt, start, body, anonymous):
        found = declared(stmt, body)
        if found is None:
            return
        kind, names, is_static, aliased = found
        if anonymous or (is_static and kind in ('function', 'variable')):
            self._add(names, start, aliased)

    def _enumerators(self, start):
        """Reads an enum's body; the names of its enumerators with the offset of each."""
        found = []
        body = ''
        while self._at < len(self._tokens):
            token, offset = self._tokens[self._at]
            self._at += 1
            if token == '}':
                break
            if token == '{':
                self._skip()
                body += ' {} '
                continue
            body += token
        else:
            raise EOFError()
        rest = body
        while rest.strip():
            comma = split_top(rest, ',')
            piece = rest if comma < 0 else rest[:comma]
            m = IDENT.match(piece.strip())
            if m:
                found.append(m.group(0))
            if comma < 0:
                break
            rest = rest[comma + 1:]
        return found

    def _skip(self):
        depth = 1
        while self._at < len(self._tokens):
            token, _ = self._tokens[self._at]
            self._at += 1
            depth += (token == '{') - (token == '}')
            if depth == 0:
                return
        raise EOFError()

    def _scope(self, scope, anonymous):
        """Reads the statements of one namespace up to its closing brace;
        `anonymous`: the namespace is, or is inside, an anonymous one."""
        stmt, start = '', None
        while self._at < len(self._tokens):
            token, offset = self._tokens[self._at]
            self._at += 1
            if token == '}':
                if stmt.strip():
                    self._statement(stmt, start, None, anonymous)
                return
            if token == ';':
                if stmt.strip():
                    self._statement(stmt, start, None, anonymous)
                stmt, start = '', None
                continue
            if token == '{':
                kind = classify(stmt, 'namespace')
                if kind == 'namespace':
                    head = strip_prefix(stmt)
                    unnamed = re.match(r'^(?:inline\s+)?namespace\s*$', head) is not None
                    self._depth += 1
                    self._scope('namespace', anonymous or unnamed)
                    self._depth -= 1
                    stmt, start = '', None
                    continue
                if kind == 'enum':
                    self._statement(stmt, start, 'enum', anonymous)
                    head = strip_template(strip_prefix(stmt))
                    scoped = re.match(r'^enum\s+(?:class|struct)\b', head) is not None
                    enumerators = self._enumerators(start)
                    if anonymous and not scoped:
                        self._add(enumerators, start)
                    stmt += ' {} '
                    continue
                if kind == 'class':
                    self._statement(stmt, start, 'class', anonymous)
                    self._skip()
                    stmt += ' {} '
                    continue
                if kind == 'function':
                    in_statement = split_top(without_operators(strip_prefix(stmt)), '=') >= 0
                    if not in_statement:
                        self._statement(stmt, start, 'function', anonymous)
                        self._skip()
                        stmt, start = '', None
                        continue
                    self._skip()
                    stmt += ' {} '
                    continue
                self._skip()
                stmt += ' {} '
                continue
            if start is None and token.strip():
                start = offset + len(token) - len(token.lstrip())
            stmt += token
        if self._depth > 0:
            raise EOFError()
        if stmt.strip():
            self._statement(stmt, start, None, anonymous)


def read_source(path, shown):
    with open(path, encoding='utf-8', errors='replace') as fh:
        return Source(fh.read(), shown)


# ---- which files may share a unit ----

def library_units(app_dir):
    """(the unit's name, [paths]) for each folder of the library."""
    top = os.path.dirname(app_dir)
    for root, dirs, files in os.walk(app_dir):
        dirs[:] = sorted(d for d in dirs if d != '.git')
        paths = [os.path.join(root, f) for f in sorted(files) if f.endswith(CPP)]
        if paths:
            yield os.path.relpath(root, top).replace(os.sep, '/') + '/', paths


CMAKE_COMMENT = re.compile(r'#[^\n]*')
ADD_TEST = re.compile(r'\bvrel_add_test\s*\(([^)]*)\)', re.S)
SKIP_UNITY = re.compile(r'\bset_source_files_properties\s*\(([^)]*)\)', re.S)
KEYWORDS = {'SOURCES', 'LIBS', 'NO_LIBRARY_SERVICES', 'WEB_ENGINE'}


def test_units(tests_dir, problems):
    """(the unit's name, [paths]) for each test program of the CMakeLists.txt
    files under tests_dir."""
    top = os.path.dirname(tests_dir)
    for root, dirs, files in os.walk(tests_dir):
        dirs[:] = sorted(d for d in dirs if d != '.git')
        if 'CMakeLists.txt' not in files:
            continue
        listing = os.path.join(root, 'CMakeLists.txt')
        with open(listing, encoding='utf-8', errors='replace') as fh:
            text = CMAKE_COMMENT.sub('', fh.read())

        def resolve(entry):
            entry = entry.strip('"').replace('${CMAKE_SOURCE_DIR}', top).replace('${PROJECT_SOURCE_DIR}', top)
            entry = entry.replace('${CMAKE_CURRENT_SOURCE_DIR}', root)
            if '${' in entry:
                return None
            return os.path.normpath(os.path.join(root, entry))

        alone = set()
        for m in SKIP_UNITY.finditer(text):
            words = m.group(1).split()
            if 'SKIP_UNITY_BUILD_INCLUSION' in words and 'PROPERTIES' in words:
                for entry in words[:words.index('PROPERTIES')]:
                    if entry not in ('DIRECTORY', 'TARGET_DIRECTORY'):
                        path = resolve(entry)
                        if path is not None:
                            alone.add(path)
        for m in ADD_TEST.finditer(text):
            words = m.group(1).split()
            if not words:
                continue
            name, listed, paths = words[0], False, []
            for word in words[1:]:
                if word in KEYWORDS:
                    listed = word == 'SOURCES'
                    continue
                if not listed:
                    continue
                path = resolve(word)
                if path is None:
                    problems.append((os.path.relpath(listing, top), 0, f'{name}: cannot read the source "{word}"'))
                elif path.endswith(CPP) and path not in alone and path not in paths:
                    paths.append(path)
            if paths:
                yield f'the program {name}', paths


# ---- the check ----

def clashes(units, top):
    """(unit, name, [(shown file, line)]) for each name more than one file of a
    unit defines; and the files that cannot be read."""
    found, unreadable, read = [], [], {}
    for unit, paths in units:
        defined = {}
        for path in paths:
            if path not in read:
                shown = os.path.relpath(path, top).replace(os.sep, '/')
                if not os.path.isfile(path):
                    unreadable.append((shown, 0, 'no such file'))
                    read[path] = None
                    continue
                read[path] = read_source(path, shown)
                if read[path].error:
                    unreadable.append((shown, 0, f'cannot be read: {read[path].error}'))
            source = read[path]
            if source is None:
                continue
            for name, (line, aliased) in source.names.items():
                defined.setdefault(name, []).append((source.shown, line, aliased))
        for name in sorted(defined):
            places = defined[name]
            if len(places) < 2:
                continue
            # The same alias of the same type may be declared again.
            aliases = {aliased for _, _, aliased in places}
            if len(aliases) == 1 and None not in aliases:
                continue
            found.append((unit, name, [(file, line) for file, line, _ in places]))
    return found, unreadable


def violations(app_dir, tests_dir):
    """(unit, name, places) of each clash; (file, line, why) of each file or
    listing that cannot be read."""
    problems = []
    units = []
    if app_dir:
        units += [(unit, paths, os.path.dirname(app_dir)) for unit, paths in library_units(app_dir)]
    if tests_dir:
        units += [(unit, paths, os.path.dirname(tests_dir)) for unit, paths in test_units(tests_dir, problems)]
    found = []
    for unit, paths, top in units:
        more, unreadable = clashes([(unit, paths)], top)
        found += more
        problems += [u for u in unreadable if u not in problems]
    return found, problems


def main():
    parser = argparse.ArgumentParser(description='Fails when two .cpp files of one unit define the same '
                                                 'file-local name.')
    parser.add_argument('app', nargs='?', default=os.path.join(HERE, '..', 'app'))
    parser.add_argument('--tests', help="the test programs' tree (default: tests/ beside APP_DIR)")
    args = parser.parse_args()
    app_dir = os.path.abspath(args.app)
    if args.tests is None:
        tests_dir = os.path.join(os.path.dirname(app_dir), 'tests')
        tests_dir = tests_dir if os.path.isdir(tests_dir) else ''
    else:
        tests_dir = os.path.abspath(args.tests) if args.tests else ''
    found, problems = violations(app_dir, tests_dir)
    if not found and not problems:
        print('unity names: every file-local name is defined by one file of its folder of the library or of '
              'its test program')
        return 0
    if found:
        print(f'unity names: {len(found)} file-local names are defined by more than one file that may '
              'compile in one unit (a folder of the library, a test program): rename all but one')
        for unit, name, places in found:
            print(f'  {name} in {unit}: ' + ', '.join(f'{file}:{line}' for file, line in places))
    if problems:
        print(f'unity names: {len(problems)} files cannot be read')
        for file, line, why in problems:
            print(f'  {file}:{line}: {why}')
    return 1


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when a variable of app/ with static storage holds a QObject.

Nothing of the library keeps a QObject for the process's life: such an object
outlives the composition root that ends the services in order, and goes after
the application object (or never), when what it needs is gone. A
process-wide object is a member of AppServices, which hands it on.

A static is a variable at namespace scope (a file static, in a named or an
unnamed namespace), a `static` or `thread_local` local of a function or a
lambda, a `static` data member, or a Q_GLOBAL_STATIC.

A QObject type, read from the class declarations of the library, of our other
trees (packages/, engine/) and of the headers of the Qt modules the library
uses, is
  - QObject, a class that declares Q_OBJECT, or a class that derives from a
    QObject type, directly or through other classes;
  - or a holder: a class with a data member that holds a QObject type (by
    value, in a smart or guarded pointer, in an optional or a container;
    a plain pointer or reference does not hold), directly or through other
    holders, or an alias (`using`, `typedef`) of a type that holds one.
Names are matched as the compiler would find them, roughly: a name inside a
class is looked up in that class and the classes around it first, then among
the classes of the same source file (for a .cpp), then among the classes of
every header, by its last one or two parts (`Outer::Inner`, `Inner`); template
arguments of a base and the parameters of a function type
(`std::function<void(QObject *)>`) are not looked at.

A static is refused when its type names a QObject type in any form: by value,
in a smart, guarded or plain pointer, in a container. A static declared `auto`
is judged by the names in its initializer. Plain values (numbers, QString,
QLatin1String, QUrl, tables of those, callbacks) pass, and so do the statics
of ALLOWED, each with the reason it is the design.

Prints each static that holds a QObject type: its file, line and name, the
type, and for a holder the members through which it holds one.

usage: check-statics.py [APP_DIR] [--ours DIR]... [--qt DIR]...
  --ours: another tree of ours whose classes count (default: packages/ and
          engine/ beside APP_DIR); --qt: a folder of Qt's headers (default:
          the library's modules under qtpaths6's QT_INSTALL_HEADERS).
"""
import argparse
import bisect
import os
import re
import subprocess
import sys

SOURCES = ('.h', '.hpp', '.cpp', '.cc')
HEADERS = ('.h', '.hpp')
IDENT = re.compile(r'[A-Za-z_]\w*')
QUALIFIED = re.compile(r'[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*')

# Words that begin a statement that declares no variable.
NOT_VARIABLES = {'using', 'typedef', 'friend', 'template', 'class', 'struct', 'union', 'enum', 'namespace',
                 'extern', 'static_assert', 'return', 'operator', 'virtual', 'explicit', 'goto', 'break',
                 'continue', 'throw', 'delete', 'co_return', 'co_await', 'co_yield', 'emit', 'case', 'default',
                 'if', 'else', 'for', 'while', 'do', 'switch', 'try', 'catch'}
SPECIFIERS = {'static', 'inline', 'const', 'constexpr', 'constinit', 'thread_local', 'volatile', 'mutable',
              'register'}
ACCESS = re.compile(r'^(?:(?:public|private|protected)(?:\s+(?:slots|Q_SLOTS))?|signals|Q_SIGNALS)\s*:(?!:)')
# An invocation of an all-capitals macro at the start of a statement
# (Q_OBJECT, QML_ELEMENT, Q_PROPERTY(...)), which needs no semicolon.
MACRO = re.compile(r'^[A-Z][A-Z0-9_]*\b')
NOT_CODE = re.compile(
    r'(?P<pre>^[ \t]*#(?:[^\n]*\\\n)*[^\n]*)'
    r'|(?P<line>//[^\n]*)'
    r'|(?P<block>/\*.*?(?:\*/|\Z))'
    r'|(?P<raw>(?<![\w])(?:u8|u|U|L)?R"(?P<delim>[^(\s"]*)\(.*?(?:\)(?P=delim)"|\Z))'
    r'|(?P<string>"(?:\\.|[^"\\\n])*"?)'
    r'|(?P<char>(?<![\w])\'(?:\\.|[^\'\\\n])*\'?)', re.M | re.S)


# (file under app/, name): why that static is the design.
ALLOWED = {
    ('core/dependency_registry.cpp', 'registry'):
        'the registry where everything is found by type: the composition root and the routes take out what it '
        'owns before the application object goes',
}


# ---- reading a source ----

def blank(text):
    """The text with comments, string and character literals and preprocessor
    lines replaced by spaces (a literal keeps its quotes), newlines kept, so
    offsets stay the same."""

    def spaces(match):
        found = match.group(0)
        inner = re.sub(r'[^\n]', ' ', found)
        if match.lastgroup in ('string', 'char') or match.group('raw'):
            return found[0] + inner[1:-1] + found[-1] if len(found) > 1 else found
        return inner

    return NOT_CODE.sub(spaces, text)


def split_top(text, stops):
    """The offset of the first character of `stops` outside (), [] and <>; -1."""
    paren = angle = 0
    for i, c in enumerate(text):
        if paren == 0 and angle == 0 and c in stops:
            return i
        if c in '([':
            paren += 1
        elif c in ')]':
            paren -= 1
        elif c == '<' and paren == 0:
            angle += 1
        elif c == '>' and paren == 0 and angle > 0:
            angle -= 1
    return -1


def strip_prefix(stmt):
    """The statement without the access labels and macro invocations before it."""
    s = stmt.strip()
    while True:
        m = ACCESS.match(s)
        if m:
            s = s[m.end():].lstrip()
            continue
        m = MACRO.match(s)
        if not m:
            return s
        rest = s[m.end():].lstrip()
        if rest.startswith('('):
            depth = 0
            for j, c in enumerate(rest):
                depth += (c == '(') - (c == ')')
                if depth == 0:
                    rest = rest[j + 1:]
                    break
            else:
                rest = ''
        s = rest.lstrip()


def without_operators(text):
    """The text with each `operator<symbol>` written as the word `operator`."""
    return re.sub(r'\boperator\s*(?:\(\)|\[\]|[^\s\w(]+)', 'operator', text)


def last_part(qualified):
    return re.split(r'\s*::\s*', qualified)[-1]


class Context:
    """Where a name is used: the file and the class it is used in (a key)."""

    def __init__(self, path, local, class_key=None):
        self.path = path
        self.local = local  # a .cpp: its own classes come before the headers'
        self.class_key = class_key


class Declaration:
    """A variable: its type's text, its name, its initializer, its line."""

    def __init__(self, type_text, name, init, line, static, context):
        self.type_text = type_text
        self.name = name
        self.init = init
        self.line = line
        self.static = static
        self.context = context


def declaration(stmt, scope, line, context):
    """The variable `stmt` declares in a scope of kind `scope`, or None; in a
    function only a static one counts."""
    global_static = re.search(r'\bQ_GLOBAL_STATIC(?:_WITH_ARGS)?\s*\(', stmt)
    if global_static:
        inner = stmt[global_static.end():]
        comma = split_top(inner, ',')
        name = IDENT.search(inner[comma:]) if comma > 0 else None
        return None if name is None else Declaration(inner[:comma], name.group(0), '', line, True, context)
    s = without_operators(strip_prefix(stmt))
    first = IDENT.match(s)
    if first is None or first.group(0) in NOT_VARIABLES:
        return None
    words = []
    rest = s
    while True:
        m = IDENT.match(rest)
        if m is None or m.group(0) not in SPECIFIERS:
            break
        words.append(m.group(0))
        rest = rest[m.end():].lstrip()
    is_static = 'static' in words or 'thread_local' in words
    if scope == 'function' and not is_static:
        return None
    cut = split_top(rest, '={')
    left = rest if cut < 0 else rest[:cut]
    init = '' if cut < 0 else rest[cut:]
    paren = split_top(left, '(')
    if paren >= 0:
        # `T name(args)`: a variable in a function, a function elsewhere.
        if scope != 'function':
            return None
        init = left[paren:] + init
        left = left[:paren]
    left = left.strip()
    if re.search(r'\boperator\b', left):
        return None
    name = re.search(r'([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?::\s*\d+\s*)?$', left)
    if name is None:
        return None
    type_text = left[:name.start()]
    if not IDENT.search(type_text):
        return None
    return Declaration(type_text, name.group(1), init, line, is_static, context)


LAMBDA_HEAD = re.compile(r'\]\s*(?:\(.*\))?\s*(?:(?:mutable|constexpr|noexcept)\s*)*(?:->\s*[\w:<>,\s*&]+)?$', re.S)


def classify(stmt, scope):
    """What the `{` after `stmt` in a scope of kind `scope` opens: namespace,
    class, enum, function (the body of a function or a lambda, or a block in
    one) or init (an initializer)."""
    s = strip_prefix(stmt)
    if re.match(r'^(?:inline\s+)?namespace\b', s) or re.match(r'^extern\s*"\s*"\s*$', s):
        return 'namespace'
    if re.match(r'^(?:template\s*<.*>\s*)?enum\b', s, re.S):
        return 'enum'
    if re.match(r'^(?:template\s*<.*>\s*)?(?:class|struct|union)\b', s, re.S) and split_top(s, '=(') < 0:
        return 'class'
    if scope == 'function' and (s == '' or re.match(r'^(?:else|do|try)$', s) or s.endswith(':')):
        return 'function'
    if s.endswith(')') or s.endswith('}'):
        return 'function'
    if re.search(r'\)\s*(?:(?:const|override|final|noexcept|mutable|volatile|&&|&)\s*)+$', s):
        return 'function'
    if re.search(r'\)\s*(?:[a-z]+\s+)*->\s*[\w:<>,\s*&]+$', s):
        return 'function'
    if LAMBDA_HEAD.search(s):
        return 'function'
    return 'init'


def base_names(text):
    """The names of the bases in a base clause, template arguments left out."""
    previous = None
    while previous != text:
        previous, text = text, re.sub(r'<[^<>]*>', '', text)
    bases = []
    for part in text.split(','):
        words = [w for w in QUALIFIED.findall(part) if w not in ('public', 'private', 'protected', 'virtual')]
        if words:
            bases.append(words[-1])
    return bases


def class_head(stmt):
    """(name, [base names]) of a class head like `class X final : public Y<Z>`."""
    s = strip_prefix(stmt)
    s = re.sub(r'^template\s*<.*?>\s*(?=class|struct|union)', '', s, flags=re.S)
    m = re.match(r'^(?:class|struct|union)\b(.*)$', s, re.S)
    if not m:
        return None, []
    head = m.group(1)
    colon = re.search(r'(?<!:):(?!:)', head)
    name_part = head if colon is None else head[:colon.start()]
    names = [w for w in QUALIFIED.findall(name_part)
             if w not in ('final', 'alignas') and not re.fullmatch(r'[A-Z][A-Z0-9_]*', w)]
    name = last_part(names[-1]) if names else None
    return name, base_names(head[colon.end():]) if colon is not None else []


class Type:
    """A class or an alias, by its key: `Name` in a header, `file#Name` in a
    .cpp, `<key of its class>::Name` inside a class."""

    def __init__(self, key, context, bases=(), qobject=False, aliased=None):
        self.key = key
        self.context = context
        self.bases = list(bases)
        self.qobject = qobject
        self.members = []  # the type texts of its non-static data members
        self.aliased = aliased  # the type text of an alias


class ScopeReader:
    """A source text read as tokens (`{`, `}`, `;` and the runs between them)
    and walked from its outermost scope by the subclass's `_scope(kind, arg)`;
    an unbalanced brace is kept in `error`."""

    error = None

    def _read(self, text, outermost):
        self._text = blank(text)
        self._newlines = [m.start() for m in re.finditer('\n', self._text)]
        self._tokens = [(m.group(0), m.start()) for m in re.finditer(r'[{};]|[^{};]+', self._text)]
        self._at = 0
        self._depth = 0
        try:
            self._scope('namespace', outermost)
            if self._at < len(self._tokens):
                self.error = 'a "}" with no "{"'
        except EOFError:
            self.error = 'a "{" with no "}"'

    def _line(self, offset):
        return bisect.bisect_left(self._newlines, offset) + 1


class Source(ScopeReader):
    """One file of a tree read: its classes, aliases and statics."""

    def __init__(self, path, text, shown=None):
        self.path = shown or path
        self.types = []
        self.statics = []
        self._local = not path.endswith(HEADERS)
        self._read(text, None)

    def _key(self, name, owner):
        if owner is not None:
            return f'{owner.key}::{name}'
        return f'{self.path}#{name}' if self._local else name

    def _context(self, owner):
        return Context(self.path, self._local, owner.key if owner is not None else None)

    def _statement(self, stmt, start, scope, owner):
        s = strip_prefix(stmt)
        alias = re.match(r'^using\s+([A-Za-z_]\w*)\s*=(.*)$', s, re.S)
        typedef = re.match(r'^typedef\s+(.*?)([A-Za-z_]\w*)\s*$', s, re.S)
        if alias or typedef:
            name, aliased = (alias.group(1), alias.group(2)) if alias else (typedef.group(2), typedef.group(1))
            self.types.append(Type(self._key(name, owner), self._context(owner), aliased=aliased))
            return
        if scope == 'init':
            return
        # Where the declaration itself begins, after the labels and macros.
        begins = (start or 0) + len(stmt.rstrip()) - len(s)
        found = declaration(stmt, scope, self._line(begins), self._context(owner))
        if found is None:
            return
        if scope == 'class' and not found.static:
            owner.members.append(found.type_text)
        else:
            self.statics.append(found)

    def _scope(self, scope, owner):
        """Reads the tokens of one scope up to its closing brace; `owner` is
        the class of a class scope."""
        stmt, start = '', None
        while self._at < len(self._tokens):
            token, offset = self._tokens[self._at]
            self._at += 1
            if token == '}':
                if stmt.strip():
                    self._statement(stmt, start, scope, owner)
                return
            if token == ';':
                self._statement(stmt, start, scope, owner)
                stmt, start = '', None
                continue
            if token == '{':
                kind = classify(stmt, scope)
                if kind == 'namespace':
                    self._nested('namespace', None)
                    stmt, start = '', None
                elif kind == 'class':
                    name, bases = class_head(stmt)
                    inner = None
                    if name:
                        # A class inside a function is the file's own.
                        inner = Type(self._key(name, owner if scope == 'class' else None), self._context(owner),
                                     bases)
                        if scope == 'function' and not self._local:
                            inner.key = f'{self.path}#{name}'
                        self.types.append(inner)
                    self._nested('class', inner or Type('', self._context(owner)))
                    stmt += ' {} '
                elif kind == 'function':
                    # A lambda inside a statement leaves the statement open;
                    # the body of a function or a block ends it.
                    in_statement = scope == 'init' or split_top(without_operators(strip_prefix(stmt)), '=') >= 0
                    self._nested('function', None)
                    if in_statement:
                        stmt += ' {} '
                    else:
                        stmt, start = '', None
                else:
                    self._nested('init', None)
                    stmt += ' {} '
                continue
            if owner is not None and re.search(r'\bQ_OBJECT\b', token):
                owner.qobject = True
            if start is None:
                start = offset
            stmt += token
        if self._depth > 0:
            raise EOFError()
        if stmt.strip():
            self._statement(stmt, start, scope, owner)

    def _nested(self, scope, owner):
        self._depth += 1
        self._scope(scope, owner if scope == 'class' else None)
        self._depth -= 1


def sources(tree):
    for root, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if d not in ('private', '.git'))
        for f in sorted(files):
            if f.endswith(SOURCES) and not f.endswith('_p.h'):
                yield os.path.join(root, f)


def read(path):
    with open(path, encoding='utf-8', errors='replace') as fh:
        return fh.read()


HEADER_CLASS = re.compile(
    r'\b(?:class|struct)\s+(?:[A-Z][A-Z0-9_]*(?:\([^)]*\))?\s+)*([A-Za-z_]\w*)\s*(?:final\s*)?'
    r'(?::([^{;]*))?\{')


def header_types(path):
    """The classes of one of Qt's headers, by a plain reading of their heads."""
    text = blank(read(path))
    found = []
    for m in HEADER_CLASS.finditer(text):
        qobject = re.search(r'\bQ_OBJECT\b', text[m.end():m.end() + 400]) is not None
        found.append(Type(m.group(1), Context(path, False), base_names(m.group(2) or ''), qobject))
    return found


# ---- what holds a QObject ----

def names_in(type_text, owning_only):
    """The (qualified) names a type text mentions outside parentheses; with
    owning_only, not those used as a plain pointer or reference."""
    text = type_text
    previous = None
    while previous != text:
        previous, text = text, re.sub(r'\([^()]*\)', ' ', text)
    names = []
    for m in QUALIFIED.finditer(text):
        if owning_only and re.match(r'\s*(?:const\s*)?[*&]', text[m.end():]):
            continue
        names.append(m.group(0))
    return names


class Types:
    """Every class and alias read, and which of them are QObject types."""

    def __init__(self, types):
        self._by_key = {}
        for t in types:
            self._by_key.setdefault(t.key, []).append(t)
        self.qobjects = {'QObject'}
        self.holders = {}  # key: (the member's type text, the key it holds)
        changed = True
        while changed:
            changed = False
            for t in types:
                if t.key in self.qobjects or t.aliased is not None:
                    continue
                if t.qobject or any(self.resolve(b, t.context) in self.qobjects for b in t.bases):
                    self.qobjects.add(t.key)
                    changed = True
        changed = True
        while changed:
            changed = False
            for t in types:
                if self.known(t.key):
                    continue
                inside = Context(t.context.path, t.context.local, t.key) if t.aliased is None else t.context
                for text in t.members if t.aliased is None else [t.aliased]:
                    held = self.held(text, inside, owning_only=True)
                    if held is not None:
                        self.holders[t.key] = (text.strip(), held)
                        changed = True
                        break

    def known(self, key):
        return key in self.qobjects or key in self.holders

    def resolve(self, qualified, context):
        """The key a name used in `context` stands for."""
        parts = re.split(r'\s*::\s*', qualified)
        tails = ['::'.join(parts[-2:]), parts[-1]] if len(parts) > 1 else [parts[-1]]
        for tail in tails:
            if context.class_key:
                prefix, mark, path = context.class_key.rpartition('#')
                owners = path.split('::')
                for n in range(len(owners), 0, -1):
                    key = prefix + mark + '::'.join(owners[:n] + [tail])
                    if key in self._by_key:
                        return key
            if context.local and f'{context.path}#{tail}' in self._by_key:
                return f'{context.path}#{tail}'
            if tail in self._by_key:
                return tail
        return parts[-1]

    def held(self, type_text, context, owning_only):
        """The key of the QObject type or holder a type text holds, or None."""
        for name in names_in(type_text, owning_only):
            key = self.resolve(name, context)
            if key is not None and self.known(key):
                return key
        return None

    def why(self, key):
        """Why a key is a QObject type, in words."""
        shown = key.partition('#')[2] or key
        if key in self.qobjects:
            return f'{shown} is a QObject type'
        chain = []
        while key in self.holders and len(chain) < 8:
            member, key = self.holders[key]
            chain.append(member)
        return f'{shown} holds a QObject ({" -> ".join(chain)} -> {key.partition("#")[2] or key})'


def static_holds(decl, types):
    """The key of the QObject type or holder a static holds, or None."""
    held = types.held(decl.type_text, decl.context, owning_only=False)
    if held is None and re.search(r'\bauto\b', decl.type_text):
        for name in QUALIFIED.findall(decl.init):
            for part in re.split(r'\s*::\s*', name):
                key = types.resolve(part, decl.context)
                if types.known(key):
                    return key
    return held


def violations(app_dir, our_dirs, qt_dirs):
    """(file, line, name, why) of each static of app_dir that holds a QObject."""
    app_sources = [Source(p, read(p), os.path.relpath(p, app_dir)) for p in sources(app_dir)]
    ours = app_sources + [Source(p, read(p)) for tree in our_dirs for p in sources(tree)]
    every = [t for source in ours for t in source.types]
    every += [t for tree in qt_dirs for p in sources(tree) for t in header_types(p)]
    types = Types(every)
    found = []
    for source in app_sources:
        if source.error:
            found.append((source.path, 0, '', f'cannot be read: {source.error}'))
        for decl in source.statics:
            held = static_holds(decl, types)
            if held is not None and (source.path.replace(os.sep, '/'), decl.name) not in ALLOWED:
                found.append((source.path, decl.line, decl.name, types.why(held)))
    return found


# The Qt modules the library uses.
QT_MODULES = ('QtCore', 'QtGui', 'QtWidgets', 'QtNetwork', 'QtQml', 'QtQuick', 'QtSvg', 'QtMultimedia',
              'QtConcurrent', 'QtWebEngineCore', 'QtWebEngineQuick', 'QtWebChannel')


def qt_headers():
    """The header folders of the library's Qt modules, as qtpaths6 places them."""
    for tool in ('qtpaths6', 'qtpaths', 'qmake6'):
        try:
            done = subprocess.run([tool, '-query', 'QT_INSTALL_HEADERS'], capture_output=True, text=True,
                                  timeout=30)
        except OSError:
            continue
        top = done.stdout.strip()
        if done.returncode == 0 and os.path.isdir(top):
            return [os.path.join(top, m) for m in QT_MODULES if os.path.isdir(os.path.join(top, m))]
    return []


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description='Fails when a static of app/ holds a QObject.')
    parser.add_argument('app', nargs='?', default=os.path.join(here, '..', 'app'))
    parser.add_argument('--ours', action='append', help='another tree of ours whose classes count')
    parser.add_argument('--qt', action='append', help="a folder of Qt's headers")
    args = parser.parse_args()
    app_dir = os.path.abspath(args.app)
    top = os.path.dirname(app_dir)
    our_dirs = args.ours if args.ours is not None else [
        d for d in (os.path.join(top, 'packages'), os.path.join(top, 'engine')) if os.path.isdir(d)]
    qt_dirs = args.qt if args.qt is not None else qt_headers()
    found = violations(app_dir, [os.path.abspath(d) for d in our_dirs], [os.path.abspath(d) for d in qt_dirs])
    if not found:
        print('statics: no static of app/ holds a QObject')
        return 0
    print(f'statics: {len(found)} statics of app/ hold a QObject (a process-wide object is a member of '
          'AppServices)')
    for file, line, name, why in found:
        print(f'  {file}:{line}: {name}: {why}')
    return 1


if __name__ == '__main__':
    sys.exit(main())

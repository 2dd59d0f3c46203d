#!/usr/bin/env python3
"""Fails when a screen or a shared part of app/ reads the registry itself.

A screen's controller, and every other part of app/pages/ and
app/features_shared/, gets its collaborators handed to it: a controller a
route makes as its Parts, which the route builds with the static
`Parts::fromRegistry(DependencyRegistry &)`; a part the composition root
makes in its constructor. Only the body of a Parts struct's fromRegistry
reads the registry (a seam whose owner comes and goes goes into the Parts as
`Lookup<T>::in(registry)`, asked at each use).

A read is any of
  - `DependencyRegistry` named at all: its instance(), a parameter, a member
    or a local of that type;
  - a call of one of the registry's templates: `find<`, `seam<`, `required<`,
    `isRegistered<`, `isCreated<`, `remove<`, `put<`, `lazyPut<`,
    `provide<`, after `.`, `->` or `::` (not a `std::` algorithm), or
    bare with `<` right after the name (`a.required < b` is a comparison);
  - `Lookup<T>::in(`, and `ScopedRegistration<` (whose registry argument
    defaults to the process-wide one).
Allowed:
  - the body of a `fromRegistry` of a struct or class whose name ends in
    `Parts` (defined inline in it, or out of line as `...Parts::fromRegistry`),
    and the `DependencyRegistry &` parameter of its declaration;
  - a process-wide forwarder `T &T::instance()` (out of line, or inline in T)
    whose body is exactly `return DependencyRegistry::instance().required<T>();`,
    which the composition root's service answers through (they stay for the
    code that is not a screen);
  - a forward declaration `class DependencyRegistry;`;
  - comments, string literals, `#include` and `#pragma` lines (a macro is
    code: what it reads is a read).

Prints each line with a read: its file, line and what it read.

usage: check-registry-reads.py [APP_DIR]
"""
import os
import re
import sys

# The folders of app/ the check reads.
FOLDERS = ('pages', 'features_shared')
SOURCES = ('.h', '.hpp', '.cpp', '.cc')

NOT_CODE = re.compile(
    r'(?P<pre>^[ \t]*#[ \t]*(?:include|pragma)\b(?:[^\n]*\\\n)*[^\n]*)'
    r'|(?P<line>//[^\n]*)'
    r'|(?P<block>/\*.*?(?:\*/|\Z))'
    r'|(?P<raw>(?<![\w])(?:u8|u|U|L)?R"(?P<delim>[^(\s"]*)\(.*?(?:\)(?P=delim)"|\Z))'
    r'|(?P<string>"(?:\\.|[^"\\\n])*"?)'
    r'|(?P<char>(?<![\w])\'(?:\\.|[^\'\\\n])*\'?)', re.M | re.S)

# The registry's templates a caller names with their type.
METHODS = ('find', 'seam', 'required', 'isRegistered', 'isCreated', 'remove', 'put', 'lazyPut', 'provide')
READ = re.compile(r'\bDependencyRegistry\b(?P<instance>\s*::\s*instance\s*\(\s*\))?'
                  r'|\bLookup\s*(?P<lookup><)'
                  r'|\bScopedRegistration\s*(?P<scoped><)'
                  r'|(?:(?P<access>\.|->|::)\s*)?\b(?P<name>' + '|'.join(METHODS) + r')(?P<space>\s*)<')
# A `std::` (or `std::ranges::` ...) before a name: a standard algorithm.
STD_BEFORE = re.compile(r'\bstd\s*::\s*(?:\w+\s*::\s*)*$')
# Template arguments naming one type, then the call: `<UserManager>(`.
TYPE_CALL = re.compile(r'<\s*[\w:]+\s*(?:<[\w:\s,*&]*>\s*)?[*&]?\s*>\s*\(')
FORWARD = re.compile(r'\b(?:class|struct)\s+DependencyRegistry\s*;')
FROM_REGISTRY = re.compile(r'\bfromRegistry\s*\(')
# The definition of a forwarder `T &T::instance()`, or `static T &instance()`
# inline in T, and the one body it may have.
FORWARDER = re.compile(r'\b(?P<type>\w+)\s*&\s*(?:(?P<owner>\w+)\s*::\s*)?instance\s*\(\s*\)'
                       r'\s*(?:noexcept\s*(?:\(\s*true\s*\)\s*)?)?(?=\{)')
FORWARDER_BODY = re.compile(r'\{\s*return\s+DependencyRegistry\s*::\s*instance\s*\(\s*\)\s*\.\s*required\s*<\s*'
                            r'(?P<type>\w+)\s*>\s*\(\s*\)\s*;\s*\}')
CLASS_HEAD = re.compile(r'\b(?:struct|class)\s+(?:\[\[[^\]]*\]\]\s*)?(?P<name>\w+)[^;{}()]*$')
QUALIFIERS = re.compile(r'(?:\s*(?:const|noexcept\s*\([^()]*\)|noexcept|override|final|&|->\s*[\w:<>,\s]+?(?=\{)))*\s*')


def blank(text):
    """The text with comments, literals and preprocessor lines replaced by
    spaces (a literal keeps its quotes), newlines kept, so offsets stay."""

    def spaces(match):
        found = match.group(0)
        inner = re.sub(r'[^\n]', ' ', found)
        if match.lastgroup in ('string', 'char') or match.group('raw'):
            return found[0] + inner[1:-1] + found[-1] if len(found) > 1 else found
        return inner

    return NOT_CODE.sub(spaces, text)


def closing(code, start, open_char, close_char):
    """The offset just past the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(code)):
        if code[i] == open_char:
            depth += 1
        elif code[i] == close_char:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(code)


def enclosing_class(code, offset):
    """The name of the innermost struct or class whose braces hold `offset`, or None."""
    stack = []
    for i in range(offset):
        if code[i] == '{':
            head = code[max(code.rfind(';', 0, i), code.rfind('{', 0, i), code.rfind('}', 0, i)) + 1:i]
            match = CLASS_HEAD.search(head)
            stack.append(match.group('name') if match else None)
        elif code[i] == '}' and stack:
            stack.pop()
    names = [name for name in stack if name is not None]
    return names[-1] if names and stack[-1] is not None else None


def allowed_spans(code):
    """The (begin, end) offsets where reading the registry is allowed."""
    spans = []
    for match in FROM_REGISTRY.finditer(code):
        open_paren = match.end() - 1
        close_paren = closing(code, open_paren, '(', ')')
        qualifiers = QUALIFIERS.match(code, close_paren)
        after = qualifiers.end()
        before = code[:match.start()].rstrip()
        qualified = re.search(r'(\w+)\s*::\s*$', before)
        owner = qualified.group(1) if qualified else enclosing_class(code, match.start())
        if owner is None or not owner.endswith('Parts'):
            continue
        if after < len(code) and code[after] == '{':
            spans.append((match.start(), closing(code, after, '{', '}')))
        elif re.fullmatch(r'\s*DependencyRegistry\s*&\s*\w*\s*', code[open_paren + 1:close_paren - 1]):
            # A declaration: its parameter.
            spans.append((match.start(), close_paren))
    for match in FORWARDER.finditer(code):
        owner = match.group('owner') or enclosing_class(code, match.start())
        end = closing(code, match.end(), '{', '}')
        body = FORWARDER_BODY.fullmatch(code, match.end(), end)
        if match.group('type') == owner and body and body.group('type') == owner:
            spans.append((match.start(), end))
    for match in FORWARD.finditer(code):
        spans.append(match.span())
    return spans


def arguments(code, angle):
    """The template arguments of the `<` at `angle`, and the offset past its `>`."""
    end = closing(code, angle, '<', '>')
    return re.sub(r'\s+', ' ', code[angle + 1:end - 1]).strip(), end


def is_read(code, match):
    """False for a name that only looks like a read: a standard algorithm, a
    comparison, a Lookup that does not ask the registry."""
    if match.group('lookup'):
        _, end = arguments(code, match.start('lookup'))
        return re.match(r'\s*::\s*in\s*\(', code[end:]) is not None
    if match.group('name') is None:
        return True
    if STD_BEFORE.search(code, 0, match.start('name')):
        return False
    if not match.group('space'):
        return True
    # `a.required < b` compares; `registry.find <T>()` still calls.
    return match.group('access') is not None and TYPE_CALL.match(code, match.end() - 1) is not None


def what(code, match):
    """How a read reads: `DependencyRegistry::instance()`, `find<T>`, ..."""
    if match.group('lookup'):
        return f'Lookup<{arguments(code, match.start("lookup"))[0]}>::in'
    if match.group('scoped'):
        return f'ScopedRegistration<{arguments(code, match.start("scoped"))[0]}>'
    if match.group('name') is None:
        return 'DependencyRegistry::instance()' if match.group('instance') else 'DependencyRegistry'
    return f'{match.group("name")}<{arguments(code, match.end() - 1)[0]}>'


def reads(path):
    """Yields (line, what) for each read of the registry outside the allowed places."""
    with open(path, encoding='utf-8', errors='replace') as fh:
        code = blank(fh.read())
    spans = allowed_spans(code)
    for match in READ.finditer(code):
        if any(begin <= match.start() < end for begin, end in spans) or not is_read(code, match):
            continue
        yield code.count('\n', 0, match.start()) + 1, what(code, match)


def violations(app_dir):
    found = []
    for folder in FOLDERS:
        for root, dirs, files in os.walk(os.path.join(app_dir, folder)):
            dirs.sort()
            for f in sorted(files):
                if not f.endswith(SOURCES):
                    continue
                path = os.path.join(root, f)
                by_line = {}
                for line, read in reads(path):
                    by_line.setdefault(line, []).append(read)
                for line, read in sorted(by_line.items()):
                    found.append((os.path.relpath(path, app_dir), line, read))
    return sorted(found)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    app_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'app'))
    found = violations(app_dir)
    folders = ' and '.join(f'{folder}/' for folder in FOLDERS)
    if not found:
        print(f'registry reads: {folders} read the registry only in a Parts::fromRegistry')
        return 0
    print(f'registry reads: {len(found)} lines of {folders} read the registry outside a Parts::fromRegistry '
          '(hand the part its collaborators: Parts from its route, or its constructor)')
    for file, line, read in found:
        print(f'  {file}:{line}: reads ' + ', '.join(read))
    return 1


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when a coroutine hands out with `co_return` an object that is not its own.

QCoro's task (0.8) stores what `co_return x;` gives through
`return_value(U &&)`, which moves from its argument whatever it is: when `x`
names an object the coroutine does not own (a data member, in a member
function or in a lambda that captures `this`; a variable captured by
reference; a reference parameter or local), that object is empty after the
first call, and the second caller gets an empty value. A coroutine hands out a
copy instead: a local (`auto copy = x; co_return copy;`), an explicit one
(`co_return QString(x);`), or an expression that makes a new value.

Reads every `co_return <name>;` of the trees, where <name> is a variable
(`x`, `this->x`, `x.y`, `x->y`, `*x`, `x[i]`), finds the function or lambda
it returns from and refuses it unless the variable's root is the
coroutine's own:
  - a local of its body or a parameter taken by value (or by `&&`);
  - a variable a lambda captures by value (`[x]`, `[x = ...]`, or by `[=]`
    from the function around it) when the lambda is not `mutable`;
  - a reference or pointer to const (a const object is copied).
Through `->` (or `*` on a pointer) the object reached is not the
coroutine's own, whatever holds the pointer. Anything else (a data member, a
capture by reference or `[&]`, a reference parameter, a global) is refused.
Other expressions (a call, a cast, a literal, `QString(x)`) make new values
and pass.

Prints each `co_return` refused: its file, line, what it returns and why. The
files of ALLOWED are not read.

usage: check-co-return.py [DIR]...   (default: the source trees beside scripts/)
"""
import importlib.util
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TREES = ('app', 'packages', 'runner', 'engine', 'tools', 'tests', 'bench', 'xray_core')
SOURCES = ('.h', '.hpp', '.cpp', '.cc')

# Files (from the folder above the trees) whose every co_return stands, each
# with the reason.
ALLOWED = {
    'tests/vrel_async/co_return_test.cpp': 'shows what the task does to an object named in co_return',
}


def _statics_module():
    spec = importlib.util.spec_from_file_location('check_statics', os.path.join(HERE, 'check-statics.py'))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# Comments, literals and preprocessor lines read as spaces, as for the statics.
blank = _statics_module().blank

IDENT = r'[A-Za-z_]\w*'
CO_RETURN = re.compile(r'\bco_return\b([^;]*);')
# <name>: a leading `*`, `this->` or `(*this).`, a root and its members and
# subscripts.
NAME = re.compile(r'^(?P<deref>(?:\*\s*)*)(?P<this>this\s*->\s*|\(\s*\*\s*this\s*\)\s*\.\s*)?(?P<root>' + IDENT +
                  r')(?P<rest>(?:\s*(?:\.|->)\s*' + IDENT + r'|\s*\[[^\[\]]*\])*)$')
CONTROL = re.compile(r'^(?:if|for|while|switch|catch|else|do|try|return|co_return|co_await|co_yield)\b')
QUALIFIERS = r'(?:\s*(?:const|override|final|noexcept(?:\s*\([^()]*\))?|mutable|constexpr|volatile|&&|&))*'
RETURNS = r'(?:\s*->\s*[^{};]+?)?'
LAMBDA = re.compile(r'\[(?P<captures>[^\[\]]*)\]\s*(?P<params>\((?:[^()]|\([^()]*\))*\))?(?P<quals>' + QUALIFIERS +
                    r')' + RETURNS + r'\s*$', re.S)
FUNCTION = re.compile(r'(?P<params>\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\))(?P<quals>' + QUALIFIERS + r')' +
                      RETURNS + r'\s*$', re.S)
POINTERS = re.compile(r'\*|\b(?:QPointer|QSharedPointer|QScopedPointer|shared_ptr|unique_ptr|weak_ptr)\b')
NOT_A_TYPE = {'return', 'co_return', 'co_await', 'co_yield', 'new', 'delete', 'throw', 'case', 'else', 'goto',
              'emit', 'not', 'and', 'or', 'sizeof', 'typeid', 'if', 'while', 'switch', 'do', 'using'}


def sources(tree):
    for root, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if d not in ('.git', 'build'))
        for f in sorted(files):
            if f.endswith(SOURCES):
                yield os.path.join(root, f)


def split_top(text, sep):
    """The parts of `text` between the `sep` outside (), [], {} and <>."""
    parts, depth, angle, start = [], 0, 0, 0
    for i, c in enumerate(text):
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif c == '<' and depth == 0:
            angle += 1
        elif c == '>' and depth == 0 and angle > 0:
            angle -= 1
        elif c == sep and depth == 0 and angle == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


class Variable:
    """A declared variable: its type's text (`auto` with its initializer)."""

    def __init__(self, type_text, init=''):
        self.type_text = type_text.strip()
        self.init = init.strip()

    def is_const(self):
        # `const T &`, `T const &`, `const T *`: the object named is const.
        return re.search(r'\bconst\b', re.split(r'[&*]', self.type_text)[0] if self.type_text else '') is not None

    def is_reference(self):
        return re.search(r'(?<!&)&(?!&)', self.type_text) is not None or self.type_text.endswith('auto &')

    def is_pointer(self):
        if POINTERS.search(self.type_text):
            return True
        return re.fullmatch(r'(?:const\s+)?auto', self.type_text) is not None and \
            re.match(r'^=?\s*(?:this\b|&|new\b|\S+\.get\(\))', self.init) is not None


def parameter(text):
    """(name, Variable) of one parameter's text; None for one with no name."""
    text = text.split('=', 1)[0].strip() if split_top(text, '=') != [text.strip()] else text.strip()
    m = re.search(r'(' + IDENT + r')\s*(?:\[[^\]]*\]\s*)*$', text)
    if m is None or not re.search(IDENT, text[:m.start()]):
        return None
    return m.group(1), Variable(text[:m.start()])


class Function:
    """The body of a function or a lambda: where it begins and ends, its
    parameters, its captures (a lambda), whether it is `mutable` (a lambda)
    or `const` (a member function), and the function around it."""

    def __init__(self, begin, end, params, captures=None, mutable=False, const=False):
        self.begin = begin
        self.end = end
        self.params = params
        self.captures = captures  # None: a function
        self.mutable = mutable
        self.const = const
        self.outer = None

    def const_members(self):
        """Whether the data members it names are const: it is a const member
        function, or a lambda that captures `this` in one."""
        fn = self
        while fn is not None and fn.captures is not None:
            fn = fn.outer
        return fn is not None and fn.const


def parameters(params_text):
    found = {}
    inner = params_text.strip()[1:-1] if params_text else ''
    for part in split_top(inner, ','):
        named = parameter(part)
        if named:
            found[named[0]] = named[1]
    return found


def head_of(text, brace):
    """The text before the `{` at `brace`, back to the `;`, `{` or `}` before it
    outside parentheses."""
    depth = 0
    i = brace - 1
    while i >= 0:
        c = text[i]
        if c in ')]':
            depth += 1
        elif c in '([':
            if depth == 0:
                break
            depth -= 1
        elif c in ';{}' and depth == 0:
            break
        i -= 1
    return text[i + 1:brace]


def functions(text):
    """Every function and lambda body of a blanked source."""
    found = []
    stack = []
    for i, c in enumerate(text):
        if c == '{':
            stack.append(i)
        elif c == '}' and stack:
            begin = stack.pop()
            head = head_of(text, begin).strip()
            lam = LAMBDA.search(head)
            if lam and (lam.group('params') or re.search(r'\S', lam.group('quals') or '') or head.endswith(']')):
                found.append(Function(begin, i, parameters(lam.group('params')), lam.group('captures'),
                                      re.search(r'\bmutable\b', lam.group('quals') or '') is not None))
                continue
            if not head or CONTROL.match(head):
                continue
            fn = FUNCTION.search(head)
            if fn and not re.search(r'=\s*$', head[:fn.start()]):
                found.append(Function(begin, i, parameters(fn.group('params')),
                                      const=re.search(r'\bconst\b', fn.group('quals') or '') is not None))
    found.sort(key=lambda f: f.begin)
    for f in found:
        around = [g for g in found if g.begin < f.begin and f.end < g.end]
        f.outer = max(around, key=lambda g: g.begin) if around else None
    return found


def local(text, fn, name, before):
    """The Variable `name` declares in the body of `fn` before `before`, or
    None (its own lambdas' bodies left out)."""
    body = text[fn.begin + 1:before]
    declaration = re.compile(r'(?P<type>(?:' + IDENT + r'|[>*&:\]])[\w\s:<>,*&]*?)\s*(?:\[\s*[\w\s,]*\b' + name +
                             r'\b[\w\s,]*\]|\b' + name + r'\b)\s*(?P<after>=(?!=)|\{|\(|;|:(?!:)|,|\))')
    found = None
    for m in declaration.finditer(body):
        type_text = m.group('type').strip()
        words = re.findall(IDENT, type_text)
        if not words or words[0] in NOT_A_TYPE or words[-1] in NOT_A_TYPE or type_text.endswith(('.', '->', ',', '::')) \
                or re.search(r'(?<!:):(?!:)', type_text):
            continue
        # `a * b;` or `a & b)` in an expression reads like a declaration; a
        # type that is a single word before `*`/`&` is taken as one.
        statement = re.split(r'[;{}(]', body[:m.start() + 1])[-1]
        if re.search(r'[=+\-/%!|^?]', statement):
            continue
        rest = body[m.end():m.end() + 200] if m.group('after') in '=({' else ''
        found = Variable(type_text, m.group('after') + rest.split(';')[0])
    return found


def captures(fn):
    """(default, {name: by reference}) of a lambda's captures."""
    default, named = None, {}
    for part in split_top(fn.captures or '', ','):
        if part in ('&', '='):
            default = part
        elif part in ('this', '*this'):
            named['this'] = False
        else:
            m = re.match(r'^(&?)\s*(?:\.\.\.)?\s*(' + IDENT + r')', part)
            if m:
                named[m.group(2)] = m.group(1) == '&'
    return default, named


def outside(text, fn, name, before):
    """The Variable `name` is in the functions around lambda `fn`, or None."""
    outer = fn.outer
    while outer is not None:
        found = local(text, outer, name, before) or outer.params.get(name)
        if found is not None:
            return found
        if outer.captures is None:
            return None
        outer = outer.outer
    return None


def judge_variable(variable, through_pointer, name, what):
    """Why returning through the local or parameter `name` moves from an
    object the coroutine does not own; None when it does not."""
    if variable.is_const():
        return None
    if through_pointer and variable.is_pointer():
        return f'{what} `{name}` points at an object the coroutine does not own'
    if variable.is_reference():
        return f'{what} `{name}` is a reference to an object the coroutine does not own'
    return None


SCALAR = re.compile(r'^(?:(?:unsigned|signed)\s+)?(?:bool|char|short|int|long(?:\s+long)?|unsigned|float|double|qreal|'
                    r'(?:std::)?size_t|qsizetype|q(?:u)?int(?:8|16|32|64)|(?:std::)?u?int(?:8|16|32|64)_t)'
                    r'(?:\s+int)?$|\*$')
LITERALS = {'true', 'false', 'nullptr', 'this', 'NULL'}


def declared_types(texts, name):
    """The type texts of every declaration of `name` outside functions in
    `texts` (a source and its header): data members, file and namespace
    variables."""
    declaration = re.compile(r'(?:^|[;{}])\s*(?P<type>[\w\s:<>,*&]*?[\w>*&])\s*\b' + name +
                             r'\b\s*(?:=(?!=)|\{|;|\[)', re.M)
    found = []
    for text in texts:
        for m in declaration.finditer(text):
            words = re.findall(IDENT, m.group('type'))
            if words and words[-1] not in NOT_A_TYPE and words[0] not in NOT_A_TYPE:
                found.append(m.group('type'))
    return found


def harmless(type_texts):
    """Whether moving from an object of each of these declared types leaves it
    as it was: a constant (copied, not moved) or a number or pointer."""
    def one(type_text):
        words = re.sub(r'\b(?:static|inline|mutable|thread_local|volatile)\b', ' ', type_text).strip()
        if re.search(r'\b(?:const|constexpr|constinit)\b', words) and not re.search(r'[&*]\s*$', words):
            return True
        return SCALAR.search(re.sub(r'\s+', ' ', words)) is not None
    return bool(type_texts) and all(one(t) for t in type_texts)


def verdict(text, fn, match, position, elsewhere=()):
    """Why the `co_return` of `match` (a NAME match) at `position` in `fn`
    moves from an object the coroutine does not own; None when it does not.
    `elsewhere`: the text of the source's header, where its members are."""
    root = match.group('root')
    bare = not match.group('deref') and not match.group('rest').strip()
    through_pointer = bool(match.group('deref')) or '->' in match.group('rest')
    outer = None
    if match.group('this'):
        why = 'a data member'
    else:
        variable = local(text, fn, root, position)
        if variable is not None:
            return judge_variable(variable, through_pointer, root, 'the local')
        if root in fn.params:
            return judge_variable(fn.params[root], through_pointer, root, 'the parameter')
        why = 'a data member or a variable outside the coroutine'
        if fn.captures is not None:
            default, named = captures(fn)
            outer = outside(text, fn, root, fn.begin)
            by_value = not named.get(root, True) or root not in named and default == '=' and outer is not None
            by_reference = named.get(root, False) or root not in named and default == '&' and outer is not None
            if by_value and through_pointer and outer is not None and outer.is_pointer():
                return f'`{root}` is captured by value but points at an object the coroutine does not own'
            if by_value and not fn.mutable:
                return None
            if by_value:
                why = 'captured by value in a mutable lambda, which gives it away at its first call'
            elif by_reference:
                why = 'captured by reference'
            else:
                outer = None
                if 'this' in named or default in ('&', '='):
                    why = 'a data member (the lambda captures this)'
    types = [outer.type_text] if outer is not None else declared_types((text,) + tuple(elsewhere), root)
    if bare and harmless(types):
        return None
    # In a const member function a data member is const, and copied, unless
    # it is `mutable`.
    if 'member' in why and fn.const_members() and not any(re.search(r'\bmutable\b', t) for t in types):
        return None
    return why


def refused(path, shown=None):
    """(file, line, what it returns, why) of each `co_return` of `path` that
    moves from an object that is not the coroutine's own."""
    with open(path, encoding='utf-8', errors='replace') as fh:
        text = blank(fh.read())
    bodies = None
    # A source's members are declared in its header.
    headers = []
    stem, ext = os.path.splitext(path)
    for header in (stem + '.h', stem + '.hpp'):
        if ext not in ('.h', '.hpp') and os.path.isfile(header):
            with open(header, encoding='utf-8', errors='replace') as fh:
                headers.append(blank(fh.read()))
    found = []
    for m in CO_RETURN.finditer(text):
        expr = m.group(1).strip()
        while expr.startswith('(') and expr.endswith(')') and split_top(expr[1:-1], ',') == [expr[1:-1].strip()] \
                and not expr.startswith('(*this)'):
            expr = expr[1:-1].strip()
        name = NAME.match(expr)
        if name is None or name.group('root') in LITERALS and not name.group('rest').strip():
            continue
        if bodies is None:
            bodies = functions(text)
        around = [f for f in bodies if f.begin < m.start() < f.end]
        if not around:
            continue
        fn = max(around, key=lambda f: f.begin)
        why = verdict(text, fn, name, m.start(), headers)
        if why is not None:
            line = text.count('\n', 0, m.start()) + 1
            found.append((shown or path, line, re.sub(r'\s+', ' ', expr), why))
    return found


def main():
    trees = sys.argv[1:] or [os.path.join(HERE, '..', t) for t in TREES]
    top = os.path.commonpath([os.path.abspath(t) for t in trees])
    if len(trees) == 1:
        top = os.path.dirname(os.path.abspath(trees[0]))
    found = []
    for tree in trees:
        if not os.path.isdir(tree):
            print(f'co_return: no folder {tree}')
            return 2
        for path in sources(tree):
            shown = os.path.relpath(path, top)
            if shown.replace(os.sep, '/') not in ALLOWED:
                found += refused(path, shown)
    if not found:
        print('co_return: every coroutine returns a value of its own')
        return 0
    print(f'co_return: {len(found)} of the coroutines hand out an object they do not own, which the task moves '
          'from (co_return a copy: a local, or QString(x))')
    for file, line, expr, why in found:
        print(f'  {file}:{line}: co_return {expr}: {why}')
    return 1


if __name__ == '__main__':
    sys.exit(main())

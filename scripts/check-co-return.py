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

Reads every `co_return` of the trees whose expression names an object (an
lvalue, which the task moves from), finds the function or lambda it returns
from and refuses it unless the object is the coroutine's own. The forms that
name an object:
  - a variable (`x`, `this->x`, `x.y`, `x->y`, `*x`, `x[i]`), also one
    named with its class or namespace (`Foo::kValue`);
  - a call of a standard accessor on an object (`x.value()`, `first`,
    `last`, `front`, `back`, `at`, `get`, `constFirst`, `constLast`,
    `operator[]`, `operator*`, on `.` or `->`), and
    `std::get<I>(x)`: each returns a reference into `x`, so the object is
    `x`'s. With template arguments (`v.value<T>()`, `j.get<T>()`) the call
    is a conversion (QVariant, JSON) and returns a value;
  - a call of a function that the file or its header declares to return a
    reference to an object that is not const (`T &name(...)`; the task
    copies from a `const T &`), on an object (whose it is) or on this (a
    data member's) or as a free function;
  - a conditional `c ? a : b` whose two branches name objects: refused when
    either is (with a branch that makes a value, the result is a new value).
The script sees no other signature: a call of a function it does not find
declared, or not declared `T &`, returns a value (a temporary of its own).
An object is the coroutine's own when its root is:
  - a local of its body or a parameter taken by value (or by `&&`);
  - a variable a lambda captures by value (`[x]`, `[x = ...]`, or by `[=]`
    from the function around it) when the lambda is not `mutable`;
  - a reference or pointer to const (a const object is copied); a data
    member (not `mutable`) in a `const` member function;
  - a name qualified with its class or namespace that the file and its
    header declare as a constant or a number, or do not declare as a
    variable at all (an enumerator).
Through `->` or `*` the object reached is not the coroutine's own when the
variable is a pointer (by its type, or for `auto`, `[x = ...]` by its
initializer: `this`, `&y`, `new`, `.get()`, `make_shared`, `QPointer` ...),
whatever holds the pointer, or an iterator (by its type, or for `auto` by
its initializer: `begin()`, `find()`, `std::find` ...; one over const objects,
`cbegin()`, `constFind()`, `const_iterator`, is copied from); so is an
accessor's object reached through an iterator (`it.value()`). Anything else
(a data member, a capture by reference or `[&]`, a reference parameter, a
global or a static data member) is refused. Other expressions (a call that
returns a value, a cast, a literal, `QString(x)`, `T{x}`, `std::move(x)`,
which is meant) make new values and pass.

Prints each `co_return` refused: its file, line, what it returns and why. The
files of ALLOWED are not read.

usage: check-co-return.py [DIR]...   (default: the source trees beside scripts/)
"""
import os
import re
import sys

from script_loader import load_script

HERE = os.path.dirname(os.path.abspath(__file__))
TREES = ('app', 'packages', 'runner', 'engine', 'tools', 'tests', 'bench', 'xray_core')
SOURCES = ('.h', '.hpp', '.cpp', '.cc')

# Files (from the folder above the trees) whose every co_return stands, each
# with the reason.
ALLOWED = {
    'tests/vrel_async/co_return_test.cpp': 'shows what the task does to an object named in co_return',
}


def _statics_module():
    return load_script('check-statics.py', 'check_statics')


# Comments, literals and preprocessor lines read as spaces, as for the statics.
blank = _statics_module().blank

IDENT = r'[A-Za-z_]\w*'
CO_RETURN = re.compile(r'\bco_return\b([^;]*);')
# <name>: a leading `*`, `this->` or `(*this).`, a root and its members and
# subscripts.
NAME = re.compile(r'^(?P<deref>(?:\*\s*)*)(?P<this>this\s*->\s*|\(\s*\*\s*this\s*\)\s*\.\s*)?'
                  r'(?P<scope>(?:(?:::)?\s*' + IDENT + r'\s*::\s*)+|::\s*)?(?P<root>' + IDENT +
                  r')(?P<rest>(?:\s*(?:\.|->)\s*' + IDENT + r'|\s*\[[^\[\]]*\])*)$')
# A call at the end of an expression: what it is called on (through `.` or
# `->`, none for a plain call), and its name.
METHOD = r'(?P<method>operator\s*(?:\[\s*\]|\*|->)|' + IDENT + r')\s*(?P<targs><[^;{}()]*>)?\s*$'
MEMBER_CALL = re.compile(r'^(?P<object>.*\S)\s*(?P<op>\.|->)\s*(?:template\s+)?' + METHOD, re.S)
PLAIN_CALL = re.compile(r'^(?P<scope>(?:(?:::)?\s*' + IDENT + r'\s*::\s*)*)' + METHOD, re.S)
# The standard accessors, which return a reference into the object they are
# called on (std::optional, the standard and Qt containers, iterators).
ACCESSORS = {'value', 'first', 'last', 'front', 'back', 'at', 'get', 'constFirst', 'constLast', 'operator[]',
             'operator*'}
# The type or the initializer of a variable that is an iterator (one over
# const objects is copied from).
ITERATOR_TYPE = re.compile(r'(?i)iterator\b')
ITERATOR_INIT = re.compile(r'\.\s*(?:c?r?begin|c?r?end|constBegin|constEnd|find|constFind|lowerBound|upperBound)\s*\('
                           r'|\bstd\s*::\s*(?:ranges\s*::\s*)?(?:find|find_if|lower_bound|upper_bound|min_element|'
                           r'max_element|next|prev|begin|end)\b')
CONST_ITERATOR = re.compile(r'(?i)\bconst_?iterator\b|\.\s*(?:cr?begin|cr?end|constBegin|constEnd|constFind)\s*\(')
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
            re.match(r'^=?\s*(?:this\b|&|new\b|\S+\.get\(\)|(?:std\s*::\s*)?(?:make_shared|make_unique)\b|'
                     r'(?:QPointer|QSharedPointer|shared_ptr|weak_ptr)\b|sharedFromThis\b|shared_from_this\b)',
                     self.init) is not None

    def is_iterator(self):
        """An iterator whose objects are not const."""
        if CONST_ITERATOR.search(self.type_text) or CONST_ITERATOR.search(self.init.split(';')[0]):
            return False
        if ITERATOR_TYPE.search(self.type_text):
            return True
        return re.fullmatch(r'(?:const\s+)?auto', self.type_text) is not None and \
            ITERATOR_INIT.search(self.init.split(';')[0]) is not None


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
    """(default, {name: by reference}, {name: initializer}) of a lambda's
    captures."""
    default, named, inits = None, {}, {}
    for part in split_top(fn.captures or '', ','):
        if part in ('&', '='):
            default = part
        elif part in ('this', '*this'):
            named['this'] = False
        else:
            m = re.match(r'^(&?)\s*(?:\.\.\.)?\s*(' + IDENT + r')\s*(?P<init>=.*)?$', part, re.S)
            if m:
                named[m.group(2)] = m.group(1) == '&'
                if m.group('init'):
                    inits[m.group(2)] = m.group('init')
    return default, named, inits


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


def judge_variable(variable, through_pointer, name, what, accessed=False):
    """Why returning through the local or parameter `name` moves from an
    object the coroutine does not own; None when it does not. `accessed`:
    what is returned is reached by an accessor called on `name`."""
    if (through_pointer or accessed) and variable.is_iterator():
        return f'{what} `{name}` is an iterator into an object the coroutine does not own'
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


DECLARED_TYPE = re.compile(r'\s*(?P<type>[\w\s:<>,*&]*?[\w>*&])\s*')


def declared_types(texts, name):
    """The type texts of every declaration of `name` outside functions in
    `texts` (a source and its header): data members, file and namespace
    variables. A type runs back from the name to the `;`, `{` or `}` before
    it, or to the start of a line."""
    declared = re.compile(r'\b' + re.escape(name) + r'\b\s*(?:=(?!=)|\{|;|\[)')
    found = []
    for text in texts:
        for m in declared.finditer(text):
            start = max(text.rfind(';', 0, m.start()), text.rfind('{', 0, m.start()), text.rfind('}', 0, m.start()))
            starts = [start + 1] + [start + 1 + i + 1 for i, c in enumerate(text[start + 1:m.start()]) if c == '\n']
            for begin in starts:
                typed = DECLARED_TYPE.fullmatch(text, begin, m.start())
                if typed is not None:
                    break
            if typed is None:
                continue
            words = re.findall(IDENT, typed.group('type'))
            if words and words[-1] not in NOT_A_TYPE and words[0] not in NOT_A_TYPE:
                found.append(typed.group('type'))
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


def verdict(text, fn, match, position, elsewhere=(), accessed=False):
    """Why the `co_return` of `match` (a NAME match) at `position` in `fn`
    moves from an object the coroutine does not own; None when it does not.
    `elsewhere`: the text of the source's header, where its members are.
    `accessed`: what is returned is reached by an accessor called on it."""
    root = match.group('root')
    bare = not match.group('deref') and not match.group('rest').strip()
    through_pointer = bool(match.group('deref')) or '->' in match.group('rest')
    outer = None
    if match.group('scope') and re.search(IDENT, match.group('scope')) and not match.group('this'):
        # `Foo::kValue`, `ns::value`: a static data member or a variable of a
        # namespace when the file declares one; an enumerator (or a name
        # declared elsewhere) otherwise.
        types = declared_types((text,) + tuple(elsewhere), root)
        if not types or (harmless(types) if bare else all(constant(t) for t in types)):
            return None
        return 'a static data member or a variable outside the coroutine'
    if match.group('this'):
        why = 'a data member'
    else:
        variable = local(text, fn, root, position)
        if variable is not None:
            return judge_variable(variable, through_pointer, root, 'the local', accessed)
        if root in fn.params:
            return judge_variable(fn.params[root], through_pointer, root, 'the parameter', accessed)
        why = 'a data member or a variable outside the coroutine'
        if fn.captures is not None:
            default, named, inits = captures(fn)
            outer = Variable('auto', inits[root]) if root in inits else outside(text, fn, root, fn.begin)
            by_value = not named.get(root, True) or root not in named and default == '=' and outer is not None
            by_reference = named.get(root, False) or root not in named and default == '&' and outer is not None
            if by_value and outer is not None and (through_pointer or accessed) and outer.is_iterator():
                return f'`{root}` is captured by value but is an iterator into an object the coroutine does not own'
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


def constant(type_text):
    """Whether a declared type is a constant object (not a pointer or a
    reference, whose object may not be)."""
    return re.search(r'\b(?:const|constexpr|constinit)\b', type_text) is not None and \
        not re.search(r'[&*]\s*$', type_text)


def strip_parens(expr):
    expr = expr.strip()
    while expr.startswith('(') and expr.endswith(')') and split_top(expr[1:-1], ',') == [expr[1:-1].strip()] \
            and closing_paren(expr, 0) == len(expr) - 1 and not expr.startswith('(*this)'):
        expr = expr[1:-1].strip()
    return expr


def closing_paren(expr, start):
    """The offset of the bracket that closes the one at `start`, or -1."""
    depth = 0
    for i in range(start, len(expr)):
        if expr[i] in '([{':
            depth += 1
        elif expr[i] in ')]}':
            depth -= 1
            if depth == 0:
                return i
    return -1


def opening_paren(expr):
    """The offset of the `(` that the `)` ending `expr` closes, or -1."""
    depth = 0
    for i in range(len(expr) - 1, -1, -1):
        if expr[i] in ')]}':
            depth += 1
        elif expr[i] in '([{':
            depth -= 1
            if depth == 0:
                return i
    return -1


def conditional(expr):
    """(condition, then, else) of a conditional `c ? a : b`, or None."""
    depth, question, nested = 0, -1, 0
    for i, c in enumerate(expr):
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif depth == 0 and c == '?':
            if question < 0:
                question = i
            else:
                nested += 1
        elif depth == 0 and c == ':' and question >= 0 and expr[i - 1:i + 1] != '::' and expr[i:i + 2] != '::':
            if nested:
                nested -= 1
            else:
                return expr[:question].strip(), expr[question + 1:i].strip(), expr[i + 1:].strip()
    return None


def returns_reference(texts, name):
    """Whether a function `name` declared in `texts` returns a reference to
    an object that is not const (`T &`, not `const T &`)."""
    head = re.compile(r'^\s*(?:template\s*<[^;{}]*>\s*)?(?:(?:static|virtual|inline|constexpr|friend|explicit|'
                      r'Q_INVOKABLE|\[\[\w+\]\])\s+)*(?P<type>(?:const\s+)?[\w:]+(?:\s*<[^;{}()=]*>)?(?:\s+const)?)'
                      r'\s*&\s*(?:' + IDENT + r'\s*::\s*)*$')
    for text in texts:
        for m in re.finditer(r'\b' + re.escape(name) + r'\s*\(', text):
            before = text[max(text.rfind(c, 0, m.start()) for c in ';{}') + 1:m.start()]
            before = re.sub(r'^\s*(?:(?:public|private|protected)(?:\s+(?:Q_SLOTS|slots))?|signals|Q_SIGNALS)\s*:(?!:)',
                            '', before)
            declared = head.match(before)
            if declared and not re.search(r'\bconst\b', declared.group('type')):
                return True
    return False


class Coroutine:
    """The `co_return`s of one function or lambda body: its source, the body,
    where the statement is, and the header's text."""

    def __init__(self, text, fn, position, elsewhere):
        self.text = text
        self.fn = fn
        self.position = position
        self.elsewhere = tuple(elsewhere)

    def judge(self, expr, accessed=False):
        """('value', None) for an expression that makes a new value;
        ('object', why) for one that names an object, `why` being why the
        coroutine does not own it (None when it does)."""
        expr = strip_parens(expr)
        parts = conditional(expr)
        if parts is not None:
            # An lvalue when both branches are: then it names one of them.
            branches = [self.judge(part) for part in parts[1:]]
            if all(kind == 'object' for kind, _ in branches):
                whys = [why for _, why in branches if why]
                return 'object', f'a branch of the conditional: {whys[0]}' if whys else None
            return 'value', None
        name = NAME.match(expr)
        if name is not None:
            if name.group('root') in LITERALS and not name.group('rest').strip() and not name.group('scope'):
                return 'value', None
            return 'object', verdict(self.text, self.fn, name, self.position, self.elsewhere, accessed)
        if not expr.endswith(')'):
            return 'value', None
        open_at = opening_paren(expr)
        if open_at <= 0:
            return 'value', None
        before, arguments = expr[:open_at], expr[open_at + 1:-1]
        call = MEMBER_CALL.match(before)
        if call is not None:
            method = re.sub(r'\s+', '', call.group('method'))
            # `value<T>()`, `get<T>()`: a conversion (QVariant, JSON), by value.
            accessor = method in ACCESSORS and not call.group('targs')
            if not accessor and not returns_reference((self.text,) + self.elsewhere, method):
                return 'value', None
            on = strip_parens(call.group('object'))
            if on in ('this', '*this', '(*this)'):
                return 'object', self._of_this(method)
            if call.group('op') == '->':
                on = '*' + on if NAME.match(on) else on
            kind, why = self.judge(on, accessed=True)
            if why is None:
                return 'object', None
            return 'object', f'`{method}()` returns a reference into {on}: {why}'
        plain = PLAIN_CALL.match(before)
        if plain is None:
            return 'value', None
        method = plain.group('method')
        scope = re.sub(r'\s+', '', plain.group('scope'))
        if method == 'get' and scope in ('', 'std::') and len(split_top(arguments, ',')) == 1:
            kind, why = self.judge(arguments, accessed=True)
            return 'object', f'`get<>()` returns a reference into {arguments.strip()}: {why}' if why else None
        if method == 'move' and scope in ('', 'std::'):
            # An explicit move: meant.
            return 'value', None
        if returns_reference((self.text,) + self.elsewhere, method):
            return 'object', self._of_this(method)
        return 'value', None

    def _of_this(self, method):
        """Why a call of `method` (declared to return `T &`, or a standard
        accessor) on this object returns an object the coroutine does not own."""
        if self.fn.const_members():
            return None
        return f'`{method}()` returns a reference to an object the coroutine does not own'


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
        expr = strip_parens(m.group(1))
        if not expr or NAME.match(expr) is None and not expr.endswith(')') and conditional(expr) is None:
            continue
        if bodies is None:
            bodies = functions(text)
        around = [f for f in bodies if f.begin < m.start() < f.end]
        if not around:
            continue
        fn = max(around, key=lambda f: f.begin)
        _, why = Coroutine(text, fn, m.start(), headers).judge(expr)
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

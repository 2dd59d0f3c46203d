#!/usr/bin/env python3
"""The co_return check (scripts/check-co-return.py) on small trees of its own.

Each case writes a source (and the header of its class where it needs one)
into a temporary folder, runs the script on it and reads its exit status and
the `co_return` statements it names.
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-co-return.py')

# The class the cases return from: a channel name, the containers it keeps,
# a count, a constant and a static, and the accessors of the channel.
HEADER = '''
class Source {
public:
    QCoro::Task<QString> channelOf();
    QString &channelRef();
    const QString &channelView() const;
    QString channelCopy() const;
private:
    QString _channel = QStringLiteral("2001");
    QString _other;
    std::optional<QString> _scripted;
    QStringList _names;
    QMap<QString, QString> _byId;
    QVariant _stored;
    std::pair<QString, int> _pair;
    mutable QString _cache;
    bool _flag = false;
    int _count = 0;
    static inline const QString kDefault = QStringLiteral("default");
    static QString s_shared;
};
'''


def run_on(files):
    """Writes `files` into a temporary tree and runs the check on it."""
    with tempfile.TemporaryDirectory() as top:
        tree = os.path.join(top, 'src')
        for path, text in files.items():
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as fh:
                fh.write(text)
        done = subprocess.run([sys.executable, SCRIPT, tree], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


def named(out):
    """The `file:line` of each co_return the check names."""
    return [':'.join(line.strip().split(':')[:2]) for line in out.splitlines() if line.startswith('  ')]


def member_function(body):
    """A source of Source whose channelOf() has `body`."""
    return {'source.h': HEADER, 'source.cpp': 'QCoro::Task<QString> Source::channelOf()\n{\n' + body + '}\n'}


def free_function(body):
    return {'flow.cpp': 'void connectAll(Parts &parts, QString &shared, const QString &fixed)\n{\n' + body + '}\n'}


class CheckCoReturn(unittest.TestCase):
    def test_an_object_the_coroutine_does_not_own_is_refused(self):
        # (what, the tree, the line of the co_return refused, a word of the reason)
        cases = [
            ('a data member', member_function('    co_return _channel;\n'), 'src/source.cpp:3', 'member'),
            ('a data member through this', member_function('    co_return this->_channel;\n'), 'src/source.cpp:3',
             'member'),
            ('a data member reached by *', member_function('    co_return *_scripted;\n'), 'src/source.cpp:3',
             'member'),
            ('a call on a member that returns a reference', member_function('    co_return _scripted->value();\n'),
             'src/source.cpp:3', 'value()'),
            ('a data member in a class of its own file', {'fake.h': (
                'struct FixedChannel final : ChannelSource {\n    QString channel = QStringLiteral("2001");\n'
                '    QCoro::Task<QString> channelOf() override { co_return channel; }\n};\n')}, 'src/fake.h:3',
             'member'),
            ('a data member in a [this] lambda', {'fixture.cpp': (
                'struct Fixture {\n    QString channel;\n    void SetUp()\n    {\n'
                '        parts.channel = [this]() -> QCoro::Task<QString> { co_return channel; };\n    }\n};\n')},
             'src/fixture.cpp:5', 'member'),
            ('a local captured by [&]', free_function(
                '    QString channel = shared;\n    parts.channel = [&]() -> QCoro::Task<QString> {\n'
                '        co_return channel;\n    };\n'), 'src/flow.cpp:5', 'reference'),
            ('a local captured by [&x]', free_function(
                '    QStringList picked{shared};\n    parts.picker = [&picked](int count) -> QCoro::Task<QStringList> {'
                '\n        co_return picked;\n    };\n'), 'src/flow.cpp:5', 'reference'),
            ('a capture by value of a mutable lambda', free_function(
                '    parts.channel = [shared]() mutable -> QCoro::Task<QString> { co_return shared; };\n'),
             'src/flow.cpp:3', 'mutable'),
            ('a reference parameter', {'store.cpp': (
                'QCoro::Task<QString> echo(QString &kept)\n{\n    co_await ready();\n    co_return kept;\n}\n')},
             'src/store.cpp:4', 'reference'),
            ('a reference local', member_function('    QString &kept = _channel;\n    co_return kept;\n'),
             'src/source.cpp:4', 'reference'),
            ('a member through a local pointer', member_function(
                '    auto *self = this;\n    co_await ready();\n    co_return self->_channel;\n'),
             'src/source.cpp:5', 'points'),
            ('a mutable data member in a const member function', {'source.h': HEADER, 'source.cpp': (
                'QCoro::Task<QString> Source::cached() const\n{\n    co_return _cache;\n}\n')}, 'src/source.cpp:3',
             'member'),
            ('value() on a data member', member_function('    co_return _scripted.value();\n'), 'src/source.cpp:3',
             'value()'),
            ('first() on a data member', member_function('    co_return _names.first();\n'), 'src/source.cpp:3',
             'first()'),
            ('constLast() on a data member through this', member_function('    co_return this->_names.constLast();\n'),
             'src/source.cpp:3', 'constLast()'),
            ('operator[] on a data member', member_function('    co_return _byId.operator[](_channel);\n'),
             'src/source.cpp:3', 'operator[]()'),
            ('a subscript of a data member', member_function('    co_return _names[0];\n'), 'src/source.cpp:3',
             'member'),
            ('std::get<> of a data member', member_function('    co_return std::get<0>(_pair);\n'),
             'src/source.cpp:3', 'get<>()'),
            ('a conditional of two data members', member_function('    co_return _flag ? _channel : _other;\n'),
             'src/source.cpp:3', 'conditional'),
            ('a conditional of a local and a data member', member_function(
                '    QString local = _other;\n    co_return (_count > 1 ? local : _channel);\n'), 'src/source.cpp:4',
             'conditional'),
            ('a dereference of an iterator', member_function(
                '    auto it = _names.begin();\n    co_return *it;\n'), 'src/source.cpp:4', 'iterator'),
            ('an accessor through an iterator', member_function(
                '    QMap<QString, QString>::iterator it = _byId.find(_channel);\n    co_return it.value();\n'),
             'src/source.cpp:4', 'iterator'),
            ('a member through an iterator', member_function(
                '    const auto it = _byId.find(_channel);\n    co_return it->first;\n'), 'src/source.cpp:4',
             'iterator'),
            ('a dereference of a pointer parameter', {'store.cpp': (
                'QCoro::Task<QString> echo(QString *kept)\n{\n    co_await ready();\n    co_return *kept;\n}\n')},
             'src/store.cpp:4', 'points'),
            ('a member through a [self = this] capture', member_function(
                '    auto read = [self = this]() -> QCoro::Task<QString> { co_return self->_channel; };\n'
                '    co_return co_await read();\n'), 'src/source.cpp:3', 'points'),
            ('an accessor through a [self = QPointer(this)] capture', member_function(
                '    auto read = [self = QPointer<Source>(this)]() -> QCoro::Task<QString> {\n'
                '        co_return self->_names.first();\n    };\n    co_return co_await read();\n'),
             'src/source.cpp:4', 'first()'),
            ('a static data member named by its class', member_function('    co_return Source::s_shared;\n'),
             'src/source.cpp:3', 'static'),
            ('a static data member of another class', {'holder.cpp': (
                'struct Holder {\n    static inline QString s_value = QStringLiteral("2001");\n};\n'
                'QCoro::Task<QString> held()\n{\n    co_return Holder::s_value;\n}\n')}, 'src/holder.cpp:6',
             'static'),
            ('a member function declared to return a reference', member_function('    co_return channelRef();\n'),
             'src/source.cpp:3', 'channelRef()'),
            ('a reference-returning member function of a data member', {'relay.cpp': (
                'QCoro::Task<QString> Relay::channelOf()\n{\n    co_return _store.current();\n}\n'),
                'relay.h': ('class Store {\npublic:\n    QString &current();\n};\n'
                            'class Relay {\n    Store _store;\n};\n')},
             'src/relay.cpp:3', 'current()'),
            ('an accessor on a reference parameter', {'store.cpp': (
                'QCoro::Task<QString> firstOf(QStringList &names)\n{\n    co_await ready();\n'
                '    co_return names.first();\n}\n')}, 'src/store.cpp:4', 'reference'),
            ('a variable outside the function', {'globals.cpp': (
                'QString g_channel;\nQCoro::Task<QString> channel()\n{\n    co_return g_channel;\n}\n')},
             'src/globals.cpp:4', 'outside'),
        ]
        for what, tree, line, reason in cases:
            with self.subTest(what):
                status, out = run_on(tree)
                self.assertEqual(status, 1, out)
                self.assertEqual(named(out), [line], out)
                self.assertIn(reason, out.splitlines()[1], out)

    def test_a_copy_of_its_own_passes(self):
        cases = [
            ('a local', member_function('    QString copy = _channel;\n    co_return copy;\n')),
            ('an explicit copy', member_function('    co_return QString(_channel);\n')),
            ('a value the coroutine makes', member_function(
                '    co_return _channel + QStringLiteral("x");\n    co_return make(_channel);\n'
                '    co_return std::move(_channel);\n    co_return true;\n    co_return {};\n')),
            ('a local reached by *', member_function(
                '    std::optional<QString> chosen = co_await pick();\n    if (chosen)\n        co_return *chosen;\n'
                '    co_return QString();\n')),
            ('a member of a local', member_function('    Answer answer = co_await ask();\n    co_return answer.text;\n')),
            ('a constant or a number', member_function('    co_return kDefault;\n    co_return _count;\n')),
            ('a data member in a const member function', {'source.h': HEADER, 'source.cpp': (
                'QCoro::Task<QString> Source::channelOf() const\n{\n    co_return _channel;\n}\n'
                'std::function<QCoro::Task<QString>()> Source::reader() const\n{\n'
                '    return [this]() -> QCoro::Task<QString> { co_return _channel; };\n}\n')}),
            ('a reference to const', member_function('    const QString &kept = _channel;\n    co_return kept;\n')),
            ('a capture by value', free_function(
                '    QString channel = shared;\n'
                '    parts.channel = [channel]() -> QCoro::Task<QString> { co_return channel; };\n'
                '    parts.other = [copy = shared]() -> QCoro::Task<QString> { co_return copy; };\n'
                '    parts.third = [=]() -> QCoro::Task<QString> { co_return channel; };\n')),
            ('a parameter by value or a const reference', {'echo.cpp': (
                'QCoro::Task<QString> echo(QString text, const QString &fixed)\n{\n    co_await ready();\n'
                '    if (text.isEmpty())\n        co_return fixed;\n    co_return text;\n}\n')}),
            ('a member in a plain return or a comment', member_function(
                '    // co_return _channel;\n    const char *text = "co_return _channel;";\n'
                '    auto plain = [this] { return _channel; };\n    co_return QString(plain());\n')),
            ('a temporary', member_function(
                '    co_return QString("x");\n    co_return makeThing();\n    co_return channelCopy();\n'
                '    co_return _names.join(QStringLiteral(","));\n    co_return std::get<0>(pairOf(_channel));\n'
                '    co_return (co_await ask()).value();\n    co_return _stored.value<QString>();\n')),
            ('an explicit copy of a member', member_function(
                '    co_return QString{_channel};\n    co_return QString(_scripted.value());\n'
                '    co_return Answer{_names.first()};\n')),
            ('an accessor on a local', member_function(
                '    std::optional<QString> chosen = co_await pick();\n    if (chosen)\n'
                '        co_return chosen.value();\n    QStringList names = _names;\n    co_return names.first();\n'
                '    std::pair<QString, int> pair = _pair;\n    co_return std::get<0>(pair);\n'
                '    co_return (*chosen).front();\n')),
            ('an accessor on a member in a const member function', {'source.h': HEADER, 'source.cpp': (
                'QCoro::Task<QString> Source::scripted() const\n{\n    co_return _scripted.value();\n'
                '    co_return _names.first();\n    co_return std::get<0>(_pair);\n'
                '    co_return channelView();\n}\n')}),
            ('a member function declared to return a const reference', member_function(
                '    co_return channelView();\n')),
            ('a conditional with a temporary', member_function(
                '    co_return _flag ? _channel : QString();\n    co_return _count > 1 ? makeThing() : _other;\n')),
            ('a conditional of two locals', member_function(
                '    QString a = _channel;\n    QString b = _other;\n    co_return _flag ? a : b;\n')),
            ('a dereference of a const iterator', member_function(
                '    auto it = _names.constBegin();\n    co_return *it;\n')),
            ('a qualified constant or an enumerator', member_function(
                '    co_return Source::kDefault;\n    co_return Verdict::reachable;\n    co_return std::nullopt;\n')),
            ('an accessor on a capture by value', free_function(
                '    QStringList names{shared};\n'
                '    parts.first = [names]() -> QCoro::Task<QString> { co_return names.first(); };\n')),
            ('std::move of a local', member_function(
                '    QString local = _channel;\n    co_return std::move(local);\n')),
            ('a local of an inner coroutine lambda', member_function(
                '    auto inner = [this]() -> QCoro::Task<QString> {\n        QString copy = _channel;\n'
                '        co_return copy;\n    };\n    co_return co_await inner();\n')),
        ]
        for what, tree in cases:
            with self.subTest(what):
                status, out = run_on(tree)
                self.assertEqual(status, 0, out)

    def test_every_refusal_is_listed_with_its_line(self):
        status, out = run_on(member_function(
            '    if (_count > 1)\n        co_return _channel;\n    QString copy = _channel;\n'
            '    if (_count > 2)\n        co_return copy;\n    co_return *_scripted;\n'))
        self.assertEqual(status, 1, out)
        self.assertEqual(named(out), ['src/source.cpp:4', 'src/source.cpp:8'])


if __name__ == '__main__':
    unittest.main()

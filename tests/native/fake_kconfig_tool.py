#!/usr/bin/env python3
"""Stands in for kreadconfig5/kwriteconfig5 where they are not installed.

Called under either name, it reads or writes one key of one group of an INI
file in $XDG_CONFIG_HOME with the options the real tools take (--file,
--group, --key, --default, --delete, and the value after "--").
"""
import os
import sys


def parse(argv):
    options, values, delete = {}, [], False
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--":
            values += argv[i + 1:]
            break
        if arg == "--delete":
            delete = True
        elif arg in ("--file", "--group", "--key", "--default", "--type"):
            options[arg] = argv[i + 1]
            i += 1
        else:
            values.append(arg)
        i += 1
    return options, values, delete


def load(path):
    groups = []  # [name, [[key, value], ...]] in file order
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f.read().splitlines():
                if line.startswith("[") and line.endswith("]"):
                    groups.append([line[1:-1], []])
                elif "=" in line and groups:
                    key, value = line.split("=", 1)
                    groups[-1][1].append([key, value])
    return groups


def save(path, groups):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join("[%s]\n" % name + "".join("%s=%s\n" % (k, v) for k, v in entries)
                          for name, entries in groups if entries))


def main():
    options, values, delete = parse(sys.argv[1:])
    path = os.path.join(os.environ["XDG_CONFIG_HOME"], options["--file"])
    group, key = options["--group"], options["--key"]
    groups = load(path)
    entries = next((e for name, e in groups if name == group), None)
    if os.path.basename(sys.argv[0]).startswith("kread"):
        found = next((v for k, v in entries or [] if k == key), None)
        print(found if found is not None else options.get("--default", ""))
        return
    if entries is None:
        entries = []
        groups.append([group, entries])
    entries[:] = [e for e in entries if e[0] != key]
    if not delete:
        entries.append([key, values[0] if values else ""])
    save(path, groups)


main()

#!/usr/bin/env python3
"""Build-time tool for the message catalogue table.

  catalogue.py header TABLE OUT.h   named index constants for the code
"""
import re
import sys

MESSAGE_COUNT = 2323
NAME = re.compile(r'^[A-Z][A-Za-z0-9]*$')


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            nxt = text[i + 1]
            out.append({'n': '\n', 't': '\t', '\\': '\\'}.get(nxt, '\\' + nxt))
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def read_table(path):
    entries, names = {}, set()
    with open(path, encoding='utf-8') as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            fields = line.split('\t', 2)
            if len(fields) != 3:
                sys.exit(f'{path}:{number}: expected index, name and text separated by tabs')
            index, name, text = fields
            if not index.isdigit() or int(index) >= MESSAGE_COUNT:
                sys.exit(f'{path}:{number}: index {index!r} out of range')
            index = int(index)
            if not NAME.match(name):
                sys.exit(f'{path}:{number}: bad constant name {name!r}')
            if index in entries:
                sys.exit(f'{path}:{number}: index {index} given twice')
            if name in names:
                sys.exit(f'{path}:{number}: name {name} given twice')
            names.add(name)
            entries[index] = (name, unescape(text))
    return entries


def write_header(entries, out):
    lines = [
        '// Generated from src/common/messages.tsv; do not edit.',
        '#pragma once',
        '',
        '#include <cstdint>',
        '',
        'namespace Common',
        '{',
        f'    const std::uint32_t kMessageCount = {MESSAGE_COUNT};',
        '',
        '    namespace Msg',
        '    {',
        '        enum Index : std::uint32_t',
        '        {',
    ]
    for index in sorted(entries):
        lines.append(f'            {entries[index][0]} = {index},')
    lines += ['        };', '    }', '}', '']
    content = '\n'.join(lines)
    try:
        with open(out, encoding='utf-8') as existing:
            if existing.read() == content:
                return
    except OSError:
        pass
    with open(out, 'w', encoding='utf-8') as header:
        header.write(content)


def main(argv):
    if len(argv) == 4 and argv[1] == 'header':
        import os
        os.makedirs(os.path.dirname(argv[3]), exist_ok=True)
        write_header(read_table(argv[2]), argv[3])
        return 0
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main(sys.argv))

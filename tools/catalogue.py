#!/usr/bin/env python3
"""Build-time tool for the message catalogue table.

  catalogue.py header TABLE OUT.h             named index constants for the code
  catalogue.py build TABLE OUT.msg OUT.zip    the binary catalogue, and the
                                              archive the module file carries
"""
import os
import re
import struct
import sys
import zipfile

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


CATALOGUE_NAME = 'virt_qarn_addon.msg'
RESOURCE_DESCRIPTION = f'''<?xml version="1.0" encoding="UTF-8"?>
<resources module="virt_qarn_addon">
  <resource name="{CATALOGUE_NAME}" type="messages" count="{MESSAGE_COUNT}"/>
</resources>
'''


def catalogue_bytes(entries):
    """count, size, one offset per text, then the UTF-16LE texts, each ending
    with a 16-bit 0; unlisted indices are empty texts."""
    offsets, area = [], bytearray()
    for index in range(MESSAGE_COUNT):
        offsets.append(len(area))
        text = entries[index][1] if index in entries else ''
        area += text.encode('utf-16-le') + b'\0\0'
    header = struct.pack(f'<II{MESSAGE_COUNT}I', MESSAGE_COUNT, len(area), *offsets)
    return header + bytes(area)


def write_if_changed(path, data):
    try:
        with open(path, 'rb') as existing:
            if existing.read() == data:
                return
    except OSError:
        pass
    with open(path, 'wb') as out:
        out.write(data)


def archive_bytes(catalogue):
    import io
    buffer = io.BytesIO()
    # Stored, with a fixed time stamp, so that equal tables give equal modules.
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_STORED) as archive:
        for name, data in ((CATALOGUE_NAME, catalogue), ('resource.xml', RESOURCE_DESCRIPTION.encode('utf-8'))):
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED
            archive.writestr(info, data)
    return buffer.getvalue()


def main(argv):
    if len(argv) == 4 and argv[1] == 'header':
        os.makedirs(os.path.dirname(argv[3]), exist_ok=True)
        write_header(read_table(argv[2]), argv[3])
        return 0
    if len(argv) == 5 and argv[1] == 'build':
        catalogue = catalogue_bytes(read_table(argv[2]))
        for path in argv[3:]:
            os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
        write_if_changed(argv[3], catalogue)
        write_if_changed(argv[4], archive_bytes(catalogue))
        return 0
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main(sys.argv))

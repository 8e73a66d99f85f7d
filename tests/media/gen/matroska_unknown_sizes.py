#!/usr/bin/env python3
"""Marks the segment and every cluster of a Matroska file as of unknown size,
as a recorder that never seeks back writes them (RFC 8794, 6.2). Each size
field keeps its width, so every offset in the file stays valid.
usage: matroska_unknown_sizes.py IN OUT"""
import sys

SEGMENT, CLUSTER = 0x18538067, 0x1F43B675


def vint(data, pos):
    first = data[pos]
    width = next(n for n in range(1, 9) if first & (0x80 >> (n - 1)))
    value = first & (0xFF >> width)
    for b in data[pos + 1:pos + width]:
        value = (value << 8) | b
    return value, width


def element(data, pos):
    id_width = next(n for n in range(1, 5) if data[pos] & (0x80 >> (n - 1)))
    eid = int.from_bytes(data[pos:pos + id_width], 'big')
    size, size_width = vint(data, pos + id_width)
    return eid, pos + id_width, size_width, size


def mark_unknown(data, size_pos, width):
    data[size_pos] = 0xFF >> (width - 1)
    for i in range(1, width):
        data[size_pos + i] = 0xFF


def main():
    data = bytearray(open(sys.argv[1], 'rb').read())
    _, size_pos, width, size = element(data, 0)
    pos = size_pos + width + size  # past the EBML header
    eid, size_pos, width, size = element(data, pos)
    assert eid == SEGMENT
    mark_unknown(data, size_pos, width)
    pos = size_pos + width
    while pos < len(data):
        eid, size_pos, width, size = element(data, pos)
        if eid == CLUSTER:
            mark_unknown(data, size_pos, width)
        pos = size_pos + width + size
    open(sys.argv[2], 'wb').write(bytes(data))


main()

#!/usr/bin/env python3
"""Makes a sparse MP4 of over 4 GiB from a small one: the same moov with
64-bit chunk offsets (co64), followed by one mdat whose media lies past 4 GiB
and whose front is a hole, so that the file costs only the small one's blocks.

    make_large_mp4.py IN.mp4 OUT.mp4
"""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"udta", b"dinf"}
DATA_AT = (1 << 32) + (1 << 28)  # where the media starts: 4.25 GiB


def boxes(data):
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = len(data) - pos
        if size < header or pos + size > len(data):
            raise SystemExit("malformed box %r at %d" % (kind, pos))
        yield kind, data[pos + header:pos + size], pos
        pos += size


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def rebuild(payload, shift):
    """The container's children, with every stco turned into a shifted co64."""
    out = b""
    for kind, body, _ in boxes(payload):
        if kind in CONTAINERS:
            out += box(kind, rebuild(body, shift))
        elif kind in (b"stco", b"co64"):
            count = struct.unpack(">I", body[4:8])[0]
            wide = kind == b"co64"
            fmt = ">%d%s" % (count, "Q" if wide else "I")
            offsets = struct.unpack(fmt, body[8:8 + count * (8 if wide else 4)])
            out += box(b"co64", body[:8] + struct.pack(">%dQ" % count, *(o + shift for o in offsets)))
        else:
            out += box(kind, body)
    return out


def main(src, dst):
    data = open(src, "rb").read()
    top = {kind: (body, pos) for kind, body, pos in boxes(data)}
    if b"moov" not in top or b"mdat" not in top:
        raise SystemExit("%s: needs moov and mdat" % src)
    mdat_body, mdat_pos = top[b"mdat"]
    media_start = mdat_pos + (16 if struct.unpack(">I", data[mdat_pos:mdat_pos + 4])[0] == 1 else 8)
    head = box(b"ftyp", top[b"ftyp"][0]) if b"ftyp" in top else b""
    head += box(b"moov", rebuild(top[b"moov"][0], DATA_AT - media_start))
    mdat_header = 16
    if len(head) + mdat_header > DATA_AT:
        raise SystemExit("moov too large")
    with open(dst, "wb") as out:
        out.write(head)
        # A 64-bit mdat from here up to the end of the media; the gap is a hole.
        out.write(struct.pack(">I4sQ", 1, b"mdat", DATA_AT - len(head) + len(mdat_body)))
        out.seek(DATA_AT)
        out.write(mdat_body)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])

#!/usr/bin/env python3
"""Writes three versions of a game file of SIZE MiB into DIR (v1, v2, v3), each made from the one
before by the edits a game's data file sees between releases: bytes inserted and changed inside
it, ranges removed, a section rewritten. The content mixes what such files hold: incompressible
blocks (compressed textures), tables of a small alphabet (about 2:1 for zlib) and blocks repeated
from far earlier in the file. Deterministic for a seed.

usage: make_versions.py DIR SIZE_MIB [--seed N]
"""
import argparse
import os
import random

BLOCK = 4096


def table_block(rng, alphabet):
    return rng.randbytes(BLOCK).translate(alphabet)


def write_base(path, size, rng):
    alphabet = bytes(rng.choice(b"0123456789abcdef,;\n ") for _ in range(256))
    recent = []
    with open(path, "wb") as out:
        for _ in range(size // BLOCK):
            kind = rng.random()
            if kind < 0.35:
                block = rng.randbytes(BLOCK)
            elif kind < 0.75 or not recent:
                block = table_block(rng, alphabet)
            else:
                block = bytearray(rng.choice(recent))
                for _ in range(rng.randrange(1, 8)):
                    block[rng.randrange(BLOCK)] = rng.randrange(256)
                block = bytes(block)
            recent.append(block)
            if len(recent) > 4096:
                recent.pop(rng.randrange(len(recent)))
            out.write(block)


def edits(size, rng):
    """(position, bytes removed, bytes inserted), sorted, not overlapping."""
    scale = max(1, size >> 20)
    plan = []
    for _ in range(30 * scale // 100 + 5):  # inserted records
        plan.append((rng.randrange(size), 0, rng.randbytes(rng.randrange(100, 20000))))
    for _ in range(200 * scale // 100 + 10):  # changed values
        n = rng.randrange(1, 64)
        plan.append((rng.randrange(size - n), n, rng.randbytes(n)))
    for _ in range(10 * scale // 100 + 2):  # removed ranges
        plan.append((rng.randrange(size - 65536), rng.randrange(1024, 65536), b""))
    for _ in range(scale // 100 + 1):  # a rewritten section
        n = min(2 << 20, size // 8)
        plan.append((rng.randrange(size - n), n, rng.randbytes(n)))
    plan.sort(key=lambda e: e[0])
    kept, end = [], 0
    for position, removed, inserted in plan:
        if position >= end:
            kept.append((position, removed, inserted))
            end = position + removed
    return kept


def write_edited(source, target, rng):
    size = os.path.getsize(source)
    with open(source, "rb") as f:
        data = memoryview(f.read())
    with open(target, "wb") as out:
        at = 0
        for position, removed, inserted in edits(size, rng):
            out.write(data[at:position])
            out.write(inserted)
            at = position + removed
        out.write(data[at:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("size_mib", type=int)
    parser.add_argument("--seed", type=int, default=28)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.dir, exist_ok=True)
    v = [os.path.join(args.dir, name) for name in ("v1", "v2", "v3")]
    write_base(v[0], args.size_mib << 20, rng)
    write_edited(v[0], v[1], rng)
    write_edited(v[1], v[2], rng)


if __name__ == "__main__":
    main()

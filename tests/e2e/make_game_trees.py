#!/usr/bin/env python3
"""Makes the game as a publisher keeps it, one full tree per version, for `patchctl release`.

  make_game_trees.py PATCHCTL OUTDIR [--versions N] [--pack-mib N] [--big-mib N]

OUTDIR/gameK (K = 1..N, default 3) is the game at version 1,0,0,K: plain files, a data pack
(Datas.sai/Datas.sac) and curpatchinfo.dat. From one version to the next:
  2: readme.txt and bin/game.bin change, bin/new.dll and docs/guide.zip (a plain file that only
     looks like an archive) are added; in the pack textures/grass.dds changes and
     maps/new/cave.map is added
  3: readme.txt changes again, bin/config.ini changes, 新/檔案.txt and tools/pack.z are added; in
     the pack textures/grass.dds changes again and ui/新界面.png is added
  4 and later: readme.txt changes
--pack-mib adds that many MiB of 1 MiB files to every pack, and --big-mib a plain file
bin/big.dat of that size; from version 2 on half the pack's bulk and the whole big file are new
(the benchmark's game with its changed part).
"""
import argparse
import os
import random
import shutil
import subprocess
import sys

from make_sample import write_large


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def write_random(path, seed, size):
    """Random content of size bytes from its own seed, written in pieces so memory stays small."""
    write_large(path, random.Random(seed), size)


def plain_files(version):
    rng = random.Random(1000 + min(version, 2))
    files = {
        "readme.txt": "Sample game, version 1.0.0.%d\n" % version + "Changes.\n" * (50 * version),
        "bin/game.bin": rng.randbytes(200_000),
        "bin/config.ini": "[Game]\nWindowed=%d\n" % (1 if version < 3 else 0),
        "docs/manual.txt": "Manual\n" * 300,
    }
    if version >= 2:
        files["bin/new.dll"] = random.Random(7).randbytes(40_000)
        files["docs/guide.zip"] = random.Random(8).randbytes(3_000)
    if version >= 3:
        files["新/檔案.txt"] = "新檔案\n" * 100
        files["tools/pack.z"] = "not a zlib stream\n" * 20
    return files


def pack_files(version):
    files = {
        "textures/grass.dds": random.Random(2000 + min(version, 3)).randbytes(60_000),
        "sounds/hit.wav": random.Random(3).randbytes(30_000),
        "maps/town.map": "town map\n" * 200,
        "ui/旧按钮.png": random.Random(4).randbytes(4_000),
    }
    if version >= 2:
        files["maps/new/cave.map"] = "cave map\n" * 200
    if version >= 3:
        files["ui/新界面.png"] = random.Random(5).randbytes(5_000)
    return files


def add_bulk(args, version, game, pack_src):
    """The benchmark's large part: half of it is new from version 2 on."""
    for i in range(args.pack_mib):
        seed = 10_000 + i if (version == 1 or i % 2 == 0) else 20_000 + i
        write_random(os.path.join(pack_src, "bulk", "b%04d.dat" % i), seed, 1 << 20)
    if args.big_mib:
        write_random(os.path.join(game, "bin", "big.dat"), 30_000 + min(version, 2), args.big_mib << 20)


def make_tree(args, out, version):
    game = os.path.join(out, "game%d" % version)
    pack_src = os.path.join(out, "pack-src")
    shutil.rmtree(pack_src, ignore_errors=True)
    for name, data in plain_files(version).items():
        write(os.path.join(game, name), data)
    for name, data in pack_files(version).items():
        write(os.path.join(pack_src, name), data)
    add_bulk(args, version, game, pack_src)
    for command in (["pack", "build", pack_src, game], ["version", "set", "1,0,0,%d" % version, "--dir", game]):
        subprocess.run([args.patchctl] + command, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(pack_src)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("patchctl")
    parser.add_argument("outdir")
    parser.add_argument("--versions", type=int, default=3)
    parser.add_argument("--pack-mib", type=int, default=0)
    parser.add_argument("--big-mib", type=int, default=0)
    args = parser.parse_args()
    out = os.path.abspath(args.outdir)
    os.makedirs(out, exist_ok=True)
    for version in range(1, args.versions + 1):
        make_tree(args, out, version)
    return 0


if __name__ == "__main__":
    sys.exit(main())

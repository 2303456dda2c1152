#!/usr/bin/env python3
"""Makes three versions of a game whose files change the way released game data does (bytes
inserted and changed inside them, see bench/delta/make_versions.py), for delta patches.

  make_delta_games.py PATCHCTL OUTDIR [--map-mib N] [--entry-mib N] [--bulk-mib N]

OUTDIR/gameK (K = 1..3) is the game at version 1,0,0,K:
  data/map.dat     a map of --map-mib MiB (default 2), edited in each version
  readme.txt       a short text, changed in each version
  bin/tool.bin     100 000 random bytes, the same in every version
  the data pack:   maps/world.map (--entry-mib MiB, default 1) edited in each version,
                   sounds/theme.ogg (the same size) edited in version 3 only, ui/新界面.png added in
                   version 2, and --bulk-mib entries of 1 MiB (default 1) that never change
"""
import argparse
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "delta"))
import make_versions  # noqa: E402
from make_sample import write_large  # noqa: E402


def versions(work, name, mib, seed):
    """The three versions of one edited file."""
    folder = os.path.join(work, name)
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    paths = [os.path.join(folder, v) for v in ("v1", "v2", "v3")]
    make_versions.write_base(paths[0], mib << 20, rng)
    make_versions.write_edited(paths[0], paths[1], rng)
    make_versions.write_edited(paths[1], paths[2], rng)
    return paths


def place(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)


def make_game(args, out, k, edited):
    game = os.path.join(out, "game%d" % k)
    pack_src = os.path.join(out, "pack-src")
    shutil.rmtree(pack_src, ignore_errors=True)
    place(edited["map"][k - 1], os.path.join(game, "data", "map.dat"))
    write(os.path.join(game, "readme.txt"), "Game version 1.0.0.%d\n" % k + "Notes.\n" * (20 * k))
    write(os.path.join(game, "bin", "tool.bin"), random.Random(5).randbytes(100_000))
    place(edited["world"][k - 1], os.path.join(pack_src, "maps", "world.map"))
    place(edited["theme"][0 if k < 3 else 1], os.path.join(pack_src, "sounds", "theme.ogg"))
    if k >= 2:
        write(os.path.join(pack_src, "ui", "新界面.png"), random.Random(6).randbytes(5_000))
    for i in range(args.bulk_mib):
        write_large(os.path.join(pack_src, "bulk", "b%04d.dat" % i), random.Random(10_000 + i), 1 << 20)
    for command in (["pack", "build", pack_src, game], ["version", "set", "1,0,0,%d" % k, "--dir", game]):
        subprocess.run([args.patchctl] + command, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(pack_src)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("patchctl")
    parser.add_argument("outdir")
    parser.add_argument("--map-mib", type=int, default=2)
    parser.add_argument("--entry-mib", type=int, default=1)
    parser.add_argument("--bulk-mib", type=int, default=1)
    args = parser.parse_args()
    out = os.path.abspath(args.outdir)
    work = os.path.join(out, "versions")
    edited = {
        "map": versions(work, "map", args.map_mib, 1),
        "world": versions(work, "world", args.entry_mib, 2),
        "theme": versions(work, "theme", args.entry_mib, 3),
    }
    for k in (1, 2, 3):
        make_game(args, out, k, edited)
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())

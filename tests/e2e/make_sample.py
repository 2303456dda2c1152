#!/usr/bin/env python3
"""Makes a sample game install and a patch server tree that updates it, with our own tools.

  make_sample.py PATCHCTL OUTDIR [--big-mib N] [--res-mib N] [--pack-mib N] [--many N [--many-kib K]]
                 [--patcher-version a,b,c,d]

OUTDIR/game1     the game at 1,0,0,1 (plain files, data pack Datas.sai/Datas.sac, curpatchinfo.dat)
OUTDIR/game2     the same game at 1,0,0,2 (its readme is already the new one)
OUTDIR/server    the patch server's document root: patchver.ini, patchinfo.pfo and the patch files
                 (a plain file, a .z file, a zip of resources under datas/ and a zip of plain files)
OUTDIR/expected  files/ the plain files of the game at 1,0,0,3; pack/ the files its data pack must
                 hold, under their names in the pack (upper case, "/" between folders)

--big-mib adds a plain file of that size to the patch (for interrupted downloads), --many adds
that many small plain files (for an interrupted apply; with --many-kib, of that many KiB of random
bytes each, for downloads of many files at once), --z-mib, --res-mib and --pack-mib scale the
.z file, the zip of resources and the initial pack (for the benchmark; --no-game2 skips game2), --patcher-version publishes a patcher
(vovUdede.exe, kept as expected/vovUdede.exe) with that version instead of the current 8,12,22,15.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import zipfile

CURRENT_PATCHER = "8,12,22,15"


def rand_bytes(rng, size):
    return rng.randbytes(size)


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def write_large(path, rng, size):
    """Random content of size bytes, written in pieces so memory stays small."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, 8 << 20)
            f.write(rng.randbytes(n))
            left -= n


def pack_name(relative):
    """Name of a file in the data pack: ASCII letters upper-cased, other characters kept."""
    return "".join(c.upper() if c.isascii() else c for c in relative)


def run(*args):
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL)


def make_base(args, rng, work):
    """Sources of the game at 1,0,0,1: plain files and the files of its data pack."""
    files = {
        "readme.txt": "Sample game, version 1.0.0.1\n",
        "bin/game.bin": rand_bytes(rng, 200_000),
        "bin/config.ini": "[Game]\nWindowed=1\n",
    }
    resources = {
        "textures/grass.dds": rand_bytes(rng, 50_000),
        "sounds/hit.wav": rand_bytes(rng, 30_000),
        "maps/town.map": "town map, first edition\n" * 100,
        "ui/旧按钮.png": rand_bytes(rng, 4_000),
    }
    for name, data in files.items():
        write(os.path.join(work, "base", name), data)
    for name, data in resources.items():
        write(os.path.join(work, "pack-src", name), data)
    for i in range(args.pack_mib):  # the benchmark's large pack, 1 MiB per file
        write_large(os.path.join(work, "pack-src", "bulk", "b%04d.dat" % i), rng, 1 << 20)
    return files, resources


def make_patch_files(args, rng):
    """The files of the game at 1,0,0,3 that the patch changes or adds."""
    plain = {"readme.txt": "Sample game, version 1.0.0.3\nNew: caves.\n"}
    compressed = {"bin/game.bin": rand_bytes(rng, 300_000)}
    zipped_plain = {"bin/config.ini": "[Game]\nWindowed=0\nCaves=1\n", "docs/manual.txt": "Manual\n" * 50}
    resources = {
        "textures/grass.dds": rand_bytes(rng, 60_000),
        "maps/new/cave.map": "cave map\n" * 200,
        "ui/新界面.png": rand_bytes(rng, 5_000),
    }
    return plain, compressed, zipped_plain, resources


class GbkZipInfo(zipfile.ZipInfo):
    """An entry whose name is stored in GBK without the UTF-8 flag, as Chinese Windows tools do."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits & ~0x800


def zip_resources(server, resources, res_dir):
    """A zip as a Chinese-language publisher makes it: entry names in GBK, without the UTF-8 flag."""
    path = os.path.join(server, "resources.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in resources.items():
            info = GbkZipInfo("datas/" + name, (2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
        if res_dir:
            for name in sorted(os.listdir(res_dir)):
                z.write(os.path.join(res_dir, name), "datas/bulk2/" + name, zipfile.ZIP_STORED)
    return "resources.zip"


def zip_plain(server, work, files):
    """A zip of plain files made with the zip tool, without folder entries."""
    staging = os.path.join(work, "plain-zip")
    for name, data in files.items():
        write(os.path.join(staging, name), data)
    target = os.path.join(server, "plain.zip")
    subprocess.run(["zip", "-q", "-X", "-D", "-r", target, "."], cwd=staging, check=True)
    return "plain.zip"


def compress(server, name, data):
    """name.z: the zlib stream of data (pigz -z writes the zlib wrapper)."""
    target = os.path.join(server, name + ".z")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as out:
        subprocess.run(["pigz", "-z", "-c"], input=data, stdout=out, check=True)
    return name + ".z"


def make_game(patchctl, work, out, name, version, files, overrides):
    game = os.path.join(out, name)
    shutil.copytree(os.path.join(work, "base"), game)
    for rel, data in overrides.items():
        write(os.path.join(game, rel), data)
    run(patchctl, "pack", "build", os.path.join(work, "pack-src"), game)
    run(patchctl, "version", "set", version, "--dir", game)


def write_patchver(server, version, rng, expected):
    exe = "vovUdede.exe"
    with open(os.path.join(server, "patchver.ini"), "w") as f:
        f.write("[PatExeName]\r\nPatExeVer=%s\r\n[PatchExeInfo]\r\nPatExeVer=%s\r\n" % (exe, version))
    if version != CURRENT_PATCHER:
        data = rand_bytes(rng, 150_000)
        write(os.path.join(server, exe), data)
        write(os.path.join(expected, exe), data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("patchctl")
    parser.add_argument("outdir")
    parser.add_argument("--big-mib", type=int, default=0)
    parser.add_argument("--res-mib", type=int, default=0)
    parser.add_argument("--pack-mib", type=int, default=0)
    parser.add_argument("--many", type=int, default=0)
    parser.add_argument("--many-kib", type=int, default=0)
    parser.add_argument("--z-mib", type=int, default=0)
    parser.add_argument("--no-game2", action="store_true")
    parser.add_argument("--patcher-version", default=CURRENT_PATCHER)
    args = parser.parse_args()

    rng = random.Random(20261212)
    out = os.path.abspath(args.outdir)
    work = os.path.join(out, "work")
    server = os.path.join(out, "server")
    expected = os.path.join(out, "expected")
    os.makedirs(server)
    base_files, base_resources = make_base(args, rng, work)
    plain, compressed, zipped_plain, resources = make_patch_files(args, rng)
    if args.z_mib:  # the benchmark's large compressed file
        compressed["bin/game.bin"] = rand_bytes(rng, args.z_mib << 20)

    # Patch files on the server.
    for name, data in plain.items():
        write(os.path.join(server, name), data)
    extra = []
    if args.big_mib:
        write_large(os.path.join(server, "bin/big.dat"), rng, args.big_mib << 20)
        plain["bin/big.dat"] = None
        extra.append("bin/big.dat")
    for i in range(args.many):
        name = "extra/f%04d.txt" % i
        plain[name] = rand_bytes(rng, args.many_kib << 10) if args.many_kib else "extra file %d\n" % i
        write(os.path.join(server, name), plain[name])
        extra.append(name)
    res_dir = None
    if args.res_mib:
        res_dir = os.path.join(work, "res-bulk")
        for i in range(args.res_mib):
            write_large(os.path.join(res_dir, "r%04d.dat" % i), rng, 1 << 20)
    z_names = [compress(server, name, data) for name, data in compressed.items()]
    archives = [zip_resources(server, resources, res_dir), zip_plain(server, work, zipped_plain)]

    common = z_names + archives + extra
    run(args.patchctl, "patchinfo", "build", os.path.join(server, "patchinfo.pfo"), "--root", server,
        *record_options("1,0,0,1", ["readme.txt"] + common),
        *record_options("1,0,0,2", common),
        *record_options("1,0,0,3", []))
    write_patchver(server, args.patcher_version, rng, expected)

    # The game at 1,0,0,1 and at 1,0,0,2.
    make_game(args.patchctl, work, out, "game1", "1,0,0,1", base_files, {})
    if not args.no_game2:
        make_game(args.patchctl, work, out, "game2", "1,0,0,2", base_files, plain_of(plain, "readme.txt"))

    # What the game holds at 1,0,0,3.
    final_files = dict(base_files)
    final_files.update(compressed)
    final_files.update(zipped_plain)
    for name, data in plain.items():
        final_files[name] = data
    for name, data in final_files.items():
        if data is None:  # a large file: the served copy is the expected content
            os.makedirs(os.path.dirname(os.path.join(expected, "files", name)), exist_ok=True)
            shutil.copyfile(os.path.join(server, name), os.path.join(expected, "files", name))
        else:
            write(os.path.join(expected, "files", name), data)
    final_pack = dict(base_resources)
    final_pack.update(resources)
    for name, data in final_pack.items():
        write(os.path.join(expected, "pack", pack_name(name)), data)
    for tree, prefix in ((os.path.join(work, "pack-src", "bulk"), "BULK/"), (res_dir, "BULK2/")):
        if tree and os.path.isdir(tree):
            os.makedirs(os.path.join(expected, "pack", prefix), exist_ok=True)
            for name in os.listdir(tree):
                os.link(os.path.join(tree, name), os.path.join(expected, "pack", prefix, pack_name(name)))
    shutil.rmtree(os.path.join(work, "base"))
    shutil.rmtree(os.path.join(work, "plain-zip"))
    return 0


def record_options(version, names, limit=64 * 1024):
    """--record options for patchinfo build, each below the system's limit on one argument
    (128 KiB): a long list goes in several options of the same version, which patchctl merges
    in order."""
    options, chunk, size = [], [], 0
    for name in names:
        if chunk and size + len(name) + 1 > limit:
            options += ["--record", version + "=" + ",".join(chunk)]
            chunk, size = [], 0
        chunk.append(name)
        size += len(name) + 1
    return options + ["--record", version + "=" + ",".join(chunk)]


def plain_of(plain, name):
    return {name: plain[name]}


if __name__ == "__main__":
    sys.exit(main())

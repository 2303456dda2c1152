#!/usr/bin/env python3
"""Runs a command (its output dropped) and prints what it cost, on one line:
  SECONDS PEAK_RSS_KIB WRITE_BYTES PEAK_DISK_KIB EXIT_STATUS
PEAK_RSS_KIB is the largest resident set the process had (its rusage); WRITE_BYTES the bytes it
dirtied for files, through write calls or a writable mapping (the kernel's write_bytes, read from
/proc before the exited process is reaped); PEAK_DISK_KIB the most disk the files below WATCH held
at once, sampled every 20 ms.

usage: usage.py WATCH -- COMMAND [ARG]...
"""
import os
import sys
import time


def disk_kib(folder):
    total = 0
    for top, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(top, name)).st_blocks * 512
            except FileNotFoundError:
                pass  # gone between the listing and the look
    return total >> 10


def write_bytes(pid):
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("write_bytes:"):
                return int(line.split()[1])
    return -1


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit("usage: usage.py WATCH -- COMMAND [ARG]...")
    watch, command = sys.argv[1], sys.argv[3:]
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        quiet = os.open(os.devnull, os.O_WRONLY)
        os.dup2(quiet, 1)
        os.dup2(quiet, 2)
        os.execvp(command[0], command)
    peak_disk = 0
    while True:
        peak_disk = max(peak_disk, disk_kib(watch))
        if os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
            break
        time.sleep(0.02)
    written = write_bytes(pid)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    print(f"{seconds:.2f} {usage.ru_maxrss} {written} {peak_disk} {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main()

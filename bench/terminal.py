#!/usr/bin/env python3
"""Times the range message on a terminal that answers at once: a run of
`quelvan 9` on a pseudo-terminal of its own, from the start to its end,
the terminal answering each question as soon as it shows. A benchmark, not
a test: it prints the medians, and the ratio when given a second build.

    bench/terminal.py [--runs N] [--only-cursor] PROGRAM [OTHER]

--only-cursor plays a terminal that tells the cursor but not its device
attributes. With OTHER, both take turns and the ratio OTHER / PROGRAM is
printed.
"""
import argparse
import fcntl
import os
import select
import statistics
import struct
import subprocess
import tempfile
import termios
import time

CURSOR, ATTRIBUTES = b"\x1b[6n", b"\x1b[c"


def one_run(program: str, env, only_cursor: bool) -> float:
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    def controlling():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    started = time.perf_counter()
    process = subprocess.Popen([program, "9"], stdin=slave, stdout=slave, stderr=slave,
                               env=env, preexec_fn=controlling)
    seen = b""
    while process.poll() is None:
        ready, _, _ = select.select([master], [], [], 0.0005)
        if not ready:
            continue
        try:
            seen += os.read(master, 4096)
        except OSError:
            break
        if CURSOR in seen:
            os.write(master, b"\x1b[3;61R")
        if ATTRIBUTES in seen and not only_cursor:
            os.write(master, b"\x1b[?62;22c")
        seen = seen.replace(CURSOR, b"").replace(ATTRIBUTES, b"")
    process.wait()
    elapsed = time.perf_counter() - started
    os.close(master)
    os.close(slave)
    return elapsed


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--only-cursor", action="store_true")
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as drive:
        env = dict(os.environ, TERM="xterm", QUELVAN_DRIVE_C=drive)
        times = {program: [] for program in options.programs}
        for _ in range(options.runs):
            for program in options.programs:  # in turns: a drift hits all alike
                times[program].append(one_run(program, env, options.only_cursor))
    medians = [statistics.median(times[p]) for p in options.programs]
    for program, median in zip(options.programs, medians):
        print(f"{median * 1e3:9.2f} ms  {program}")
    if len(medians) == 2:
        print(f"ratio {medians[1] / medians[0]:.2f} (second / first)")


if __name__ == "__main__":
    main()

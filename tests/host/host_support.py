"""Shared pieces of the host program's end-to-end tests: where the binary is,
a throw-away drive C per case, and one way to run the program on it.

Every case builds its own drive under a fresh temporary folder and never
touches anything outside it; the binary is named by --quelvan.
"""
import argparse
import errno
import os
import platform
import re
import resource
import struct
import subprocess
import sys
import time
import unittest
from typing import Dict, List, Optional

import scenarios as sc

QUELVAN: Optional[str] = None
RUN_SECONDS = 20  # far beyond any run, short enough that a hang is a failure
NOBODY = sc.NOBODY


Drive = sc.Drive
tail_arguments = sc.tail_arguments


def is_static(path: str) -> bool:
    """An ELF file without a program interpreter (a PT_INTERP header)."""
    with open(path, "rb") as elf:
        header = elf.read(64)
        phoff, = struct.unpack_from("<Q", header, 0x20)
        size, count = struct.unpack_from("<HH", header, 0x36)
        elf.seek(phoff)
        table = elf.read(size * count)
    return all(struct.unpack_from("<I", table, i * size)[0] != 3 for i in range(count))


def assert_bytes(case, actual, expected, what="save file"):
    if actual == expected:
        return
    diff = [i for i in range(min(len(actual), len(expected))) if actual[i] != expected[i]]
    case.fail(f"{what}: {len(actual)} bytes, expected {len(expected)}; "
              f"first differing offsets {diff[:8]}")


def limited(initial, player, limit):
    """The save after a patch under a file-size limit of `limit` bytes, and the
    row whose write comes out short."""
    data = bytearray(initial)
    for row, (_, value) in enumerate(sc.PATCH_ROWS):
        start = sc.row_start(player, row)
        cut = max(0, min(4, limit - start))
        if cut:
            data.extend(b"\0" * max(0, start - len(data)))
            data[start:start + cut] = value.to_bytes(4, "little")[:cut]
        if cut < 4:
            return bytes(data), row
    return bytes(data), None


def file_size_limit(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def run(args: List[str], env: Dict[str, str], stdout=None, preexec_fn=None,
        command: Optional[List[str]] = None) -> subprocess.CompletedProcess:
    """Runs the program with stdin from /dev/null; stdout to a pipe unless
    told otherwise; stderr kept for the sanitizers' messages."""
    return subprocess.run(
        (command or [QUELVAN]) + args, env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE if stdout is None else stdout, stderr=subprocess.PIPE,
        preexec_fn=preexec_fn, timeout=RUN_SECONDS)


def run_to_file(case: unittest.TestCase, drive: Drive, args: List[str], **kwargs):
    """Runs with standard output redirected to a file; (output, status)."""
    out_path = drive.root / "stdout"
    with open(out_path, "wb") as out:
        result = run(args, kwargs.pop("env", None) or drive.env(), stdout=out, **kwargs)
    case.assertEqual(result.stderr, b"", "the program wrote to standard error")
    return out_path.read_bytes(), result.returncode


def full_pipe(case: unittest.TestCase, blocking: bool):
    """A pipe filled with dots up to the last byte it takes: (read end, write
    end, bytes in it). The read end is closed at the case's end; the write
    end is left `blocking` or not, as the program will find it."""
    read_end, write_end = os.pipe()
    case.addCleanup(os.close, read_end)
    os.set_blocking(write_end, False)
    filled = 0
    try:
        while True:
            filled += os.write(write_end, b"." * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, blocking)
    return read_end, write_end, filled


def drain_full_pipe(case: unittest.TestCase, process: subprocess.Popen, read_end: int,
                    filled: int, status: int) -> bytes:
    """Reads a `full_pipe` to its end once `process` has written to it, which
    must then end with `status` and write nothing to standard error; returns
    what came behind the dots, which must all be there."""
    with os.fdopen(os.dup(read_end), "rb") as pipe:
        data = pipe.read()
    case.assertEqual(process.wait(RUN_SECONDS), status)
    case.assertEqual(process.stderr.read(), b"")
    process.stderr.close()
    case.assertEqual(data[:filled], b"." * filled)
    return data[filled:]


def console_pattern(failure: str, step: int, ended: bool) -> "re.Pattern[bytes]":
    """All a failure shows on the terminal, the key prompt included; `ended`:
    the key has been read."""
    return re.compile(b"\r\n" + sc.report_line(failure, step).encode() + b"\r\n"
                      + re.escape(sc.PROMPT_OUTPUT) + (b"\r\n" if ended else b"") + b"\\Z")


def wait_until(condition, seconds: float = RUN_SECONDS) -> bool:
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.005)
    return True


# The system calls a key wait sleeps in, by machine: a read of descriptor 0
# (its number, then 0), or a poll.
KEY_WAIT_CALLS = {"x86_64": {0: 0, 7: None, 271: None}, "aarch64": {63: 0, 73: None}}
POLL_CALLS = {"x86_64": {7, 271}, "aarch64": {73}}


def current_call(case: unittest.TestCase, pid: int, by_machine: dict, what: str):
    """The calls of `by_machine` for this machine (skips the case where none
    are known), and the fields of /proc/PID/syscall while process `pid`
    sleeps in one of them; None otherwise."""
    calls = by_machine.get(platform.machine())
    if calls is None:
        case.skipTest(f"no {what} system calls known for {platform.machine()}")
    try:
        with open(f"/proc/{pid}/syscall") as status:
            fields = status.read().split()
    except OSError:
        return calls, None
    if not fields or not fields[0].isdigit() or int(fields[0]) not in calls:
        return calls, None
    return calls, fields


def sleeps_in_poll(case: unittest.TestCase, pid: int) -> bool:
    """Process `pid` sleeps in a poll, as when it waits to write."""
    return current_call(case, pid, POLL_CALLS, "poll")[1] is not None


def process_state(pid: int) -> str:
    """Process `pid`'s state letter: S sleeping, T stopped, ...; "" when gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""


def sleeps_in_key_read(case: unittest.TestCase, pid: int) -> bool:
    """Process `pid` sleeps in the read of a key."""
    calls, fields = current_call(case, pid, KEY_WAIT_CALLS, "key-wait")
    if fields is None:
        return False
    first = calls[int(fields[0])]
    return first is None or int(fields[1], 16) == first


# seccomp: what an ioctl's number and arguments look like to a filter, by machine.
SECCOMP_ARCHES = {"x86_64": (0xC000003E, 16), "aarch64": (0xC00000B7, 29)}
TIOCSTI = 0x5412
FIONREAD = 0x541B


def tiocsti_refuser(case: unittest.TestCase):
    """A function that, run in the child before exec, makes the kernel refuse
    every TIOCSTI with EIO, as it does when set to refuse it
    (dev.tty.legacy_tiocsti=0)."""
    return ioctl_refuser(case, TIOCSTI)


# Classic BPF for seccomp: load a word, jump on equal or on a bit set, mask, give.
LOAD, JUMP_IF_EQUAL, JUMP_IF_SET, AND, GIVE = 0x20, 0x15, 0x45, 0x54, 0x06
ALLOW, REFUSE = 0x7FFF0000, 0x00050000  # SECCOMP_RET_ALLOW, SECCOMP_RET_ERRNO | errno
OPENAT_NUMBERS = {"x86_64": 257, "aarch64": 56}


def seccomp_arch(case: unittest.TestCase):
    """(audit architecture, ioctl's number) of this machine; skips where unknown."""
    arch = SECCOMP_ARCHES.get(platform.machine())
    if arch is None:
        case.skipTest(f"no seccomp numbers known for {platform.machine()}")
    return arch


def ioctl_refuser(case: unittest.TestCase, request: int):
    """A function that, run in the child before exec, makes the kernel refuse
    every ioctl `request` with EIO."""
    audit_arch, ioctl_number = seccomp_arch(case)
    return seccomp_filter(case, [
        (LOAD, 0, 0, 4),                    # the architecture
        (JUMP_IF_EQUAL, 0, 5, audit_arch),
        (LOAD, 0, 0, 0),                    # the call's number
        (JUMP_IF_EQUAL, 0, 3, ioctl_number),
        (LOAD, 0, 0, 24),                   # the request: low half of the second argument
        (JUMP_IF_EQUAL, 0, 1, request),
        (GIVE, 0, 0, REFUSE | errno.EIO),
        (GIVE, 0, 0, ALLOW),
    ])


def create_refuser(case: unittest.TestCase):
    """A function that, run in the child before exec, makes every open for
    reading and writing find nothing (ENOENT) and every create be denied
    (EACCES), as when the save file vanishes after the probe into a folder
    where no file may be made."""
    audit_arch, _ = seccomp_arch(case)
    openat = OPENAT_NUMBERS[platform.machine()]
    return seccomp_filter(case, [
        (LOAD, 0, 0, 4),
        (JUMP_IF_EQUAL, 0, 8, audit_arch),
        (LOAD, 0, 0, 0),
        (JUMP_IF_EQUAL, 0, 6, openat),
        (LOAD, 0, 0, 32),                   # the flags: low half of the third argument
        (JUMP_IF_SET, 2, 0, os.O_CREAT),
        (AND, 0, 0, os.O_ACCMODE),
        (JUMP_IF_EQUAL, 1, 2, os.O_RDWR),
        (GIVE, 0, 0, REFUSE | errno.EACCES),
        (GIVE, 0, 0, REFUSE | errno.ENOENT),
        (GIVE, 0, 0, ALLOW),
    ])


def seccomp_filter(case: unittest.TestCase, program):
    """A function that, run in the child before exec, puts the filter
    `program` in place."""
    import ctypes
    filters = b"".join(struct.pack("HBBI", *step) for step in program)
    buffer = ctypes.create_string_buffer(filters, len(filters))
    fprog = struct.pack("HxxxxxxP", len(program), ctypes.addressof(buffer))
    fprog_buffer = ctypes.create_string_buffer(fprog, len(fprog))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_ulong,
                           ctypes.c_ulong]

    kept = (buffer, fprog_buffer)  # the filter lives as long as the function

    def refuse() -> None:
        if libc.prctl(38, 1, None, 0, 0) != 0:  # PR_SET_NO_NEW_PRIVS
            raise OSError(ctypes.get_errno(), "PR_SET_NO_NEW_PRIVS")
        if libc.prctl(22, 2, ctypes.addressof(kept[1]), 0, 0) != 0:  # PR_SET_SECCOMP, a filter
            raise OSError(ctypes.get_errno(), "PR_SET_SECCOMP")

    if not runs([sys.executable, "-c", ""], preexec_fn=refuse):
        case.skipTest("this machine lets no process filter its own system calls")
    return refuse


def runs(command: List[str], **popen) -> bool:
    """`command` starts and succeeds with these Popen settings."""
    try:
        return subprocess.run(command, timeout=RUN_SECONDS, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              **popen).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def other_user(case: unittest.TestCase) -> Optional[int]:
    """The user to run the program as where root's privileges would hide a
    fault; None when the tests do not run as root."""
    if os.geteuid() != 0:
        return None
    if not runs(["test", "-x", QUELVAN], user=NOBODY, group=NOBODY, extra_groups=[]):
        case.skipTest(f"user {NOBODY} cannot run the program")
    return NOBODY


def main() -> None:
    global QUELVAN
    parser = argparse.ArgumentParser()
    parser.add_argument("--quelvan", required=True, help="the host binary under test")
    options, rest = parser.parse_known_args()
    QUELVAN = os.path.abspath(options.quelvan)
    if not os.access(QUELVAN, os.X_OK):
        sys.exit(f"not an executable: {QUELVAN}")
    unittest.main(argv=[sys.argv[0]] + rest)

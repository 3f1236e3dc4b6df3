"""Shared pieces of the host program's end-to-end tests: where the binary is,
a throw-away drive C per case, and one way to run the program on it.

Every case builds its own drive under a fresh temporary folder and never
touches anything outside it; the binary is named by --quelvan.
"""
import argparse
import errno
import fcntl
import os
import platform
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest
from typing import Dict, List, Optional

import scenarios as sc

QUELVAN: Optional[str] = None
RUN_SECONDS = 20  # far beyond any run, short enough that a hang is a failure
XOFF, XON = b"\x13", b"\x11"
CURSOR_QUESTION = b"\x1b[6n"  # the cursor position report a terminal is asked for
ATTRIBUTES_QUESTION = b"\x1b[c"  # primary device attributes, which every terminal answers
QUESTIONS = CURSOR_QUESTION + ATTRIBUTES_QUESTION
ATTRIBUTES_ANSWER = b"\x1b[?62;22c"
ANSWER_WAIT = 2.0  # the program's wait for a terminal that answers nothing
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


# Runs the program as a shell runs a foreground job: in a process group of its
# own that owns the terminal, below a parent in the same session, so that stop
# signals stop it. Tells the program's process id on descriptor TELL.
JOB_RUNNER = """
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.close(TELL)
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
os.write(TELL, b"%d" % pid)
os.close(TELL)
_, status = os.waitpid(pid, 0)
if os.WIFSIGNALED(status):
    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
    os.kill(os.getpid(), os.WTERMSIG(status))
sys.exit(os.WEXITSTATUS(status))
"""


class Answers:
    """How the terminal answers the questions: `cursor` and `attributes` are
    its replies (None: that question is not answered), sent `delay` seconds
    after the question shows, as over a slow link; `keys` are typed
    `keys_after` seconds after the question and before the replies."""

    def __init__(self, cursor: Optional[bytes], attributes: Optional[bytes] = ATTRIBUTES_ANSWER,
                 delay: float = 0.0, keys: bytes = b"", keys_after: float = 0.0):
        self.cursor, self.attributes, self.delay, self.keys = cursor, attributes, delay, keys
        self.keys_after = keys_after
        self.asked: Optional[float] = None

    def play(self, term: "Terminal") -> None:
        if not wait_until(lambda: CURSOR_QUESTION in term.screen() or not term.alive()):
            return
        if CURSOR_QUESTION not in term.screen():
            return
        asked = self.asked = time.monotonic()
        if self.keys:
            time.sleep(self.keys_after)
            term.send(self.keys)
        time.sleep(max(0.0, asked + self.delay - time.monotonic()))
        if self.cursor:
            term.send(self.cursor)
        # A terminal answers only what it was asked; the second question
        # comes with the first.
        if self.attributes and ATTRIBUTES_QUESTION in term.screen():
            term.send(self.attributes)


class EveryQuestion:
    """A terminal that answers each question as it shows, at once, with
    `cursor` and the attributes: for runs that share it."""

    def __init__(self, cursor: bytes):
        self.cursor = cursor

    def play(self, term: "Terminal") -> None:
        answered = 0
        while term.alive():
            asked = term.screen().count(CURSOR_QUESTION)
            for _ in range(asked - answered):
                term.send(self.cursor + ATTRIBUTES_ANSWER)
            answered = asked
            time.sleep(0.001)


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


class Terminal:
    """The program run on a pseudo-terminal that is its controlling terminal.

    Output post-processing is off, so the master reads exactly the bytes the
    program wrote; input keeps the usual line mode, echo and signal keys, so
    that a program that forgot to change or restore them shows it.
    `nonblocking` leaves O_NONBLOCK on the terminal, as a careless program
    before it might; `paused` stops its output with XOFF before the start;
    `columns` sets its width; `ignored` are signals the caller ignores;
    `wrapper` goes in front of the program (strace, say); `job` runs it as a
    shell's foreground job; `command` runs in place of the program. `answers`
    plays the terminal's side of the cursor question (None: it answers
    nothing); `term` is the TERM it is run with. `controlling` False leaves
    the terminal not the program's controlling one; `user` runs it as that
    user; `before_exec` runs in the child last, just before the program.
    """

    def __init__(self, case: unittest.TestCase, drive: Drive, args: List[str],
                 stdin_tty: bool = True, stdout_tty: bool = True, typed_ahead: bytes = b"",
                 nonblocking: bool = False, job: bool = False, paused: bool = False,
                 columns: int = 80, ignored=(), wrapper: Optional[List[str]] = None,
                 answers: Optional[Answers] = None, term: str = "xterm",
                 controlling: bool = True, user: Optional[int] = None, before_exec=None,
                 command: Optional[List[str]] = None, env: Optional[Dict[str, str]] = None):
        self.case = case
        self.drive = drive
        self.master, self.slave = os.openpty()
        case.addCleanup(os.close, self.master)
        case.addCleanup(os.close, self.slave)
        mode = termios.tcgetattr(self.slave)
        mode[1] &= ~termios.OPOST
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.mode_before = termios.tcgetattr(self.slave)
        if nonblocking:
            os.set_blocking(self.slave, False)
        self.flags_before = fcntl.fcntl(self.slave, fcntl.F_GETFL)
        self.output = bytearray()
        self.lock = threading.Lock()
        if typed_ahead:
            os.write(self.master, typed_ahead)
            if not wait_until(lambda: self.read_some(), 5):  # the echo of the type-ahead
                case.fail("no echo of the type-ahead")
            while self.read_some():  # a long one comes in parts
                pass
            self.output.clear()
        if paused:
            self.send(XOFF)
        self.file_output = drive.root / "stdout"
        self.stderr = drive.root / "stderr"
        tty_fd = 0 if stdin_tty else 1

        def start():
            signal.signal(signal.SIGINT, signal.SIG_DFL)  # whatever the test runner ignores
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.setsid()
            if controlling:
                fcntl.ioctl(tty_fd, termios.TIOCSCTTY, 0)
            if before_exec:
                before_exec()

        self.started = time.monotonic()  # no later than the program's own start
        self.key_wait_began: Optional[float] = None
        command = (wrapper or []) + (command or [QUELVAN] + args)
        pass_fds = ()
        if job:
            told, tell = os.pipe()
            os.set_inheritable(tell, True)
            pass_fds = (tell,)
            command = [sys.executable, "-c", JOB_RUNNER.replace("TELL", str(tell))] + command
        with open(self.file_output, "wb") as out, open(self.stderr, "wb") as err:
            as_user = {} if user is None else {"user": user, "group": user, "extra_groups": []}
            self.process = subprocess.Popen(
                command, env=env or drive.env(TERM=term), cwd=drive.root,
                stdin=self.slave if stdin_tty else subprocess.DEVNULL,
                stdout=self.slave if stdout_tty else out, stderr=err, preexec_fn=start,
                pass_fds=pass_fds, **as_user)
        self.pid = self.process.pid
        if job:
            os.close(tell)
            with os.fdopen(told, "rb") as pipe:
                self.pid = int(pipe.read())
        # Started after the fork, so that no thread of ours is caught in it.
        self.reading = True
        self.reader = threading.Thread(target=self.read_all, daemon=True)
        self.reader.start()
        self.answerer: Optional[threading.Thread] = None
        if answers:
            self.answerer = threading.Thread(target=answers.play, args=(self,), daemon=True)
            self.answerer.start()
        case.addCleanup(self.stop)

    def read_some(self) -> bool:
        ready, _, _ = select.select([self.master], [], [], 0.05)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:
            return False
        with self.lock:
            self.output += data
        return bool(data)

    def read_all(self) -> None:
        while self.reading:
            self.read_some()

    def screen(self) -> bytes:
        with self.lock:
            return bytes(self.output)

    def wait_for_output(self, text: bytes, seconds: float = RUN_SECONDS) -> bool:
        return wait_until(lambda: text in self.screen(), seconds)

    def line_mode(self) -> bool:
        return bool(termios.tcgetattr(self.slave)[3] & termios.ICANON)

    def in_key_wait(self) -> bool:
        """The program sleeps in the read of a key."""
        return sleeps_in_key_read(self.case, self.pid)

    def wait_for_key_read(self) -> bool:
        """True once the program waits for a key, with the terminal raw."""
        if not wait_until(lambda: self.in_key_wait() or not self.alive()):
            return False
        self.key_wait_began = time.monotonic()
        time.sleep(0.05)
        return self.alive() and self.in_key_wait() and not self.line_mode()

    def state(self) -> str:
        """The program's process state letter: S sleeping, T stopped, ..."""
        return process_state(self.pid)

    def alive(self) -> bool:
        return self.process.poll() is None

    def signal(self, number: int) -> None:
        os.kill(self.pid, number)

    def send(self, keys: bytes) -> None:
        os.write(self.master, keys)

    def finish(self, seconds: float = RUN_SECONDS) -> Optional[int]:
        """Exit status (negative: the signal) or None if it did not end."""
        try:
            status = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None
        if self.answerer:  # a late answer comes after the end, and must show if it shows
            self.answerer.join()
        self.stop_reading()
        while self.read_some():  # what the program wrote before it ended
            pass
        self.case.assertEqual(self.stderr.read_bytes(), b"", "the program wrote to standard error")
        return status

    def mode(self):
        return termios.tcgetattr(self.slave)

    def flags(self) -> int:
        return fcntl.fcntl(self.slave, fcntl.F_GETFL)

    def next_program_reads(self) -> bytes:
        """All that is left in the terminal's input, in order, as the next
        program would read it; the terminal's mode stays as it was."""
        mode = self.mode()
        raw = termios.tcgetattr(self.slave)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        blocking = os.get_blocking(self.slave)
        os.set_blocking(self.slave, True)
        left = b""
        try:
            while True:
                data = os.read(self.slave, 4096)
                if not data:
                    break
                left += data
        finally:
            os.set_blocking(self.slave, blocking)
            termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        return left

    def stop_reading(self) -> None:
        self.reading = False
        self.reader.join()

    def stop(self) -> None:
        if self.alive():
            if self.pid != self.process.pid:
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.process.kill()
            self.process.wait()
        self.stop_reading()


def main() -> None:
    global QUELVAN
    parser = argparse.ArgumentParser()
    parser.add_argument("--quelvan", required=True, help="the host binary under test")
    options, rest = parser.parse_known_args()
    QUELVAN = os.path.abspath(options.quelvan)
    if not os.access(QUELVAN, os.X_OK):
        sys.exit(f"not an executable: {QUELVAN}")
    unittest.main(argv=[sys.argv[0]] + rest)

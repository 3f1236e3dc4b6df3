"""Host-only cases about the save file and the folders around it: what exactly
is written, how host refusals (permissions, full or read-only file systems,
file-size limits, odd files at the save path) are reported, and how drive C
and its names are found.

A failure must leave every byte before it written and nothing else changed;
the report goes to standard output only, never into the save file.
"""
import itertools
import os
import platform
import re
import resource
import shutil
import subprocess
import threading
import time
import unittest

import host_support as hs
import scenarios as sc

RANDOM = sc.random_save(seed=7, size=1500)  # longer than a save: the tail must stay as it was


def no_handle_left():
    resource.setrlimit(resource.RLIMIT_NOFILE, (3, 3))  # the standard three only


def no_handle_left_input_closed():
    os.close(0)
    no_handle_left()


def strace_command(case, *options):
    """strace with `options` in front of the program, its own output dropped;
    skips the case when strace is missing."""
    strace = shutil.which("strace")
    if not strace:
        case.skipTest("strace is missing (scripts/test-deps.sh installs it)")
    return [strace, "-f", "-qq", "-o", "/dev/null", *options, hs.QUELVAN]


def traced(case, drive, args, call, inject=None):
    """Runs the program under strace, tracing `call` and with `inject` (an
    inject= value) if given; (output, status, the traced lines in order)."""
    options = ["-e", f"trace={call}"] + (["-e", f"inject={inject}"] if inject else [])
    command = strace_command(case, *options)
    log = drive.root / "trace"
    command[command.index("-o") + 1] = str(log)
    output, status = hs.run_to_file(case, drive, args, command=command)
    return output, status, [line for line in log.read_text().splitlines() if f"{call}(" in line]


OPENAT = {"x86_64": 257, "aarch64": 56}.get(platform.machine())


def traced_program(tracer):
    """The process id of the program under `tracer`, once it runs the program:
    strace starts helper children of its own too."""
    try:
        with open(f"/proc/{tracer}/task/{tracer}/children") as children:
            pids = children.read().split()
    except OSError:
        return None
    for pid in pids:
        try:
            if os.path.samefile(f"/proc/{pid}/exe", hs.QUELVAN):
                return int(pid)
        except OSError:
            pass
    return None


def opening(pid, suffix: bytes):
    """Process `pid` is at the entry of an openat for reading and writing
    of a path that ends in `suffix`."""
    try:
        with open(f"/proc/{pid}/syscall") as status:
            fields = status.read().split()
        if len(fields) < 4 or fields[0] != str(OPENAT) or int(fields[3], 16) & 3 != os.O_RDWR:
            return False
        with open(f"/proc/{pid}/mem", "rb") as memory:
            memory.seek(int(fields[2], 16))
            path = memory.read(4096).split(b"\0", 1)[0]
    except (OSError, ValueError):
        return False
    return path.endswith(suffix)


def at_openat(pid):
    """The number and first arguments of the openat `pid` is at the entry of, or None."""
    try:
        with open(f"/proc/{pid}/syscall") as status:
            fields = status.read().split()
    except OSError:
        return None
    return fields[:4] if fields and fields[0] == str(OPENAT) else None


def run_holding_update_open(case, drive, args, suffix: bytes, act):
    """Runs the program with every openat held a moment at its entry; once it
    is at the open for update of a path ending in `suffix`, `act(pid,
    running)` runs, `running()` telling whether to wait on. Returns (output,
    status); skips the case when that open was never seen."""
    if OPENAT is None:
        case.skipTest(f"no openat number known for {platform.machine()}")
    command = strace_command(case, "-e", "trace=openat", "-e", "inject=openat:delay_enter=100000")
    tracer = subprocess.Popen(command + args, env=drive.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    case.addCleanup(tracer.kill)
    acted = threading.Event()

    def watch():
        pid = None
        end = time.monotonic() + hs.RUN_SECONDS
        while tracer.poll() is None and time.monotonic() < end:
            pid = pid or traced_program(tracer.pid)
            if pid and opening(pid, suffix):
                act(pid, lambda: tracer.poll() is None and time.monotonic() < end)
                acted.set()
                return
            time.sleep(0.001)

    watcher = threading.Thread(target=watch)
    watcher.start()
    output, errors = tracer.communicate(timeout=hs.RUN_SECONDS)
    watcher.join()
    if not acted.is_set():
        case.skipTest("the open for update was never seen at its entry")
    case.assertEqual(errors, b"")
    return output, tracer.returncode


class Patching(unittest.TestCase):
    def test_only_the_nineteen_fields_change(self):
        for player in range(4):
            with self.subTest(player=player):
                drive = hs.Drive(self)
                drive.put_save(RANDOM)
                output, status = hs.run_to_file(self, drive, [str(player)])
                self.assertEqual((output, status), (b"", 0))
                self.assertEqual(sc.patch_problems(RANDOM, drive.save_path.read_bytes(), player), [])

    def test_second_run_changes_nothing(self):
        for player in range(4):
            with self.subTest(player=player):
                drive = hs.Drive(self)
                drive.put_save(RANDOM)
                hs.run_to_file(self, drive, [str(player)])
                once = drive.save_path.read_bytes()
                output, status = hs.run_to_file(self, drive, [str(player)])
                self.assertEqual((output, status), (b"", 0))
                hs.assert_bytes(self, drive.save_path.read_bytes(), once)

    def test_tail_is_cut_at_126_characters(self):
        # The tail is built as DOS builds it: a blank before each argument,
        # cut after 126 characters. What follows the cut would give another
        # number, or none.
        cases = [
            (["A" * 124 + "1999"], 1),
            (["x" * 124, "3"], 0),         # both joining blanks count
            (["x" * 123, "3", "99"], 3),
            ([" " * 124 + "3" + "999"], 3),  # blanks count before they are dropped
        ]
        for args, player in cases:
            with self.subTest(tail_length=len(" " + " ".join(args)), player=player):
                self.assertGreater(len(" " + " ".join(args)), 126)
                drive = hs.Drive(self)
                drive.put_save(RANDOM)
                output, status = hs.run_to_file(self, drive, args)
                self.assertEqual((output, status), (b"", 0))
                hs.assert_bytes(self, drive.save_path.read_bytes(), sc.patched(RANDOM, player))

    def test_system_calls_of_a_patch(self):
        # Counted from the end of the C library's start-up, which the floor of
        # the benchmark makes alike, up to the exit; with standard input and
        # output on /dev/null, as the benchmark runs it. No heap either.
        if not hs.is_static(hs.QUELVAN):
            self.skipTest("counted for the static build only: a shared one adds its loader")
        drive = hs.Drive(self)
        drive.put_save(RANDOM)
        log = drive.root / "strace"
        command = strace_command(self)
        command[command.index("-o") + 1] = str(log)
        result = subprocess.run(command + ["2"], env=drive.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                timeout=hs.RUN_SECONDS)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        hs.assert_bytes(self, drive.save_path.read_bytes(), sc.patched(RANDOM, 2))
        names = [re.match(r"(?:\d+ +)?(\w+)\(", line).group(1)
                 for line in log.read_text().splitlines() if re.match(r"(?:\d+ +)?\w+\(", line)]
        self.assertEqual(names[0], "execve")
        start_up = {"brk", "arch_prctl", "set_tid_address", "set_robust_list", "rseq",
                    "prlimit64", "readlink", "getrandom", "mprotect"}
        first_own = next(i for i in range(1, len(names)) if names[i] not in start_up)
        own = names[first_own:]
        self.assertEqual(own[-1], "exit_group")
        self.assertLessEqual(len(own) - 1, 30, own)
        self.assertEqual([n for n in own if n in ("brk", "mmap", "munmap")], [], "heap in use")

    def test_names_are_found_in_any_letter_case(self):
        save = sc.SAVE_DIR + "/" + sc.SAVE_NAME
        other = sc.random_save(seed=8)
        cases = [  # (files on drive C, the one to be patched)
            ({"doomdata/doomsav0.dsg": RANDOM}, "doomdata/doomsav0.dsg"),
            ({"DoomData/DoomSav0.Dsg": RANDOM}, "DoomData/DoomSav0.Dsg"),
            ({save: RANDOM, "DOOMDATA/doomsav0.dsg": other}, save),
            ({save: RANDOM, "doomdata/DOOMSAV0.DSG": other}, save),
            # No exact name: the first in byte order of those that differ in
            # case only, whichever the folder lists first; each made in both orders.
            ({"DoomData/DOOMSAV0.DSG": RANDOM, "doomdata/DOOMSAV0.DSG": other}, "DoomData/DOOMSAV0.DSG"),
            ({"doomdata/DOOMSAV0.DSG": other, "DoomData/DOOMSAV0.DSG": RANDOM}, "DoomData/DOOMSAV0.DSG"),
            ({"DOOMDATA/DoomSav0.Dsg": RANDOM, "DOOMDATA/doomsav0.dsg": other}, "DOOMDATA/DoomSav0.Dsg"),
            ({"DOOMDATA/doomsav0.dsg": other, "DOOMDATA/DoomSav0.Dsg": RANDOM}, "DOOMDATA/DoomSav0.Dsg"),
        ]
        for files, target in cases:
            with self.subTest(files=sorted(files)):
                drive = hs.Drive(self)
                for name, data in files.items():
                    folder, file_name = name.split("/")
                    drive.put_save(data, folder, file_name)
                before = drive.entries()
                output, status = hs.run_to_file(self, drive, ["1"])
                self.assertEqual((output, status), (b"", 0))
                self.assertEqual(drive.entries(), before, "a file or folder was created")
                for name, data in files.items():
                    expected = sc.patched(data, 1) if name == target else data
                    hs.assert_bytes(self, (drive.path / name).read_bytes(), expected, name)

    def test_drive_c_from_the_environment_else_home(self):
        # (QUELVAN_DRIVE_C: "drive" for the test's drive, None for unset; the folder patched)
        for setting, patched_one in (("drive", "drive"), (None, "home"), ("", "home")):
            with self.subTest(QUELVAN_DRIVE_C=setting):
                drive = hs.Drive(self)
                home = drive.root / "home"
                home_drive = home / ".dosemu" / "drive_c" / sc.SAVE_DIR
                home_drive.mkdir(parents=True)
                (home_drive / sc.SAVE_NAME).write_bytes(RANDOM)
                drive.put_save(RANDOM)
                env = drive.env(HOME=str(home))
                if setting is None:
                    del env["QUELVAN_DRIVE_C"]
                elif setting == "":
                    env["QUELVAN_DRIVE_C"] = ""
                output, status = hs.run_to_file(self, drive, ["2"], env=env)
                self.assertEqual((output, status), (b"", 0))
                expected = {"drive": RANDOM, "home": RANDOM}
                expected[patched_one] = sc.patched(RANDOM, 2)
                hs.assert_bytes(self, drive.save_path.read_bytes(), expected["drive"],
                             "QUELVAN_DRIVE_C")
                hs.assert_bytes(self, (home_drive / sc.SAVE_NAME).read_bytes(), expected["home"],
                             "HOME")


class Refusals(unittest.TestCase):
    def test_odd_things_on_the_save_path(self):
        def folder_as_file(drive):
            (drive.path / sc.SAVE_DIR).write_bytes(b"")

        def lower_case_folder_only(drive):
            (drive.path / "doomdata").mkdir()

        def folder_at_save_path(drive):
            drive.save_path.mkdir(parents=True)

        def fifo_at_save_path(drive):
            (drive.path / sc.SAVE_DIR).mkdir()
            os.mkfifo(drive.save_path)

        cases = [
            (folder_as_file, "Path not found", sc.STEP_PROBE),
            (lower_case_folder_only, "File not found", sc.STEP_PROBE),
            (folder_at_save_path, "Path/File access error", sc.STEP_PROBE),
            (fifo_at_save_path, "Bad record number", sc.step_row(0)),  # no seeking in a FIFO
        ]
        for lay_out, failure, step in cases:
            with self.subTest(lay_out.__name__):
                drive = hs.Drive(self)
                lay_out(drive)
                before = [(p, os.lstat(drive.path / p).st_mode) for p in drive.entries()]
                output, status = hs.run_to_file(self, drive, ["1"])  # a hang times out
                self.assertRegex(output, sc.report_pattern(failure, step))
                self.assertEqual(status, 255)
                after = [(p, os.lstat(drive.path / p).st_mode) for p in drive.entries()]
                self.assertEqual(after, before, "drive C changed")

    def test_no_handle_left_whatever_the_letter_case(self):
        # The lookup of another letter case needs a handle of its own; when
        # none is left, that is the failure, not a missing name. With standard
        # input closed, the one free descriptor is 0, which the limit keeps
        # from moving above the standard three.
        if not hs.is_static(hs.QUELVAN):
            self.skipTest("a shared build's loader needs a handle of its own")
        paths = ((sc.SAVE_DIR, sc.SAVE_NAME), ("doomdata", sc.SAVE_NAME),
                 (sc.SAVE_DIR, "doomsav0.dsg"), ("doomdata", "doomsav0.dsg"))
        for (folder, name), limit in itertools.product(
                paths, (no_handle_left, no_handle_left_input_closed)):
            with self.subTest(path=f"{folder}/{name}", limit=limit.__name__):
                drive = hs.Drive(self)
                drive.put_save(RANDOM, folder, name)
                output, status = hs.run_to_file(self, drive, ["1"], preexec_fn=limit)
                self.assertRegex(output, sc.report_pattern("Too many files", sc.STEP_PROBE))
                self.assertEqual(status, 255)
                hs.assert_bytes(self, (drive.path / folder / name).read_bytes(), RANDOM)

    def test_folder_gone_before_the_update_open(self):
        # The folder goes, with the save file, while the open for update is
        # held at its entry, after the lookup found them: DOS would find no
        # path, and nothing may be created.
        drive = hs.Drive(self)
        folder = drive.path / "doomdata"
        drive.put_save(RANDOM, "doomdata", "doomsav0.dsg")

        def remove(pid, running):
            (folder / "doomsav0.dsg").unlink()
            folder.rmdir()

        output, status = run_holding_update_open(self, drive, ["1"], b"doomsav0.dsg", remove)
        self.assertRegex(output, sc.report_pattern("Path not found", sc.STEP_UPDATE_OPEN))
        self.assertEqual(status, 255)
        self.assertEqual(drive.entries(), [], "something was created")

    def test_create_meets_the_file_that_is_there(self):
        # The open for update is told "not found" while the file is there, as
        # when the file comes back before the create: the create must open it
        # whole, not cut it. That open tries the exact path, then the names
        # looked up in the folder; each try is refused in turn until the
        # program tries the exact path once more, which is the create's.
        exact_path = f'"{sc.SAVE_DIR}/{sc.SAVE_NAME}"'
        drive = hs.Drive(self)
        refused = []  # numbers among the run's openat calls, evenly spaced for strace
        for _ in range(8):
            inject = None
            if refused:
                step = refused[1] - refused[0] if len(refused) > 1 else 1
                if any(later - earlier != step for earlier, later in zip(refused, refused[1:])):
                    self.fail(f"the tries of the open for update, {refused}, are not evenly "
                              "spaced: one strace rule cannot refuse them all")
                inject = f"openat:error=ENOENT:when={refused[0]}..{refused[-1]}+{step}"
            drive.put_save(RANDOM)
            output, status, opens = traced(self, drive, ["2"], "openat", inject)
            tries = [(number, line) for number, line in enumerate(opens, 1)
                     if sc.SAVE_NAME in line and "O_RDWR" in line]
            first_exact = next(number for number, line in tries if exact_path in line)
            number, line = next((number, line) for number, line in tries
                                if "INJECTED" not in line)
            if number != first_exact and exact_path in line:
                break
            refused.append(number)
        else:
            self.fail(f"no create after the refused opens {refused}")
        self.assertTrue(refused, "the create ran with no open refused")
        self.assertEqual((output, status), (b"", 0))
        hs.assert_bytes(self, drive.save_path.read_bytes(), sc.patched(RANDOM, 2))

    def test_refused_final_close(self):
        # The shared row, the host refusing the run's last close, the save
        # file's, as a bad handle.
        row = sc.REFUSED_CLOSE
        drive = hs.Drive(self)
        drive.put_save(row.initial_save())
        _, _, closes = traced(self, drive, hs.tail_arguments(row.tail), "close")
        drive.put_save(row.initial_save())
        output, status, _ = traced(self, drive, hs.tail_arguments(row.tail), "close",
                                   f"close:error=EBADF:when={len(closes)}")
        self.assertEqual(row.problems(status, output, drive.save_path.read_bytes()), [])

    def test_descriptor_beyond_a_handle(self):
        # The save file's descriptor does not fit a 16-bit handle; cut to 16
        # bits it would name standard input or error, and the probe's close
        # would close that. Either the parent left every descriptor below
        # `first_free` open (which needs the right to raise the limit), or
        # the host is made to answer the probe's open with a number that big.
        def crowded(first_free):
            def apply():
                try:
                    resource.setrlimit(resource.RLIMIT_NOFILE, (first_free + 64, first_free + 64))
                except (ValueError, OSError):
                    os._exit(77)
                null = os.open("/dev/null", os.O_RDWR)
                for fd in range(null + 1, first_free):
                    os.dup2(null, fd, inheritable=True)
            return apply

        cases = [("crowded", 65535), ("crowded", 65537), ("answered", 65536), ("answered", 65538)]
        for how, number in cases:
            with self.subTest(how=how, number=number):
                drive = hs.Drive(self)
                drive.put_save(RANDOM)
                if how == "answered":
                    if not hs.is_static(hs.QUELVAN):
                        self.skipTest("a shared build's loader opens files of its own first")
                    # The first openat opens drive C, the second is the probe's.
                    command = strace_command(self, "-e", "trace=openat",
                                             "-e", f"inject=openat:retval={number}:when=2")
                    preexec_fn = None
                else:
                    command, preexec_fn = [hs.QUELVAN], crowded(number)
                out_path = drive.root / "stdout"
                with open(out_path, "wb") as out:
                    result = subprocess.run(command + ["1"], env=drive.env(),
                                            stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.PIPE, close_fds=False,
                                            preexec_fn=preexec_fn, timeout=hs.RUN_SECONDS)
                if result.returncode == 77:
                    self.skipTest("the descriptor limit cannot be raised here")
                self.assertEqual(result.stderr, b"")
                self.assertRegex(out_path.read_bytes(),
                                 sc.report_pattern("Too many files", sc.STEP_PROBE))
                self.assertEqual(result.returncode, 255)
                hs.assert_bytes(self, drive.save_path.read_bytes(), RANDOM)

    def test_create_finds_the_name_in_any_letter_case(self):
        # The save file, in mixed case, is gone at the open for update and
        # back by the next open: the create step must find it under its own
        # name and patch it, not make a second file in upper case.
        drive = hs.Drive(self)
        drive.put_save(RANDOM, sc.SAVE_DIR, "DoomSav0.dsg")
        real = drive.path / sc.SAVE_DIR / "DoomSav0.dsg"
        aside = drive.root / "aside"

        def away_until_the_next_open(pid, running):
            held = at_openat(pid)
            real.rename(aside)
            while running() and at_openat(pid) in (None, held):
                time.sleep(0.001)
            aside.rename(real)

        output, status = run_holding_update_open(self, drive, ["1"], b"DoomSav0.dsg",
                                                 away_until_the_next_open)
        self.assertEqual((output, status), (b"", 0))
        self.assertEqual(drive.entries(), [sc.SAVE_DIR, f"{sc.SAVE_DIR}/DoomSav0.dsg"],
                         "a second file was created")
        hs.assert_bytes(self, real.read_bytes(), sc.patched(RANDOM, 1))

    def test_refused_fcntl_changes_nothing(self):
        # Whichever fcntl of the run the host refuses, the save file is
        # patched as without the refusal: no flag it never had, such as
        # O_APPEND or O_DIRECT, may come from a refused F_GETFL.
        for nth in range(1, 9):
            with self.subTest(refused_fcntl=nth):
                drive = hs.Drive(self)
                drive.put_save(RANDOM)
                command = strace_command(self, "-e", "trace=fcntl",
                                         "-e", f"inject=fcntl:error=EIO:when={nth}")
                output, status = hs.run_to_file(self, drive, ["1"], command=command)
                self.assertEqual((output, status), (b"", 0))
                hs.assert_bytes(self, drive.save_path.read_bytes(), sc.patched(RANDOM, 1))

    def test_file_the_user_may_not_write(self):
        command = None
        scratch = sc.scratch_for_nobody(self)  # where the unprivileged user reaches drive and binary
        drive = hs.Drive(self, scratch)
        drive.put_save(RANDOM)
        if scratch:
            os.chmod(drive.root, 0o755)
            binary = drive.root / "quelvan"
            shutil.copy(hs.QUELVAN, binary)
            command = sc.as_nobody([str(binary)])
        os.chmod(drive.save_path, 0o444)
        output, status = hs.run_to_file(self, drive, ["3"], command=command)
        self.assertRegex(output, sc.report_pattern("Path/File access error", sc.step_row(0)))
        self.assertEqual(status, 255)
        hs.assert_bytes(self, drive.save_path.read_bytes(), RANDOM)


class FullDisk(unittest.TestCase):
    def check_limited(self, drive, initial, player, limit, result):
        expected, row = hs.limited(initial, player, limit)
        self.assertIsNotNone(row, "the limit must cut the patch")
        self.assertRegex(result.stdout, sc.report_pattern("Disk full", sc.step_row(row)))
        self.assertEqual(result.returncode, 255)
        self.assertEqual(result.stderr, b"")
        hs.assert_bytes(self, drive.save_path.read_bytes(), expected)

    def test_file_size_limit_is_a_full_disk(self):
        # Player 3's record runs from 950 to 1113: limits cut between rows,
        # inside one row and before the first.
        cases = [
            (b"", 1040), (b"", 958), (b"", 900), (RANDOM, 1040), (RANDOM, 1024),
        ]
        for initial, limit in cases:
            with self.subTest(size=len(initial), limit=limit):
                drive = hs.Drive(self)
                drive.put_save(initial)
                result = hs.run(["3"], drive.env(), preexec_fn=hs.file_size_limit(limit))
                self.check_limited(drive, initial, 3, limit, result)

    def test_shell_ulimit_in_kilobyte_blocks(self):
        # bash counts 1024-byte blocks; a POSIX sh would count 512.
        bash = shutil.which("bash")
        if not bash:
            self.skipTest("bash is missing")
        drive = hs.Drive(self)
        drive.put_save(b"")
        result = hs.run(["3"], drive.env(),
                        command=[bash, "-c", 'ulimit -f 1 && exec "$0" "$@"', hs.QUELVAN])
        self.check_limited(drive, b"", 3, 1024, result)

    def run_on_tmpfs(self, initial, preparation):
        """Runs player 3 on a private 16 KiB tmpfs after `preparation` (shell
        code, the mount point in $1); returns (output, status, save after)."""
        drive = hs.Drive(self)
        (drive.root / "initial").write_bytes(initial)
        script = """
            set -e
            mount -t tmpfs -o size=16k quelvan-test "$1"
            mkdir "$1/DOOMDATA"
            cp "$2/initial" "$1/DOOMDATA/DOOMSAV0.DSG"
            """ + preparation + """
            set +e
            QUELVAN_DRIVE_C="$1" "$3" 3 <"/dev/null" >"$2/stdout" 2>"$2/stderr"
            echo $? >"$2/status"
            cp "$1/DOOMDATA/DOOMSAV0.DSG" "$2/after"
            """
        try:
            setup = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh",
                                    str(drive.path), str(drive.root), hs.QUELVAN],
                                   stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=hs.RUN_SECONDS)
        except FileNotFoundError:
            self.skipTest("unshare is missing: no private tmpfs for this case")
        if not (drive.root / "status").exists():
            self.skipTest("cannot mount a private tmpfs here: "
                          + setup.stderr.decode(errors="replace").strip())
        self.assertEqual((drive.root / "stderr").read_bytes(), b"")
        return ((drive.root / "stdout").read_bytes(), int((drive.root / "status").read_text()),
                (drive.root / "after").read_bytes())

    FILL = 'cat /dev/zero >"$1/fill" 2>/dev/null || true\n'

    def test_full_tmpfs(self):
        # tmpfs takes space a page at a time, and a save file fits in one:
        # an empty file cannot get its first row, a whole one needs no space.
        output, status, after = self.run_on_tmpfs(b"", self.FILL)
        self.assertRegex(output, sc.report_pattern("Disk full", sc.step_row(0)))
        self.assertEqual(status, 255)
        hs.assert_bytes(self, after, b"")

        output, status, after = self.run_on_tmpfs(RANDOM, self.FILL)
        self.assertEqual((output, status), (b"", 0))
        hs.assert_bytes(self, after, sc.patched(RANDOM, 3))

    def test_read_only_file_system(self):
        output, status, after = self.run_on_tmpfs(RANDOM, 'mount -o remount,ro "$1"\n')
        self.assertRegex(output, sc.report_pattern("Permission denied", sc.STEP_UPDATE_OPEN))
        self.assertEqual(status, 255)
        hs.assert_bytes(self, after, RANDOM)


class HardwareErrors(unittest.TestCase):
    def test_hardware_error_on_a_write(self):
        # EIO from the disk is a critical error on a disk: "Device I/O
        # error" at the step of the write it met, the rows before it written.
        for row in (0, 4, 18):
            with self.subTest(row=row):
                drive = hs.Drive(self)
                drive.put_save(RANDOM)
                output, status, writes = traced(self, drive, ["1"], "pwrite64",
                                                f"pwrite64:error=EIO:when={row + 1}")
                self.assertRegex(output, sc.report_pattern("Device I/O error", sc.step_row(row)))
                self.assertEqual(status, 255)
                self.assertEqual(sum("INJECTED" in line for line in writes), 1)
                hs.assert_bytes(self, drive.save_path.read_bytes(), sc.patched(RANDOM, 1, row))


class ExtendedError(unittest.TestCase):
    def test_create_denied_is_told_by_the_extended_error(self):
        # The file gone after the probe, its create denied: what service
        # 59h adds decides, and a denial that made no directory entry
        # missing is an access error, not "Too many files".
        drive = hs.Drive(self)
        drive.put_save(RANDOM)
        output, status = hs.run_to_file(self, drive, ["1"], preexec_fn=hs.create_refuser(self))
        self.assertRegex(output, sc.report_pattern("Path/File access error", sc.STEP_UPDATE_OPEN))
        self.assertEqual(status, 255)
        hs.assert_bytes(self, drive.save_path.read_bytes(), RANDOM)


if __name__ == "__main__":
    hs.main()

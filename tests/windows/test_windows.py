"""quelvan.exe's Windows-only cases under wine: where drive C is by default,
letter case, a folder at the save path, another process holding the save
file, a full drive, a read-only save file for an unprivileged user, and
exact command lines handed over by CreateProcessW.

Left out, as wine cannot make them faithful:
- lock violations inside WriteFile: wine does not enforce byte-range locks on writes as Windows does;
- write-protected and not-ready drives: wine's drives are Unix folders and never give these errors;
- closed standard handles: a Unix parent cannot hand wine a closed handle as a Windows parent would.
"""
import os
import shutil
import subprocess
import unittest
from pathlib import Path

import scenarios as sc
import wine_support as ws

RANDOM = sc.random_save()


class DriveC(unittest.TestCase):
    """QUELVAN_DRIVE_C, else %SystemDrive%\\DOSGAMES, the prefix's own C:."""

    def setUp(self):
        self.default = Path(ws.WINE[1]) / "drive_c" / "DOSGAMES"
        shutil.rmtree(self.default, ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.default, ignore_errors=True)

    def put_default(self) -> Path:
        save = self.default / sc.SAVE_DIR / sc.SAVE_NAME
        save.parent.mkdir(parents=True)
        save.write_bytes(RANDOM)
        return save

    def test_default_folder_when_unset_or_empty(self):
        for setting in (None, ""):
            with self.subTest(setting=setting):
                shutil.rmtree(self.default, ignore_errors=True)
                save = self.put_default()
                drive = ws.Drive(self)
                env = drive.env()
                if setting is None:
                    del env["QUELVAN_DRIVE_C"]
                else:
                    env["QUELVAN_DRIVE_C"] = setting
                self.assertEqual(ws.run_to_file(self, drive, ["2"], env=env), (b"", 0))
                self.assertEqual(save.read_bytes(), sc.patched(RANDOM, 2))

    def test_the_variable_before_the_default(self):
        default_save = self.put_default()
        drive = ws.Drive(self)
        drive.put_save(RANDOM)
        self.assertEqual(ws.run_to_file(self, drive, ["1"]), (b"", 0))
        self.assertEqual(drive.save_path.read_bytes(), sc.patched(RANDOM, 1))
        self.assertEqual(default_save.read_bytes(), RANDOM)

    def test_no_default_folder_is_no_drive(self):
        drive = ws.Drive(self)
        env = drive.env()
        del env["QUELVAN_DRIVE_C"]
        output, status = ws.run_to_file(self, drive, ["1"], env=env)
        self.assertRegex(output, sc.report_pattern("Device unavailable", sc.STEP_PROBE))
        self.assertEqual(status, 255)
        self.assertFalse(self.default.exists(), "the run made the default folder")

    def test_overlong_setting_is_no_drive_not_the_default(self):
        default_save = self.put_default()
        drive = ws.Drive(self)
        env = drive.env(QUELVAN_DRIVE_C="Z:\\" + "x" * 33000)  # beyond what Windows takes
        output, status = ws.run_to_file(self, drive, ["1"], env=env)
        self.assertRegex(output, sc.report_pattern("Device unavailable", sc.STEP_PROBE))
        self.assertEqual(status, 255)
        self.assertEqual(default_save.read_bytes(), RANDOM)

    def test_trailing_separator_and_letter_case(self):
        drive = ws.Drive(self)
        save = drive.path / "doomdata" / "doomsav0.dsg"
        save.parent.mkdir()
        save.write_bytes(RANDOM)
        env = drive.env(QUELVAN_DRIVE_C=ws.windows_path(drive.path) + "\\")
        self.assertEqual(ws.run_to_file(self, drive, ["3"], env=env), (b"", 0))
        self.assertEqual(save.read_bytes(), sc.patched(RANDOM, 3))
        self.assertEqual(drive.entries(), ["doomdata", "doomdata/doomsav0.dsg"])

    def test_long_drive_folder(self):
        # Drive folders from just below the old join buffer's 1,024
        # characters to beyond MAX_PATH several times: the folder and
        # DOOMDATA exist, so the file is patched.
        for length in (1002, 1023, 1024, 1200, 3000):
            with self.subTest(length=length):
                drive = ws.Drive(self)
                folder = drive.path
                while len(ws.windows_path(folder)) < length:
                    room = length - len(ws.windows_path(folder)) - 1  # after the backslash
                    folder = folder / ("d" * (room if room <= 200 else min(200, room - 2)))
                folder.mkdir(parents=True)
                self.assertEqual(len(ws.windows_path(folder)), length)
                save = folder / sc.SAVE_DIR / sc.SAVE_NAME
                save.parent.mkdir()
                save.write_bytes(RANDOM)
                env = drive.env(QUELVAN_DRIVE_C=ws.windows_path(folder))
                self.assertEqual(ws.run_to_file(self, drive, ["2"], env=env), (b"", 0))
                self.assertEqual(save.read_bytes(), sc.patched(RANDOM, 2))

    def test_drive_folder_as_windows_reads_it(self):
        # cmd's `set QUELVAN_DRIVE_C=Z:\...\drive ` keeps the blank, which
        # Windows drops from a path; a relative part is resolved as it would be.
        for suffix in (" ", "  ", ".", "\\sub\\..", "\\.\\"):
            with self.subTest(suffix=suffix):
                drive = ws.Drive(self)
                drive.put_save(RANDOM)
                (drive.path / "sub").mkdir()
                env = drive.env(QUELVAN_DRIVE_C=ws.windows_path(drive.path) + suffix)
                self.assertEqual(ws.run_to_file(self, drive, ["1"], env=env), (b"", 0))
                self.assertEqual(drive.save_path.read_bytes(), sc.patched(RANDOM, 1))

    def test_folder_at_the_save_path(self):
        drive = ws.Drive(self)
        drive.save_path.mkdir(parents=True)
        output, status = ws.run_to_file(self, drive, ["0"])
        self.assertRegex(output, sc.report_pattern("Path/File access error", sc.STEP_PROBE))
        self.assertEqual(status, 255)


class Sharing(unittest.TestCase):
    """A second process that holds the save file, as a game would."""

    def hold(self, drive, sharing):
        holder = subprocess.Popen(ws.WINE + [ws.HOLDER, ws.windows_path(drive.save_path), sharing],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)

        def release():
            holder.stdin.close()
            holder.wait(ws.RUN_SECONDS)
            holder.stdout.close()
        self.addCleanup(release)
        self.assertEqual(holder.stdout.readline(), b"held\n", "the holder could not open the file")

    def test_holder_that_shares_nothing(self):
        drive = ws.Drive(self)
        drive.put_save(RANDOM)
        self.hold(drive, "none")
        output, status = ws.run_to_file(self, drive, ["2"])
        self.assertRegex(output, sc.report_pattern("Permission denied", sc.STEP_PROBE))
        self.assertEqual(status, 255)
        self.assertEqual(drive.save_path.read_bytes(), RANDOM)

    def test_holder_that_shares_reading_only(self):
        # The probe gets in; the update open falls back to reading, as the
        # tables say for an access-denied answer, and the first write is refused.
        drive = ws.Drive(self)
        drive.put_save(RANDOM)
        self.hold(drive, "read")
        output, status = ws.run_to_file(self, drive, ["2"])
        self.assertRegex(output, sc.report_pattern("Path/File access error", sc.step_row(0)))
        self.assertEqual(status, 255)
        self.assertEqual(drive.save_path.read_bytes(), RANDOM)

    def test_released_file_is_patched(self):
        drive = ws.Drive(self)
        drive.put_save(RANDOM)
        holder = subprocess.run(ws.WINE + [ws.HOLDER, ws.windows_path(drive.save_path), "none"],
                                input=b"", capture_output=True, timeout=ws.RUN_SECONDS)
        self.assertEqual((holder.returncode, holder.stdout), (0, b"held\n"))
        self.assertEqual(ws.run_to_file(self, drive, ["2"]), (b"", 0))
        self.assertEqual(drive.save_path.read_bytes(), sc.patched(RANDOM, 2))


class FullDrive(unittest.TestCase):
    """A 16 KiB tmpfs, filled up, as wine's drive Q:."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.mount = ws.SCRATCH / "full"
        self.mount.mkdir(exist_ok=True)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "quelvan-test",
                                 str(self.mount)], capture_output=True)
        if result.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + result.stderr.decode(errors="replace"))
        self.addCleanup(subprocess.run, ["umount", str(self.mount)], check=True)
        self.letter = Path(ws.WINE[1]) / "dosdevices" / "q:"
        if self.letter.is_symlink():
            self.letter.unlink()
        self.letter.symlink_to(self.mount)
        self.addCleanup(self.letter.unlink)

    def run_full(self, initial: bytes):
        save = self.mount / sc.SAVE_DIR / sc.SAVE_NAME
        save.parent.mkdir(exist_ok=True)
        save.write_bytes(initial)
        fill = os.open(self.mount / "fill", os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(fill, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fill)
        drive = ws.Drive(self)
        output, status = ws.run_to_file(self, drive, ["3"], env=drive.env(QUELVAN_DRIVE_C="Q:\\"))
        return output, status, save.read_bytes()

    # tmpfs takes space a page at a time and a save file fits in one: an
    # empty file cannot get its first row, a whole one needs no space.
    def test_empty_save_file_gets_disk_full(self):
        output, status, after = self.run_full(b"")
        self.assertRegex(output, sc.report_pattern("Disk full", sc.step_row(0)))
        self.assertEqual(status, 255)
        self.assertEqual(after, b"")

    def test_whole_save_file_needs_no_space(self):
        output, status, after = self.run_full(RANDOM)
        self.assertEqual((output, status), (b"", 0))
        self.assertEqual(after, sc.patched(RANDOM, 3))


class ReadOnlyFile(unittest.TestCase):
    """A save file without write permission, run by an unprivileged user in
    a wine prefix of its own (wine refuses a prefix that another user owns).
    That user gets the program, wine.sh and the drive in a folder it can
    reach, as the build folder may not be."""

    def test_first_write_refused_file_unchanged(self):
        wine, command, as_user = ws.WINE, None, []
        scratch = sc.scratch_for_nobody(self)
        if scratch:
            home = scratch / "home"
            home.mkdir()
            os.chown(home, sc.NOBODY, sc.NOBODY)
            for tool in (ws.WINE[0], ws.QUELVAN):
                shutil.copy(tool, scratch)
            wine = [str(scratch / Path(ws.WINE[0]).name), str(home / "prefix")]
            command = [str(scratch / Path(ws.QUELVAN).name)]
            as_user = sc.as_nobody(["env", f"HOME={home}"])
            self.addCleanup(subprocess.run, as_user + ["env", f"WINEPREFIX={home / 'prefix'}",
                                                       "wineserver", "-k"], capture_output=True)
        drive = ws.Drive(self, scratch)
        drive.put_save(RANDOM)
        drive.save_path.chmod(0o444)
        if scratch:
            os.chmod(drive.root, 0o755)
        output, status = ws.run_to_file(self, drive, ["2"], command=command, as_user=as_user,
                                        wine=wine)
        self.assertRegex(output, sc.report_pattern("Path/File access error", sc.step_row(0)))
        self.assertEqual(status, 255)
        self.assertEqual(drive.save_path.read_bytes(), RANDOM)


# Exact command lines: (command line after the program's name, outcome as in
# the scenario table: a player, "range" or "overflow"). The C runtime splits
# the line; the blank-joined arguments are the tail, in the OEM code page.
COMMAND_LINES = [
    ("2", 2),
    ('"PLAYER 2"', 2),                 # quotes group, and the blank stays inside
    ("   2   ", 2),                    # runs of blanks between arguments go
    ("1\t2", "range"),                 # a tab separates arguments: 1 2 reads 12
    ('1"2"', "range"),                 # quotes inside an argument vanish: 12
    ('\\"3', 3),                       # an escaped quote is a character
    ('"2', 2),                         # an unclosed quote runs to the end
    ("2\r3", 2),                       # the tail ends at a carriage return
    ("\uff12", 0),                     # a full-width 2 is no digit in the OEM code page either
    ("\u0663", 0),                     # nor an Arabic-Indic 3
    ("0 " * 62 + "3", 3),              # 62 blank-led zeros and " 3" fill the 126 bytes
    ("0 " * 63 + "3", 0),              # one more zero and the 3 is cut off
    ("9" * 39, "overflow"),
]


class CommandLines(unittest.TestCase):
    def test_exact_command_lines(self):
        for line, outcome in COMMAND_LINES:
            with self.subTest(line=line):
                drive = ws.Drive(self)
                drive.put_save(RANDOM)
                env = drive.env(QUELVAN_COMMAND_LINE="quelvan.exe " + line)
                output, status = ws.run_to_file(self, drive, [ws.QUELVAN], env=env,
                                                command=[ws.LAUNCHER])
                if outcome == "range":
                    self.assertEqual((output, status), (sc.RANGE_OUTPUT, 0))
                    self.assertEqual(drive.save_path.read_bytes(), RANDOM)
                elif outcome == "overflow":
                    self.assertRegex(output, sc.report_pattern("Overflow", sc.STEP_STORE_NUMBER))
                    self.assertEqual(status, 255)
                else:
                    self.assertEqual((output, status), (b"", 0))
                    self.assertEqual(drive.save_path.read_bytes(), sc.patched(RANDOM, outcome))


if __name__ == "__main__":
    ws.main()

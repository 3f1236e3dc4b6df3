"""Host-only cases about standard output that is full or lost: a full
non-blocking pipe is waited for, and output that cannot be written changes
neither the exit status nor the save file, which never receives the report.
"""
import os
import re
import subprocess
import unittest

import host_support as hs
import scenarios as sc

RANDOM = sc.random_save(seed=7, size=1500)  # longer than a save: the tail must stay as it was


class WaitingOutput(unittest.TestCase):
    def test_full_non_blocking_pipe_is_waited_for(self):
        # Standard output is a pipe left non-blocking and full: the program
        # waits until the reader drains it, then writes every character.
        runs = [  # (tail, save bytes, output, status)
            ("1", None, sc.report_pattern("File not found", sc.STEP_PROBE), 255),
            ("4", RANDOM, re.compile(re.escape(sc.RANGE_OUTPUT) + b"\\Z"), 0),
        ]
        for tail, initial, output, status in runs:
            with self.subTest(tail=tail):
                drive = hs.Drive(self)
                if initial is None:
                    drive.set_state("missing-file", None)
                else:
                    drive.put_save(initial)
                read_end, write_end, filled = hs.full_pipe(self, blocking=False)
                process = subprocess.Popen([hs.QUELVAN, tail], env=drive.env(),
                                           stdin=subprocess.DEVNULL, stdout=write_end,
                                           stderr=subprocess.PIPE)
                os.close(write_end)
                self.addCleanup(process.kill)
                self.assertTrue(hs.wait_until(lambda: hs.sleeps_in_poll(self, process.pid)
                                              or process.poll() is not None),
                                "never waited to write")
                self.assertIsNone(process.poll(), "ended before its output could be written")
                self.assertRegex(hs.drain_full_pipe(self, process, read_end, filled, status),
                                 output)


class LostOutput(unittest.TestCase):
    # Where standard output goes: /dev/full, or closed along with other
    # handles; closed handles also with an empty /dev, where nothing can be
    # opened to fill them.
    OUTPUTS = [("/dev/full", (), False), ("closed stdout", (1,), False),
               ("closed stdin and stdout", (0, 1), False),
               ("closed stdout, empty /dev", (1,), True),
               ("closed stdin and stdout, empty /dev", (0, 1), True)]

    def test_output_lost_status_kept(self):
        empty_cut = hs.limited(b"", 3, 1024)[0]
        runs = [  # (name, save bytes, tail, file-size limit, status, save after)
            ("success", RANDOM, "2", None, 0, sc.patched(RANDOM, 2)),
            ("rejected number", RANDOM, "4", None, 0, RANDOM),
            ("missing file", None, "1", None, 255, None),
            ("failure with the file open", b"", "3", 1024, 255, empty_cut),
        ]
        for output_name, closed, empty_dev in self.OUTPUTS:
            for name, initial, tail, limit, status, expected in runs:
                with self.subTest(output=output_name, run=name):
                    drive = hs.Drive(self)
                    (drive.path / sc.SAVE_DIR).mkdir()
                    if initial is not None:
                        drive.put_save(initial)
                    then = hs.file_size_limit(limit) if limit else None
                    result = self.run_without_output(drive, tail, output_name, closed,
                                                     empty_dev, then)
                    self.assertEqual(result.returncode, status)
                    if expected is None:
                        self.assertFalse(drive.save_path.exists())
                    else:
                        after = drive.save_path.read_bytes()
                        self.assertNotRegex(after, re.compile(b"in module|VALID PLAYER"))
                        hs.assert_bytes(self, after, expected)

    def test_report_never_goes_to_the_save_path(self):
        # A FIFO at the save path is still open when the seek fails and the
        # report goes out: a standard handle it took over would feed it the report.
        for output_name, closed, empty_dev in self.OUTPUTS:
            with self.subTest(output=output_name):
                drive = hs.Drive(self)
                (drive.path / sc.SAVE_DIR).mkdir()
                os.mkfifo(drive.save_path)
                reader = os.open(drive.save_path, os.O_RDONLY | os.O_NONBLOCK)
                self.addCleanup(os.close, reader)
                result = self.run_without_output(drive, "1", output_name, closed, empty_dev)
                self.assertEqual(result.returncode, 255)
                try:
                    fed = os.read(reader, 4096)
                except BlockingIOError:
                    fed = b""
                self.assertEqual(fed, b"")

    def run_without_output(self, drive, tail, output_name, closed, empty_dev, then=None):
        def start():
            for fd in closed:
                os.close(fd)
            if then:
                then()

        if empty_dev:
            # A private mount namespace: the empty /dev is this run's alone.
            closing = " ".join(f"{fd}>&-" for fd in closed)
            script = 'mount -t tmpfs quelvan-test /dev || exit 99\nexec "$@" ' + closing
            try:
                result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", hs.QUELVAN, tail],
                                        env=drive.env(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        timeout=hs.RUN_SECONDS, preexec_fn=then)
            except FileNotFoundError:
                self.skipTest("unshare is missing: no private /dev for this case")
            if result.returncode in (1, 99):  # unshare or mount refused: quelvan gives neither
                self.skipTest("cannot mount a private /dev here: "
                              + result.stderr.decode(errors="replace").strip())
        elif closed:
            result = subprocess.run([hs.QUELVAN, tail], env=drive.env(), stderr=subprocess.PIPE,
                                    timeout=hs.RUN_SECONDS, preexec_fn=start)
        else:
            with open(output_name, "wb") as full:
                result = hs.run([tail], drive.env(), stdout=full, preexec_fn=then)
        self.assertEqual(result.stderr, b"")
        return result


if __name__ == "__main__":
    hs.main()

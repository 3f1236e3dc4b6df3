"""Every row of the shared scenario table, and the numbers where builds
would first part ways, run by quelvan.exe under wine.

A row gets its own drive C laid out as its save state says; the program runs
with the row's tail split into arguments, standard input from /dev/null and
standard output to a file. Output, save-file bytes and exit status must be
as the row says; the tricky numbers must also give what the Linux build
gives, byte for byte, when that build is at hand.
"""
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

import scenarios as sc
import wine_support as ws

JOBS = 4


class ScenarioTable(unittest.TestCase):
    def test_every_row(self):
        with ThreadPoolExecutor(JOBS) as pool:
            problems = list(pool.map(self.check, sc.SCENARIOS))
        for row, found in zip(sc.SCENARIOS, problems):
            with self.subTest(row.name):
                self.assertEqual(found, [])

    def check(self, row):
        drive = ws.Drive(self)
        drive.set_state(row.save, row.initial_save())
        before = drive.entries()
        output, status = ws.run_to_file(self, drive, ws.tail_arguments(row.tail))
        problems = []
        if not row.output_matches(output):
            problems.append(f"output {output!r}")
        if status != row.status:
            problems.append(f"exit status {status}")
        expected = row.expected_save()
        if expected is None:
            if drive.entries() != before:
                problems.append("the run created something on drive C")
        elif drive.save_path.read_bytes() != expected:
            problems.append("save file differs")
        return problems


class SameAsLinux(unittest.TestCase):
    def test_tricky_numbers(self):
        if ws.NATIVE is None:
            self.skipTest("no Linux build to compare with (build/host/quelvan)")
        with ThreadPoolExecutor(JOBS) as pool:
            results = list(pool.map(self.both, [tail for tail, _ in sc.TRICKY_NUMBERS]))
        for (tail, _), (windows, linux) in zip(sc.TRICKY_NUMBERS, results):
            with self.subTest(tail=tail):
                self.assertEqual(windows[:2], linux[:2], "status and output differ from Linux")
                self.assertTrue(windows[2] == linux[2], "save file differs from Linux")

    def both(self, tail):
        """(status, masked output, save after) of each build."""
        outcomes = []
        for command in (None, "native"):
            drive = ws.Drive(self)
            drive.put_save(sc.random_save())
            args = ws.tail_arguments(tail)
            if command is None:
                output, status = ws.run_to_file(self, drive, args)
            else:
                with open(drive.root / "stdout", "wb") as out:
                    env = drive.env(QUELVAN_DRIVE_C=str(drive.path))
                    status = subprocess.run([ws.NATIVE] + args, env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, timeout=ws.RUN_SECONDS).returncode
                output = (drive.root / "stdout").read_bytes()
            outcomes.append((status, sc.masked_segment(output), drive.save_path.read_bytes()))
        return tuple(outcomes)


if __name__ == "__main__":
    ws.main()

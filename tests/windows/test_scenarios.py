"""Every row of the shared scenario table, and the numbers where builds
would first part ways, run by quelvan.exe under wine.

A row gets its own drive C laid out as its save state says; the program runs
with the row's tail split into arguments, standard input from /dev/null and
standard output to a file; the row judges what the run left. The tricky
numbers must also give what the Linux build gives, byte for byte, when that
build is at hand.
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
        save = drive.save_path.read_bytes() if drive.save_path.exists() else None
        return row.problems(status, output, save, drive.created_since(before))


class SameAsLinux(unittest.TestCase):
    def test_tricky_numbers(self):
        if ws.NATIVE is None:
            self.skipTest("no Linux build to compare with (QUELVAN_LINUX_PROGRAM)")
        with ThreadPoolExecutor(JOBS) as pool:
            problems = list(pool.map(self.compare, [tail for tail, _ in sc.TRICKY_NUMBERS]))
        for (tail, _), found in zip(sc.TRICKY_NUMBERS, problems):
            with self.subTest(tail=tail):
                self.assertEqual(found, [])

    def compare(self, tail):
        args = ws.tail_arguments(tail)
        drive = ws.Drive(self)
        drive.put_save(sc.random_save())
        output, status = ws.run_to_file(self, drive, args)
        windows = sc.Outcome(status, output, sc.read_tree(drive.path), label="Windows")

        drive = ws.Drive(self)
        drive.put_save(sc.random_save())
        with open(drive.root / "stdout", "wb") as out:
            env = drive.env(QUELVAN_DRIVE_C=str(drive.path))
            status = subprocess.run([ws.NATIVE] + args, env=env, stdin=subprocess.DEVNULL,
                                    stdout=out, timeout=ws.RUN_SECONDS).returncode
        linux = sc.Outcome(status, (drive.root / "stdout").read_bytes(), sc.read_tree(drive.path))
        return sc.disagreements(windows, linux)


if __name__ == "__main__":
    ws.main()

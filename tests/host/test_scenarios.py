"""Every row of the shared scenario table, run by the host binary.

A row gets its own drive C laid out as its save state says; the program runs
with the row's tail split into arguments, standard input from /dev/null and
standard output to a file; the row judges what the run left.
"""
import unittest

import host_support as hs
import scenarios as sc


class ScenarioTable(unittest.TestCase):
    def test_every_row(self):
        for row in sc.SCENARIOS:
            with self.subTest(row.name):
                drive = hs.Drive(self)
                drive.set_state(row.save, row.initial_save())
                before = drive.entries()
                output, status = hs.run_to_file(self, drive, hs.tail_arguments(row.tail))
                save = drive.save_path.read_bytes() if drive.save_path.exists() else None
                self.assertEqual(row.problems(status, output, save, drive.created_since(before)),
                                 [])


if __name__ == "__main__":
    hs.main()

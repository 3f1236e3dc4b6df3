"""Every row of the shared scenario table, run by the host binary.

A row gets its own drive C laid out as its save state says; the program runs
with the row's tail split into arguments, standard input from /dev/null and
standard output to a file. Output, save-file bytes and exit status must all
be as the row says, and a run that finds no file must not leave one behind.
"""
import unittest

import host_support as hs
import scenarios as sc


class ScenarioTable(unittest.TestCase):
    def test_every_row(self):
        for row in sc.SCENARIOS:
            with self.subTest(row.name):
                self.check(row)

    def check(self, row):
        drive = hs.Drive(self)
        drive.set_state(row.save, row.initial_save())
        before = drive.entries()
        output, status = hs.run_to_file(self, drive, hs.tail_arguments(row.tail))

        self.assertTrue(row.output_matches(output), f"output {output!r}")
        self.assertEqual(status, row.status)
        expected = row.expected_save()
        if expected is None:
            self.assertFalse(drive.save_path.exists(), "a save file was created")
            self.assertEqual(drive.entries(), before, "the run created something on drive C")
        else:
            self.assertEqual(drive.save_path.read_bytes(), expected)


if __name__ == "__main__":
    hs.main()

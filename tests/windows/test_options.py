"""quelvan.exe's two options under wine, --help (-h, /?) and --version: each
prints its text, exits 0 and does nothing else; wine's file trace shows that
drive C is not looked at. Every other command line, however like an option,
is a player number. The version named is the one in the exe's version
resource, read as Explorer reads it, whose fields must all be there.

Left out here: lost or full output, as a Unix parent cannot hand wine a
closed or full Windows handle as a Windows parent would; the layer test,
a Windows parent, makes those.
"""
import re
import subprocess
import unittest
from pathlib import Path

import scenarios as sc
import wine_support as ws
from scenarios import options as op

DRIVE_DEFAULT, MORE = "%SystemDrive%\\DOSGAMES", "README.txt"
LICENSE = Path(__file__).resolve().parents[2] / "LICENSE"
RANDOM = sc.random_save(seed=24)


def version_resource(case: unittest.TestCase) -> dict:
    if not ws.VERSION_INFO:
        case.skipTest("no --version-info helper given")
    result = subprocess.run(ws.WINE + [ws.VERSION_INFO, ws.windows_path(Path(ws.QUELVAN))],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=ws.RUN_SECONDS)
    case.assertEqual(result.returncode, 0, "quelvan.exe has no version resource")
    return dict(line.split("=", 1) for line in result.stdout.decode().splitlines())


def resource_version(case: unittest.TestCase) -> str:
    """The version the resource gives, without the fourth number."""
    product = version_resource(case).get("ProductVersion", "")
    case.assertTrue(product.endswith(".0"), product)
    return product[:-2]


def traced(drive: ws.Drive, args) -> str:
    """The run's wine file trace, which names every path the program asks for."""
    result = subprocess.run(ws.WINE + [ws.QUELVAN] + args, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=drive.root,
                            env=drive.env(QUELVAN_WINEDEBUG="+file"), timeout=ws.RUN_SECONDS)
    return result.stderr.decode(errors="replace")


class Options(unittest.TestCase):
    def expected(self, argument: str) -> bytes:
        if argument == op.VERSION_ARGUMENT:
            return op.version_line(resource_version(self))
        output, _ = ws.run_to_file(self, ws.Drive(self), ["--help"])
        return output

    def test_the_usage_tells_what_it_must(self):
        self.assertEqual(op.usage_problems(self.expected("--help"), DRIVE_DEFAULT, MORE), [])

    def test_each_option_prints_its_text_and_touches_nothing(self):
        for argument in op.HELP_ARGUMENTS + [op.VERSION_ARGUMENT]:
            with self.subTest(argument=argument):
                drive = ws.Drive(self)
                drive.put_save(RANDOM)
                times, entries = sc.stamps(drive.save_path), drive.entries()
                output, status = ws.run_to_file(self, drive, [argument])
                self.assertEqual((status, output), (0, self.expected(argument)))
                self.assertEqual(sc.stamps(drive.save_path), times, "the save file's times changed")
                self.assertEqual(drive.save_path.read_bytes(), RANDOM)
                self.assertEqual(drive.entries(), entries)

    def test_an_option_does_not_look_at_drive_c(self):
        drive = ws.Drive(self)
        drive.put_save(RANDOM)
        # The drive below the case's folder, in a Windows or a Unix path.
        named = re.compile(re.escape(drive.root.name) + r"[\\/]+" + re.escape(drive.path.name))

        def lines_naming_drive_c(args):
            return [line for line in traced(drive, args).splitlines() if named.search(line)]
        self.assertNotEqual(lines_naming_drive_c(["2"]), [], "wine's file trace shows no drive C")
        for argument in op.HELP_ARGUMENTS + [op.VERSION_ARGUMENT]:
            with self.subTest(argument=argument):
                self.assertEqual(lines_naming_drive_c([argument]), [])

    def test_other_command_lines_are_player_numbers(self):
        op.check_not_options(self, ws, RANDOM)

    def test_exact_command_lines_go_by_their_arguments(self):
        help_text = self.expected("--help")
        cases = [  # (command line after the program's name, output, player patched)
            ('"/?"', help_text, None),
            ("   --version  ", self.expected(op.VERSION_ARGUMENT), None),
            ('"--help 2"', b"", 0),
            ("/?x", b"", 0),
        ]
        for tail, output, player in cases:
            with self.subTest(tail=tail):
                drive = ws.Drive(self)
                drive.put_save(RANDOM)
                env = drive.env(QUELVAN_COMMAND_LINE=f"quelvan.exe {tail}")
                result = ws.run_to_file(self, drive, [ws.QUELVAN], env=env, command=[ws.LAUNCHER])
                self.assertEqual(result, (output, 0))
                want = RANDOM if player is None else sc.patched(RANDOM, player)
                self.assertEqual(drive.save_path.read_bytes(), want)


class VersionResource(unittest.TestCase):
    def test_every_field_names_the_program_and_its_version(self):
        fields = version_resource(self)
        output, status = ws.run_to_file(self, ws.Drive(self), ["--version"])
        self.assertEqual(status, 0)
        version = output.decode().removeprefix("quelvan ").removesuffix("\r\n")
        copyright_line = next(line for line in LICENSE.read_text().splitlines()
                              if line.startswith("Copyright "))
        want = {
            "fixed FileVersion": version + ".0",
            "fixed ProductVersion": version + ".0",
            "FileVersion": version + ".0",
            "ProductVersion": version + ".0",
            "ProductName": "quelvan",
            "OriginalFilename": "quelvan.exe",
            "LegalCopyright": copyright_line,
        }
        self.assertEqual({key: fields.get(key) for key in want}, want)
        self.assertTrue(fields.get("FileDescription"), "no FileDescription")
        self.assertEqual(output, op.version_line(version))


if __name__ == "__main__":
    ws.main()

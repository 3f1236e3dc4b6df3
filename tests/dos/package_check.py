"""Checks quelvan-VERSION-dos.zip as FreeDOS's package tools and DOS read it:
exactly its four files (and their folders), every name 8.3 in upper case,
BIN\\QUELVAN.COM the program built, every text plain ASCII with CRLF line
ends, and the LSM entry with the fields those tools read. The test beds
unpack it onto a drive C with unpack().
"""
import argparse
import re
import sys
import zipfile
from pathlib import Path
from typing import List

FILES = ["APPINFO/QUELVAN.LSM", "BIN/QUELVAN.COM", "DOC/QUELVAN/LICENSE.TXT",
         "DOC/QUELVAN/README.TXT"]
TEXTS = [name for name in FILES if not name.endswith(".COM")]
FOLDERS = ["APPINFO/", "BIN/", "DOC/", "DOC/QUELVAN/"]
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author",
              "Maintained-by", "Platforms", "Copying-policy"]
NAME_8_3 = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")
PROGRAM = "C:\\BIN\\QUELVAN.COM"


def unpack(package: Path, drive: Path) -> None:
    """The package's files at the root of `drive`, as UNZIP at C:\\ leaves them."""
    with zipfile.ZipFile(package) as archive:
        for name in archive.namelist():
            if not all(NAME_8_3.fullmatch(part) for part in name.rstrip("/").split("/")):
                raise ValueError(f"{name!r} is no DOS path")
        archive.extractall(drive)


def text_problems(name: str, data: bytes) -> List[str]:
    problems = []
    if not data.isascii():
        problems.append(f"{name}: not plain ASCII")
    if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
        problems.append(f"{name}: a line end other than CRLF")
    if not data.endswith(b"\r\n"):
        problems.append(f"{name}: the last line has no CRLF")
    return problems


def lsm_problems(data: bytes, version: str) -> List[str]:
    lines = data.decode("ascii", "replace").split("\r\n")[:-1]
    if not lines or lines[0] != "Begin3" or lines[-1] != "End":
        return ["QUELVAN.LSM: not framed by Begin3 and End"]
    fields = {}
    for line in lines[1:-1]:
        key, colon, value = line.partition(":")
        if not colon:
            return [f"QUELVAN.LSM: {line!r} is no field"]
        fields.setdefault(key, []).append(value.strip())
    problems = [f"QUELVAN.LSM: {key} is " + ("missing" if key not in fields else "not one value")
                for key in LSM_FIELDS if len(fields.get(key, [])) != 1 or not fields[key][0]]
    if fields.get("Version") != [version]:
        problems.append(f"QUELVAN.LSM: version {fields.get('Version')}, not {version}")
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", (fields.get("Entered-date") or [""])[0]):
        problems.append(f"QUELVAN.LSM: entered-date {fields.get('Entered-date')} is no YYYY-MM-DD")
    return problems


def problems_of(package: Path, program: bytes, version: str) -> List[str]:
    with zipfile.ZipFile(package) as archive:
        names = archive.namelist()
        if sorted(name for name in names if not name.endswith("/")) != FILES:
            return [f"holds {names}, not {FILES}"]
        problems = [f"{name}: no upper-case 8.3 name" for name in names
                    if not all(NAME_8_3.fullmatch(part) for part in name.rstrip("/").split("/"))]
        problems += [f"{name}: no such folder" for name in names
                     if name.endswith("/") and name not in FOLDERS]
        if archive.read("BIN/QUELVAN.COM") != program:
            problems.append("BIN/QUELVAN.COM is not the program built")
        for name in TEXTS:
            problems += text_problems(name, archive.read(name))
        problems += lsm_problems(archive.read("APPINFO/QUELVAN.LSM"), version)
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, required=True)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    problems = problems_of(args.package, args.program.read_bytes(), args.version)
    for problem in problems:
        print(f"FAIL {problem}")
    print(f"{args.package.name}: " + ("not a sound FreeDOS package" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

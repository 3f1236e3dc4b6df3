"""Checks quelvan-VERSION-dos.zip as FreeDOS's package tools and DOS read it:
exactly its four files (and their folders), every name 8.3 in upper case,
BIN\\QUELVAN.COM the program built, every text plain ASCII with CRLF line
ends, and the LSM entry with the fields those tools read. A release's
package holds its source archive too, as SOURCE\\QUELVAN\\SOURCES.TGZ, named
by the LSM and the README. The test beds unpack it onto a drive C with
unpack().
"""
import argparse
import re
import sys
import zipfile
from pathlib import Path
from typing import List, Optional

FILES = ["APPINFO/QUELVAN.LSM", "BIN/QUELVAN.COM", "DOC/QUELVAN/LICENSE.TXT",
         "DOC/QUELVAN/README.TXT"]
TEXTS = [name for name in FILES if not name.endswith(".COM")]
FOLDERS = ["APPINFO/", "BIN/", "DOC/", "DOC/QUELVAN/"]
SOURCE = "SOURCE/QUELVAN/SOURCES.TGZ"
SOURCE_FOLDERS = ["SOURCE/", "SOURCE/QUELVAN/"]
SOURCE_DOS = "SOURCE\\QUELVAN\\SOURCES.TGZ"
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


def source_problems(archive: zipfile.ZipFile, source: bytes, version: str) -> List[str]:
    """The source archive's bytes, named by the LSM and the README."""
    problems = []
    if archive.read(SOURCE) != source:
        problems.append(f"{SOURCE} is not the source archive")
    tarball = f"quelvan-{version}.tar.gz"
    lsm = archive.read("APPINFO/QUELVAN.LSM").decode("ascii", "replace")
    named = rf"^Sources:\s+{re.escape(SOURCE_DOS)} \({re.escape(tarball)}\)\r$"
    if not re.search(named, lsm, re.M):
        problems.append(f"QUELVAN.LSM names no {SOURCE_DOS}")
    readme = " ".join(archive.read("DOC/QUELVAN/README.TXT").decode("ascii", "replace").split())
    if SOURCE_DOS not in readme or tarball not in readme:
        problems.append(f"README.TXT tells of no {SOURCE_DOS}, {tarball}")
    return problems


def problems_of(package: Path, program: bytes, version: str,
                source: Optional[bytes] = None) -> List[str]:
    """`source`: the release's source archive, which the package must carry;
    without it, the package must carry none."""
    files = sorted(FILES + ([SOURCE] if source is not None else []))
    folders = FOLDERS + (SOURCE_FOLDERS if source is not None else [])
    with zipfile.ZipFile(package) as archive:
        names = archive.namelist()
        if sorted(name for name in names if not name.endswith("/")) != files:
            return [f"holds {names}, not {files}"]
        problems = [f"{name}: no upper-case 8.3 name" for name in names
                    if not all(NAME_8_3.fullmatch(part) for part in name.rstrip("/").split("/"))]
        problems += [f"{name}: no such folder" for name in names
                     if name.endswith("/") and name not in folders]
        if archive.read("BIN/QUELVAN.COM") != program:
            problems.append("BIN/QUELVAN.COM is not the program built")
        for name in TEXTS:
            problems += text_problems(name, archive.read(name))
        problems += lsm_problems(archive.read("APPINFO/QUELVAN.LSM"), version)
        if source is not None:
            problems += source_problems(archive, source, version)
        else:
            problems += [f"{name}: tells of {SOURCE_DOS}, which the package does not carry"
                         for name in TEXTS if SOURCE_DOS in " ".join(
                             archive.read(name).decode("ascii", "replace").split())]
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, required=True)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", type=Path, help="the source archive the package must carry")
    args = parser.parse_args()
    problems = problems_of(args.package, args.program.read_bytes(), args.version,
                           args.source.read_bytes() if args.source else None)
    for problem in problems:
        print(f"FAIL {problem}")
    print(f"{args.package.name}: " + ("not a sound FreeDOS package" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

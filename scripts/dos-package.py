#!/usr/bin/env python3
"""Packs QUELVAN.COM as a FreeDOS package: a .zip with APPINFO\\QUELVAN.LSM,
BIN\\QUELVAN.COM, DOC\\QUELVAN\\README.TXT and DOC\\QUELVAN\\LICENSE.TXT.

Every name is 8.3 and upper case, every text plain ASCII with CRLF line
ends and lines DOS's TYPE shows whole; a text that is not refuses to pack.
The entries come in a fixed order with the time of SOURCE_DATE_EPOCH (else
now) and MS-DOS attributes, so the same inputs give the same bytes.
"""
import argparse
import os
import re
import sys
import time
import zipfile
from pathlib import Path
from typing import List, Tuple

NAME_8_3 = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")
WIDEST_LINE = 79          # an 80th column would make TYPE wrap onto an empty line
ATTRIBUTE_FOLDER = 0x10
ATTRIBUTE_ARCHIVE = 0x20


def dos_text(text: str, source: str) -> bytes:
    problems = [f"line {number}: {why}" for number, line in enumerate(text.splitlines(), 1)
                for why in (["not ASCII"] if not line.isascii() else [])
                + ([f"{len(line)} columns"] if len(line) > WIDEST_LINE else [])
                + (["a tab"] if "\t" in line else [])]
    if problems:
        sys.exit(f"{source}: " + "; ".join(problems))
    return "".join(line + "\r\n" for line in text.splitlines()).encode("ascii")


def dos_time(epoch: int) -> Tuple[int, int, int, int, int, int]:
    """The UTC time as a zip entry holds it: DOS dates start in 1980 and
    count seconds in twos."""
    stamp = time.gmtime(max(epoch, 315532800))
    return (stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min,
            stamp.tm_sec // 2 * 2)


def entry(name: str, stamp, folder: bool) -> zipfile.ZipInfo:
    for part in name.rstrip("/").split("/"):
        if not NAME_8_3.fullmatch(part):
            sys.exit(f"{name}: {part} is no upper-case 8.3 name")
    info = zipfile.ZipInfo(name, stamp)
    info.create_system = 0  # MS-DOS: the attributes are DOS's
    info.external_attr = ATTRIBUTE_FOLDER if folder else ATTRIBUTE_ARCHIVE
    info.compress_type = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
    return info


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", type=Path, required=True, help="QUELVAN.COM")
    parser.add_argument("--version", required=True)
    parser.add_argument("--contact", required=True, help="the maintainers' mail address")
    parser.add_argument("--lsm", type=Path, required=True, help="the LSM entry, with @VERSION@, @DATE@ and @EMAIL@")
    parser.add_argument("--readme", type=Path, required=True, help="the README, with @VERSION@")
    parser.add_argument("--licence", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()

    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or time.time())
    fill = {"@VERSION@": args.version, "@DATE@": time.strftime("%Y-%m-%d", time.gmtime(epoch)),
            "@EMAIL@": args.contact}

    def filled(path: Path) -> bytes:
        text = path.read_text(encoding="utf-8")
        for key, value in fill.items():
            text = text.replace(key, value)
        return dos_text(text, str(path))

    files: List[Tuple[str, bytes]] = [
        ("APPINFO/QUELVAN.LSM", filled(args.lsm)),
        ("BIN/QUELVAN.COM", args.program.read_bytes()),
        ("DOC/QUELVAN/LICENSE.TXT", filled(args.licence)),
        ("DOC/QUELVAN/README.TXT", filled(args.readme)),
    ]
    stamp = dos_time(epoch)
    partial = args.out.with_name(args.out.name + ".part")
    with zipfile.ZipFile(partial, "w") as archive:
        folders_made = set()
        for name, data in files:
            parts = name.split("/")[:-1]
            for depth in range(1, len(parts) + 1):
                folder = "/".join(parts[:depth]) + "/"
                if folder not in folders_made:
                    folders_made.add(folder)
                    archive.writestr(entry(folder, stamp, True), b"")
            archive.writestr(entry(name, stamp, False), data, compresslevel=9)
    partial.replace(args.out)


if __name__ == "__main__":
    main()

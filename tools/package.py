#!/usr/bin/env python3
"""Makes quelvan's packages, the same bytes from the same inputs:

  package.py deb BUILD OUT        OUT/quelvan_VERSION_ARCH.deb from a Linux build
  package.py windows BUILD OUT    OUT/quelvan-VERSION-windows-x86_64.zip from a Windows build
  package.py web BUILD OUT        OUT/quelvan-VERSION.html and OUT/quelvan-VERSION-web.zip
                                  from a web build
  package.py dos --program ... --out ZIP   the FreeDOS package of QUELVAN.COM

The .deb and the Windows .zip hold what `cmake --install --strip` puts in a
fresh folder, with the control fields and the package's name that the build
wrote into BUILD/packaging; a static Linux program's .deb names the glibc
source it was linked with in Built-Using, as this machine's dpkg knows it.
The Windows .zip holds its files at the top, with no folder: Explorer's
Extract All makes one named after the .zip. Every time stamp is SOURCE_DATE_EPOCH (else now),
entries come in byte order of their names and permissions are set, not taken
from the umask, so two builds of the same sources give the same packages.

The page ships in both its forms: the one file that opens from disk, and a
.zip of the hosted folder with its files at the top, for a web server.

The FreeDOS package holds APPINFO\\QUELVAN.LSM, BIN\\QUELVAN.COM,
DOC\\QUELVAN\\README.TXT and DOC\\QUELVAN\\LICENSE.TXT and, given --source,
the release's source archive as SOURCE\\QUELVAN\\SOURCES.TGZ; the texts' lines
that begin with @SOURCE@ are kept only then. Every name is 8.3 and upper
case, every text plain ASCII with CRLF line ends and lines DOS's TYPE shows
whole; a text that is not refuses to pack.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path
from typing import List, Optional, Tuple

NAME_8_3 = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")
WIDEST_LINE = 79          # an 80th column would make TYPE wrap onto an empty line
ATTRIBUTE_FOLDER = 0x10
ATTRIBUTE_ARCHIVE = 0x20
DOS_EPOCH = 315532800     # 1980-01-01, the first time a zip entry can hold
DOS_SOURCE = "SOURCE/QUELVAN/SOURCES.TGZ"
SOURCE_LINE = "@SOURCE@"  # a text's line about the sources, kept when they are packed

# A zip entry: its name (a folder's ends in "/") and its bytes (None for a folder).
Entry = Tuple[str, Optional[bytes]]


def source_date() -> int:
    return int(os.environ.get("SOURCE_DATE_EPOCH") or time.time())


def write_zip(out: Path, entries: List[Entry], epoch: int) -> None:
    """A zip of MS-DOS origin: DOS attributes, no Unix modes or extra fields,
    the time in UTC (DOS counts seconds in twos), folders before what they hold."""
    stamp = time.gmtime(max(epoch, DOS_EPOCH))
    date_time = (stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min,
                 stamp.tm_sec // 2 * 2)
    partial = out.with_name(out.name + ".part")
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 0
            if data is None:
                info.external_attr = ATTRIBUTE_FOLDER
                archive.writestr(info, b"")
            else:
                info.external_attr = ATTRIBUTE_ARCHIVE
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data, compresslevel=9)
    partial.replace(out)


def with_folders(files: List[Tuple[str, bytes]]) -> List[Entry]:
    """The files in byte order of their names, each folder once before its first file."""
    entries: List[Entry] = []
    seen = set()
    for name, data in sorted(files):
        parts = name.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            folder = "/".join(parts[:depth]) + "/"
            if folder not in seen:
                seen.add(folder)
                entries.append((folder, None))
        entries.append((name, data))
    return entries


def installed(build: Path, prefix: str, stage: Path) -> Path:
    """Installs BUILD, stripped, under `stage` as if into `prefix`; the root of that tree."""
    subprocess.run(["cmake", "--install", str(build), "--prefix", prefix, "--strip"],
                   env=dict(os.environ, DESTDIR=str(stage)), check=True,
                   stdout=subprocess.DEVNULL)
    return stage / prefix.lstrip("/")


def query(*args: str) -> str:
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def built_using(build: Path) -> Optional[str]:
    """Built-Using of a static program: the glibc source of the libc.a the
    build linked, from the package that owns it. A cross compiler's libc.a
    comes from a package of another source, which names glibc's in its own
    Built-Using."""
    record = build / "packaging" / "static-libc"
    if not record.exists():
        return None
    libc = record.read_text().strip()
    owner = query("dpkg-query", "--search", libc).split(": ")[0]
    source, version, using = query("dpkg-query", "--show",
                                   "--showformat=${source:Package}\t${source:Version}\t${Built-Using}",
                                   owner).split("\t")
    if source == "glibc":
        return f"glibc (= {version})"
    named = re.search(r"(?:^|, )glibc \(= ([^)]+)\)", using)
    if not named:
        sys.exit(f"{libc}: its package {owner} names no glibc source")
    return f"glibc (= {named.group(1)})"


def deb(build: Path, out: Path) -> Path:
    control = (build / "packaging" / "control").read_text()
    fields = dict(line.split(": ", 1) for line in control.splitlines() if ": " in line)
    using = built_using(build)
    name = f"{fields['Package']}_{fields['Version']}_{fields['Architecture']}.deb"
    epoch = source_date()
    with tempfile.TemporaryDirectory(prefix="quelvan-deb-") as temp:
        root = Path(temp) / "root"
        installed(build, "/usr", root)
        paths = sorted(root.rglob("*"))
        # Installed-Size as dpkg-gencontrol counts it: each file in whole
        # KiB, one for each folder, the package's root among them.
        size = 1 + sum(-(-p.stat().st_size // 1024) if p.is_file() else 1 for p in paths)
        sums = "".join(f"{hashlib.md5(p.read_bytes()).hexdigest()}  {p.relative_to(root)}\n"
                       for p in paths if p.is_file())
        meta = root / "DEBIAN"
        meta.mkdir()
        head, description = control.split("Description: ", 1)
        added = (f"Built-Using: {using}\n" if using else "") + f"Installed-Size: {size}\n"
        (meta / "control").write_text(head + added + "Description: " + description)
        (meta / "md5sums").write_text(sums)
        for path in [root, *paths, meta, *meta.iterdir()]:
            executable = path.is_dir() or os.access(path, os.X_OK)
            path.chmod(0o755 if executable else 0o644)
            os.utime(path, (epoch, epoch), follow_symlinks=False)
        out.mkdir(parents=True, exist_ok=True)
        # dpkg-deb takes the time of its own members from SOURCE_DATE_EPOCH.
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root),
                        str(out / name)], env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)),
                       check=True, stdout=subprocess.DEVNULL)
    return out / name


def windows(build: Path, out: Path) -> Path:
    """The installed files at the top of the .zip."""
    name = (build / "packaging" / "zip-name").read_text().strip()
    with tempfile.TemporaryDirectory(prefix="quelvan-zip-") as temp:
        root = installed(build, "/", Path(temp))
        files = [(p.relative_to(root).as_posix(), p.read_bytes())
                 for p in root.rglob("*") if p.is_file()]
    out.mkdir(parents=True, exist_ok=True)
    write_zip(out / f"{name}.zip", with_folders(files), source_date())
    return out / f"{name}.zip"


def web(build: Path, out: Path) -> Tuple[Path, Path]:
    """The single file as it is, and the hosted folder's files in a .zip."""
    cache = (build / "CMakeCache.txt").read_text()
    version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", cache, re.M).group(1)
    site = build / "site"
    files = [(p.relative_to(site).as_posix(), p.read_bytes())
             for p in site.rglob("*") if p.is_file()]
    out.mkdir(parents=True, exist_ok=True)
    page = out / f"quelvan-{version}.html"
    page.write_bytes((build / "quelvan.html").read_bytes())
    os.chmod(page, 0o644)
    hosted = out / f"quelvan-{version}-web.zip"
    write_zip(hosted, with_folders(files), source_date())
    return page, hosted


def dos_text(text: str, source: str) -> bytes:
    problems = [f"line {number}: {why}" for number, line in enumerate(text.splitlines(), 1)
                for why in (["not ASCII"] if not line.isascii() else [])
                + ([f"{len(line)} columns"] if len(line) > WIDEST_LINE else [])
                + (["a tab"] if "\t" in line else [])]
    if problems:
        sys.exit(f"{source}: " + "; ".join(problems))
    return "".join(line + "\r\n" for line in text.splitlines()).encode("ascii")


def dos(args: argparse.Namespace) -> Path:
    epoch = source_date()
    fill = {"@VERSION@": args.version, "@DATE@": time.strftime("%Y-%m-%d", time.gmtime(epoch)),
            "@EMAIL@": args.contact}

    def filled(path: Path) -> bytes:
        lines = [line[len(SOURCE_LINE):] if line.startswith(SOURCE_LINE) else line
                 for line in path.read_text(encoding="utf-8").splitlines()
                 if args.source or not line.startswith(SOURCE_LINE)]
        text = "".join(line + "\n" for line in lines)
        for key, value in fill.items():
            text = text.replace(key, value)
        return dos_text(text, str(path))

    files = [("APPINFO/QUELVAN.LSM", filled(args.lsm)),
             ("BIN/QUELVAN.COM", args.program.read_bytes()),
             ("DOC/QUELVAN/LICENSE.TXT", filled(args.licence)),
             ("DOC/QUELVAN/README.TXT", filled(args.readme))]
    if args.source:
        files.append((DOS_SOURCE, args.source.read_bytes()))
    for name, _ in files:
        for part in name.split("/"):
            if not NAME_8_3.fullmatch(part):
                sys.exit(f"{name}: {part} is no upper-case 8.3 name")
    write_zip(args.out, with_folders(files), epoch)
    return args.out


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    kinds = parser.add_subparsers(dest="kind", required=True)
    for kind in ("deb", "windows", "web"):
        sub = kinds.add_parser(kind)
        sub.add_argument("build", type=Path, help="the build folder")
        sub.add_argument("out", type=Path, help="the folder the package goes into")
    sub = kinds.add_parser("dos")
    sub.add_argument("--program", type=Path, required=True, help="QUELVAN.COM")
    sub.add_argument("--version", required=True)
    sub.add_argument("--contact", required=True, help="the maintainers' mail address")
    sub.add_argument("--lsm", type=Path, required=True,
                     help="the LSM entry, with @VERSION@, @DATE@ and @EMAIL@")
    sub.add_argument("--readme", type=Path, required=True, help="the README, with @VERSION@")
    sub.add_argument("--licence", type=Path, required=True)
    sub.add_argument("--source", type=Path, help="the source archive, for SOURCE\\QUELVAN")
    sub.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()
    if args.kind == "deb":
        made = deb(args.build, args.out)
    elif args.kind == "windows":
        made = windows(args.build, args.out)
    elif args.kind == "web":
        made = " ".join(str(p) for p in web(args.build, args.out))
    else:
        made = dos(args)
    print(made)


if __name__ == "__main__":
    main()

"""Reads the release files down to their headers, for what a listing hides:
the order of a zip's entries and every time stamp a package carries. A
build may take time from nowhere but SOURCE_DATE_EPOCH: the .deb's ar
members and tar entries, the source archive's entries, each zip entry and
the Windows program's PE header hold exactly that time; gzip members hold
none (zero).
"""
import io
import struct
import tarfile
import time
import zipfile
from pathlib import Path
from typing import List, Tuple

AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60
GZIP_NAME_FLAG = 0x08
ZIP_LOCAL_MAGIC = b"PK\x03\x04"


def ar_members(data: bytes) -> List[Tuple[str, int, bytes]]:
    """Name, time and bytes of each member of an ar archive, as a .deb is."""
    if not data.startswith(AR_MAGIC):
        raise ValueError("not an ar archive")
    members, at = [], len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + AR_HEADER]
        name, stamp, size = header[:16], header[16:28], header[48:58]
        start = at + AR_HEADER
        end = start + int(size)
        members.append((name.decode().strip().rstrip("/"), int(stamp), data[start:end]))
        at = end + (end % 2)
    return members


def gzip_stamp_problems(name: str, data: bytes) -> List[str]:
    problems = []
    if data[3] & GZIP_NAME_FLAG:
        problems.append(f"{name}: gzip keeps a file name")
    stamp = struct.unpack_from("<I", data, 4)[0]
    if stamp:
        problems.append(f"{name}: gzip time {stamp}, not none")
    return problems


def in_short(name: str, problems: List[str], shown: int = 3) -> List[str]:
    """One line for a package, whose every entry may have the same fault."""
    if len(problems) <= shown:
        return problems
    return problems[:shown] + [f"{len(problems) - shown} more in {name}"]


def deb_stamp_problems(deb: Path, epoch: int) -> List[str]:
    problems = []
    for member, stamp, data in ar_members(deb.read_bytes()):
        if stamp != epoch:
            problems.append(f"{deb.name} {member}: time {stamp}")
        if not member.endswith((".tar.xz", ".tar.gz", ".tar.zst", ".tar")):
            continue
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            for entry in tar:
                if entry.mtime != epoch:
                    problems.append(f"{deb.name} {member} {entry.name}: time {entry.mtime}")
                if entry.isfile() and entry.name.endswith(".gz"):
                    content = tar.extractfile(entry).read()
                    problems += gzip_stamp_problems(f"{deb.name} {entry.name}", content)
    return in_short(deb.name, problems)


def tar_gz_stamp_problems(archive: Path, epoch: int) -> List[str]:
    data = archive.read_bytes()
    problems = gzip_stamp_problems(archive.name, data)
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        problems += [f"{archive.name} {entry.name}: time {entry.mtime}" for entry in tar
                     if entry.mtime != epoch]
    return in_short(archive.name, problems)


def dos_date_time(epoch: int) -> Tuple[int, ...]:
    """A zip entry's time of `epoch`: UTC, whole seconds in twos."""
    t = time.gmtime(epoch)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def local_extra(archive: zipfile.ZipFile, info: zipfile.ZipInfo) -> bytes:
    """The extra field of an entry's local header, where a time may hide
    that the central directory does not show."""
    archive.fp.seek(info.header_offset)
    header = archive.fp.read(30)
    if not header.startswith(ZIP_LOCAL_MAGIC):
        raise ValueError(f"{info.filename}: no local header at {info.header_offset}")
    name_length, extra_length = struct.unpack_from("<HH", header, 26)
    archive.fp.seek(info.header_offset + 30 + name_length)
    return archive.fp.read(extra_length)


def pe_stamp(program: bytes) -> int:
    """TimeDateStamp of a PE file's COFF header."""
    header = struct.unpack_from("<I", program, 0x3C)[0]
    if program[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    return struct.unpack_from("<I", program, header + 8)[0]


def zip_stamp_problems(package: Path, epoch: int) -> List[str]:
    want = dos_date_time(epoch)
    problems = []
    with zipfile.ZipFile(package) as archive:
        for info in archive.infolist():
            where = f"{package.name} {info.filename}"
            if info.date_time != want:
                problems.append(f"{where}: time {info.date_time}, not {want}")
            if info.extra or local_extra(archive, info):
                problems.append(f"{where}: an extra field, which may hold a time")
            if info.filename.lower().endswith(".exe"):
                stamp = pe_stamp(archive.read(info))
                if stamp != epoch:
                    problems.append(f"{where}: link time {stamp}")
    return in_short(package.name, problems)


def zip_order_problems(package: Path) -> List[str]:
    """Entries in byte order of their names, in the central directory and in
    the file alike."""
    with zipfile.ZipFile(package) as archive:
        infos = archive.infolist()
    names = [info.filename.encode() for info in infos]
    problems = []
    if names != sorted(names):
        problems.append(f"{package.name}: entries {[n.decode() for n in names]} out of byte order")
    offsets = [info.header_offset for info in infos]
    if offsets != sorted(offsets):
        problems.append(f"{package.name}: entries stored in another order than listed")
    return problems

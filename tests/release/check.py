"""Checks the release files: scripts/release.sh, run in two clean clones of
HEAD that lie in two different folders, must give the same bytes. Then
SHA256SUMS must hold, lintian must find no error and no warning in the
.deb, the two .zips must have their form, and the .deb must install with
dpkg -i, patch a save file with the installed program, and leave nothing
behind after dpkg -r. That last case needs root and a machine without
quelvan; elsewhere it is skipped, with the reason.
"""
import argparse
import contextlib
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import List, Optional

import scenarios as sc

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "dos"))
import package_check as dos_package  # noqa: E402

DPKG_LOCK_SECONDS = 120   # another dpkg or apt may hold the lock meanwhile
INSTALL_LOCK = Path("/var/lock/quelvan-release-check")


def run(*args, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def release(repo: Path, clone: Path, out: Path) -> List[str]:
    done = run("git", "clone", "--quiet", "--no-hardlinks", str(repo), str(clone))
    if done.returncode == 0:
        done = run(str(clone / "scripts" / "release.sh"), str(out), stdin=subprocess.DEVNULL)
    return [f"{clone}: {done.stderr.strip()[-500:]}"] if done.returncode else []


def compare(first: Path, second: Path) -> List[str]:
    names = sorted(p.name for p in first.iterdir())
    if names != sorted(p.name for p in second.iterdir()):
        return [f"different files: {names} and {sorted(p.name for p in second.iterdir())}"]
    return [f"{name} differs" for name in names
            if (first / name).read_bytes() != (second / name).read_bytes()]


def windows_zip_problems(package: Path) -> List[str]:
    folder = package.name[:-len(".zip")] + "/"
    want = [folder, folder + "LICENSE.txt", folder + "README.txt", folder + "quelvan.exe"]
    with zipfile.ZipFile(package) as archive:
        if sorted(archive.namelist()) != want:
            return [f"holds {archive.namelist()}, not {want}"]
        problems = []
        for name in want[1:3]:
            text = archive.read(name)
            if re.search(rb"(?<!\r)\n|\r(?!\n)", text) or not text.endswith(b"\r\n"):
                problems.append(f"{name}: a line end other than CRLF")
        if not archive.read(want[3]).startswith(b"MZ"):
            problems.append("quelvan.exe is no Windows program")
    return problems


def deb_paths(deb: Path) -> List[str]:
    listing = run("dpkg-deb", "--contents", str(deb), check=True).stdout
    return [line.split(None, 5)[5].lstrip(".").rstrip("/") or "/" for line in listing.splitlines()]


def dpkg(*args: str) -> subprocess.CompletedProcess:
    """dpkg, waiting while another package tool holds its lock."""
    deadline = time.monotonic() + DPKG_LOCK_SECONDS
    while True:
        done = run("dpkg", *args, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        if done.returncode == 0 or "lock" not in done.stderr or time.monotonic() > deadline:
            return done
        time.sleep(2)


@contextlib.contextmanager
def install_lock():
    """Held from the look at the system to the removal: a second check on the
    same machine would otherwise remove the package under this one's run."""
    try:
        lock = open(INSTALL_LOCK, "w")
    except OSError:  # no right to the lock: the install is skipped anyway
        yield
        return
    with lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def why_not_install(deb: Path, paths: List[str]) -> Optional[str]:
    if os.geteuid() != 0:
        return "dpkg -i needs root"
    if shutil.which("dpkg") is None:
        return "dpkg is missing"
    status = run("dpkg-query", "-W", "-f=${db:Status-Status}", "quelvan").stdout
    if status not in ("", "not-installed"):
        return f"quelvan is {status} on this machine; the test would replace it"
    present = [path for path in paths if os.path.isfile(path)]
    if present:
        return f"{', '.join(present)} exist already; the test would overwrite them"
    return None


def install_problems(deb: Path, paths: List[str]) -> List[str]:
    folders_before = {path for path in paths if os.path.isdir(path)}
    done = dpkg("-i", str(deb))
    if done.returncode:
        return [f"dpkg -i: {done.stderr.strip()}"]
    problems = []
    try:
        with tempfile.TemporaryDirectory(prefix="quelvan-installed-") as temp:
            save = Path(temp) / sc.SAVE_DIR / sc.SAVE_NAME
            save.parent.mkdir()
            before = sc.random_save()
            save.write_bytes(before)
            ran = subprocess.run(["/usr/bin/quelvan", "2"], capture_output=True,
                                 stdin=subprocess.DEVNULL, timeout=20,
                                 env=dict(os.environ, QUELVAN_DRIVE_C=temp))
            if (ran.returncode, ran.stdout, ran.stderr) != (0, b"", b""):
                problems.append(f"the installed program: status {ran.returncode}, "
                                f"output {ran.stdout!r}, errors {ran.stderr!r}")
            if save.read_bytes() != sc.patched(before, 2):
                problems.append("the installed program did not patch player 2")
        # A machine may tell dpkg to leave manual pages out.
        page = "/usr/share/man/man1/quelvan.1.gz"
        if os.path.exists(page) and shutil.which("man"):
            found = run("man", "--where", "quelvan").stdout.strip()
            if found != page:
                problems.append(f"man finds {found or 'no page'}, not {page}")
    finally:
        done = dpkg("-r", "quelvan")
        if done.returncode:
            problems.append(f"dpkg -r: {done.stderr.strip()}")
    status = run("dpkg-query", "-W", "-f=${db:Status-Status}", "quelvan").stdout
    if status not in ("", "not-installed"):
        problems.append(f"after dpkg -r the package is {status}")
    problems += [f"{path} stayed" for path in paths
                 if os.path.lexists(path) and path not in folders_before]
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repo", type=Path, default=HERE.parents[1])
    args = parser.parse_args()
    tally = sc.Tally()
    head = run("git", "-C", str(args.repo), "log", "-1", "--format=%h %s").stdout.strip()
    print(f"release files of HEAD, {head}; changes not committed are not in them")
    work = Path(tempfile.mkdtemp(prefix="quelvan-release-"))
    try:
        # Two folders of different names and depths.
        outs = [work / "a" / "out", work / "b" / "out"]
        clones = [work / "a" / "quelvan", work / "b" / "some" / "other-name"]
        with ThreadPoolExecutor(2) as pool:
            made = list(pool.map(release, [args.repo] * 2, clones, outs))
        tally.case("release.sh in two clones", made[0] + made[1])
        if made[0] or made[1]:
            return tally.end()
        tally.case("both give the same bytes", compare(*outs))
        out = outs[0]
        sums = run("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=out)
        listed = sorted(line.split()[1] for line in (out / "SHA256SUMS").read_text().splitlines())
        tally.case("SHA256SUMS", ([sums.stdout + sums.stderr] if sums.returncode else [])
                   + ([f"lists {listed}"] if listed != sorted(p.name for p in out.iterdir()
                                                           if p.name != "SHA256SUMS") else []))
        debs = sorted(out.glob("quelvan_*_amd64.deb"))
        windows = sorted(out.glob("quelvan-*-windows-x86_64.zip"))
        dos = sorted(out.glob("quelvan-*-dos.zip"))
        if not (len(debs) == len(windows) == len(dos) == 1):
            tally.case("the release files", [f"found {sorted(p.name for p in out.iterdir())}"])
            return tally.end()
        deb = debs[0]
        version = deb.name.split("_")[1]
        lint = run("lintian", "--fail-on", "error,warning", str(deb))
        tally.case("lintian: no error, no warning",
                   [lint.stdout + lint.stderr] if lint.returncode else [])
        tally.case(windows[0].name, windows_zip_problems(windows[0]))
        unpacked = work / "deb"
        run("dpkg-deb", "--extract", str(deb), str(unpacked), check=True)
        program = (unpacked / "usr/share/quelvan/QUELVAN.COM").read_bytes()
        tally.case(dos[0].name + ", its QUELVAN.COM the .deb's",
                   dos_package.problems_of(dos[0], program, version))
        paths = deb_paths(deb)
        with install_lock():
            reason = why_not_install(deb, paths)
            if reason:
                print(f"skipped: dpkg -i, a run, dpkg -r: {reason}")
            else:
                tally.case("dpkg -i, a run of the installed program, dpkg -r: nothing stays",
                           install_problems(deb, paths))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())

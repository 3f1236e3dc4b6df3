"""Checks the release files: scripts/release.sh, run in two clean clones of
HEAD that lie in two different folders and start at least two seconds
apart, must give the same bytes. Then SHA256SUMS must hold; lintian must
say nothing of any .deb, not even pedantic notes or information;
Installed-Size must be what dpkg-gencontrol counts and Built-Using the
glibc this machine's dpkg has; every zip must list its entries in byte
order; every time stamp must be the last commit's; the .zips and the page
must have their form; the source archive must hold the commit's files and
build and pass its tests, unpacked where there is no git; the DOS package
must carry it; cmake --install must give the Windows .zip's program; the
manual page must bear the changelog's date; the readmes' links must lead
somewhere and the facts they share must read the same; the arm64 and armhf
programs must do under qemu what the amd64 program does, the armhf one on
the oldest Pi's processor too; and the amd64 .deb must install with dpkg
-i, patch a save file with the installed program, and leave nothing behind
after dpkg -r. That last case needs root and a machine without quelvan;
elsewhere it is skipped, with the reason.
"""
import argparse
import base64
import contextlib
import email.utils
import fcntl
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import scenarios as sc

import archives

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "dos"))
sys.path.insert(0, str(HERE.parent / "cross"))
import compare_builds  # noqa: E402
import package_check as dos_package  # noqa: E402

DPKG_LOCK_SECONDS = 120   # another dpkg or apt may hold the lock meanwhile
INSTALL_LOCK = Path("/var/lock/quelvan-release-check")
# The second build starts this much later, so that a time taken from the
# clock differs between them; the check asks for two seconds, DOS's step.
BUILDS_APART = 2.5
LINTIAN = ["lintian", "--pedantic", "--display-info", "--fail-on", "error,warning,info,pedantic"]
# Where each .deb's libc.a comes from, and its program's runs: Raspberry
# Pis' processors under qemu, with no library tree, as the program is static.
# The armhf package is Raspberry Pi OS's on every Pi, the ARMv6 ones too.
DEBS = {
    "amd64": ("libc6-dev", []),
    "arm64": ("libc6-dev-arm64-cross", [["qemu-aarch64", "-cpu", "cortex-a53"]]),
    "armhf": ("libc6-dev-armel-cross", [["qemu-arm", "-cpu", "arm1176"],
                                        ["qemu-arm", "-cpu", "cortex-a7"]]),
}


def run(*args, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def releases(repo: Path, clones: List[Path], outs: List[Path]) -> Tuple[List[str], List[float]]:
    """release.sh in a fresh clone of each, run side by side, each started
    BUILDS_APART after the one before; the problems and the start times.
    SOURCE_DATE_EPOCH is unset: the scripts take the last commit's time."""
    problems: List[str] = []
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    for clone in clones:
        done = run("git", "clone", "--quiet", "--no-hardlinks", str(repo), str(clone))
        if done.returncode:
            problems.append(f"{clone}: {done.stderr.strip()}")
    if problems:
        return problems, []
    started: List[float] = []
    builds = []
    for clone, out in zip(clones, outs):
        if started:
            time.sleep(max(0.0, started[-1] + BUILDS_APART - time.time()))
        log = open(clone.parent / "release.log", "w+")
        started.append(time.time())
        builds.append((clone, log, subprocess.Popen([str(clone / "scripts" / "release.sh"), str(out)],
                                                    stdin=subprocess.DEVNULL, stdout=log,
                                                    stderr=subprocess.STDOUT, env=env)))
    for clone, log, build in builds:
        with log:
            if build.wait():
                log.seek(0)
                problems.append(f"{clone}: {log.read().strip()[-500:]}")
    return problems, started


def compare(first: Path, second: Path) -> List[str]:
    names = sorted(p.name for p in first.iterdir())
    if names != sorted(p.name for p in second.iterdir()):
        return [f"different files: {names} and {sorted(p.name for p in second.iterdir())}"]
    return [f"{name} differs" for name in names
            if (first / name).read_bytes() != (second / name).read_bytes()]


def windows_zip_problems(package: Path) -> List[str]:
    """Its files at the top, as Explorer's Extract All makes the folder."""
    want = ["LICENSE.txt", "README.txt", "quelvan.exe"]
    with zipfile.ZipFile(package) as archive:
        if archive.namelist() != want:
            return [f"holds {archive.namelist()}, not {want}"]
        problems = []
        for name in want[:2]:
            text = archive.read(name)
            if re.search(rb"(?<!\r)\n|\r(?!\n)", text) or not text.endswith(b"\r\n"):
                problems.append(f"{name}: a line end other than CRLF")
        if not archive.read(want[2]).startswith(b"MZ"):
            problems.append("quelvan.exe is no Windows program")
    return problems


SITE_FILES = ["icon-192.png", "icon-512.png", "icon-maskable-512.png", "icon.svg", "index.html",
              "quelvan.js", "quelvan.wasm", "quelvan.webmanifest", "sw.js"]
PAGE_LIMIT = 48 * 1024


def page_problems(page: Path, hosted: Path) -> List[str]:
    """The hosted form's files at the top of its .zip; the single file within
    its size, asking for no file beside it, and running the same program."""
    problems = []
    with zipfile.ZipFile(hosted) as archive:
        if archive.namelist() != SITE_FILES:
            return [f"{hosted.name} holds {archive.namelist()}, not {SITE_FILES}"]
        wasm = archive.read("quelvan.wasm")
    text = page.read_text(encoding="utf-8")
    if len(text.encode()) > PAGE_LIMIT:
        problems.append(f"{page.name}: {len(text.encode())} bytes, more than {PAGE_LIMIT}")
    outside = [ref for ref in re.findall(r'(?:src|href)="([^"]*)"', text)
               if not ref.startswith(("data:", "blob:", "#"))]
    if outside:
        problems.append(f"{page.name} asks for {outside}")
    if base64.b64encode(wasm).decode() not in text:
        problems.append(f"{page.name} does not hold the hosted form's quelvan.wasm")
    return problems


def lintian_problems(deb: Path) -> List[str]:
    lint = run(*LINTIAN, str(deb))
    if lint.returncode or lint.stdout.strip():
        return [f"{deb.name}: {lint.stdout.strip()} {lint.stderr.strip()}"]
    return []


def dpkg_installed_size(tree: Path, work: Path) -> int:
    """Installed-Size as dpkg-gencontrol itself counts it for `tree`."""
    debian = work / "debian"
    debian.mkdir(parents=True)
    (debian / "control").write_text("Source: quelvan\nMaintainer: x <x@example.org>\n\n"
                                    "Package: quelvan\nArchitecture: any\nDescription: x\n x\n")
    (debian / "changelog").write_text("quelvan (1.0) unstable; urgency=medium\n\n  * x\n\n"
                                      " -- x <x@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n")
    fields = run("dpkg-gencontrol", "-pquelvan", f"-P{tree}", "-O", cwd=work, check=True).stdout
    return int(re.search(r"^Installed-Size: (\d+)$", fields, re.M).group(1))


def built_using_problems(deb: Path, arch: str) -> List[str]:
    libc, _ = DEBS[arch]
    shown = run("dpkg-query", "--show", "--showformat=${source:Package} ${source:Version}\t${Built-Using}",
                libc)
    if shown.returncode:
        return [f"{libc} is not installed: {shown.stderr.strip()}"]
    source, using = shown.stdout.split("\t")
    name, version = source.split(" ")
    if name != "glibc":
        named = re.search(r"glibc \(= ([^)]+)\)", using)
        if not named:
            return [f"{libc} names no glibc source in its Built-Using"]
        version = named.group(1)
    want = f"glibc (= {version})"
    got = run("dpkg-deb", "--field", str(deb), "Built-Using").stdout.strip()
    return [] if got == want else [f"{deb.name}: Built-Using {got!r}, not {want!r}"]


def lsm_date_problems(package: Path, epoch: int) -> List[str]:
    with zipfile.ZipFile(package) as archive:
        lsm = archive.read("APPINFO/QUELVAN.LSM").decode("ascii")
    date = re.search(r"^Entered-date:\s*(\S+)", lsm, re.M)
    want = time.strftime("%Y-%m-%d", time.gmtime(epoch))
    if not date or date.group(1) != want:
        return [f"{package.name} QUELVAN.LSM: entered {date and date.group(1)}, not {want}"]
    return []


def same_files(first: Path, second: Path) -> List[str]:
    """The same paths, and the same bytes in every one but the program's."""
    def listing(root: Path) -> Dict[str, Optional[bytes]]:
        return {p.relative_to(root).as_posix(): p.read_bytes() if p.is_file() else None
                for p in root.rglob("*") if p.relative_to(root).as_posix() != "usr/bin/quelvan"}
    a, b = listing(first), listing(second)
    if a.keys() != b.keys():
        return [f"paths {sorted(a.keys() ^ b.keys())} in one only"]
    return [f"{path} differs" for path in sorted(a) if a[path] != b[path]]


def runs_like_amd64(program: Path, emulator: List[str], native: Path) -> List[str]:
    """Every shared case, the program under qemu against the amd64 one."""
    cross = emulator + [str(program)]
    cases = compare_builds.all_cases()
    with ThreadPoolExecutor(2) as pool:
        verdicts = pool.map(lambda c: compare_builds.judge(c, emulator[0], cross, [str(native)]),
                            cases)
        return [f"{case.name}: {p}" for case, problems in zip(cases, verdicts) for p in problems]


def source_problems(archive: Path, clone: Path, version: str) -> List[str]:
    """The commit's files, every one, under the folder quelvan-VERSION."""
    prefix = f"quelvan-{version}/"
    listed = run("git", "-C", str(clone), "ls-tree", "-r", "-z", "--name-only", "HEAD", check=True)
    want = sorted(name for name in listed.stdout.split("\0") if name)
    with tarfile.open(archive) as tar:
        entries = tar.getmembers()
    outside = [e.name for e in entries if not (e.name + "/").startswith(prefix)]
    if outside:
        return [f"{archive.name}: {outside[:3]} outside {prefix}"]
    got = sorted(e.name[len(prefix):] for e in entries if not e.isdir())
    return [] if got == want else [f"{archive.name}: files {sorted(set(got) ^ set(want))[:5]} "
                                   "in one of it and the commit only"]


def build_without_git(archive: Path, work: Path, log: Path) -> Tuple[subprocess.Popen, Path]:
    """`cmake --workflow --preset host` started in the unpacked archive, with
    git kept from finding any clone around it; the run and the folder."""
    work.mkdir(parents=True)
    with tarfile.open(archive) as tar:
        top = tar.getmembers()[0].name.split("/")[0]
    subprocess.run(["tar", "-xzf", str(archive), "-C", str(work)], check=True)
    tree = work / top
    env = dict(os.environ, GIT_CEILING_DIRECTORIES=str(work))
    for name in ("GIT_DIR", "GIT_WORK_TREE", "SOURCE_DATE_EPOCH"):
        env.pop(name, None)
    with open(log, "w") as output:
        return subprocess.Popen(["cmake", "--workflow", "--preset", "host"], cwd=tree, env=env,
                                stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.STDOUT, start_new_session=True), tree


def built_without_git(build: subprocess.Popen, tree: Path, log: Path, version: str) -> List[str]:
    if (tree / ".git").exists():
        return [f"{tree} has a .git"]
    if build.wait():
        return [f"status {build.returncode}: " + log.read_text(errors="replace").strip()[-1500:]]
    shown = run(str(tree / "build" / "host" / "quelvan"), "--version", stdin=subprocess.DEVNULL)
    first = shown.stdout.splitlines()[0].strip() if shown.stdout else ""
    return [] if first == f"quelvan {version}" else [f"--version says {shown.stdout!r}"]


def installed_windows_problems(clone: Path, package: Path, prefix: Path) -> List[str]:
    """A plain `cmake --install` of the release's Windows build, without
    --strip, gives the program the .zip ships."""
    done = run("cmake", "--install", str(clone / "build" / "release" / "windows"),
               "--prefix", str(prefix))
    if done.returncode:
        return [f"cmake --install: {done.stdout.strip()} {done.stderr.strip()}"]
    installed = (prefix / "quelvan.exe").read_bytes()
    with zipfile.ZipFile(package) as archive:
        shipped = archive.read("quelvan.exe")
    if installed != shipped:
        return [f"cmake --install gives another quelvan.exe ({len(installed)} bytes) than the "
                f".zip's ({len(shipped)} bytes)"]
    return []


def manual_date_problems(root: Path) -> List[str]:
    """The manual page's date is the changelog's latest entry's."""
    page = gzip.decompress((root / "usr/share/man/man1/quelvan.1.gz").read_bytes()).decode()
    changelog = gzip.decompress((root / "usr/share/doc/quelvan/changelog.gz").read_bytes()).decode()
    title = re.search(r"^\.TH \S+ \S+ (\S+)", page, re.M)
    trailer = re.search(r"^ -- .*?>  (.+)$", changelog, re.M)
    if not title or not trailer:
        return ["no .TH line in the manual page, or no entry in the changelog"]
    date = email.utils.parsedate_to_datetime(trailer.group(1)).strftime("%Y-%m-%d")
    return [] if title.group(1) == date else [f"the manual page says {title.group(1)}, "
                                              f"the changelog {date}"]


LINK = re.compile(r"\]\(([^)\s]+)\)")


def link_problems(clone: Path) -> List[str]:
    """Every link of a Markdown file to another file of the tree leads to one."""
    listed = run("git", "-C", str(clone), "ls-files", "-z", "*.md", check=True).stdout
    problems = []
    for name in sorted(n for n in listed.split("\0") if n):
        text = (clone / name).read_text(encoding="utf-8")
        for target in LINK.findall(text):
            path = target.split("#")[0]
            if not path or re.match(r"[a-z]+:", path):
                continue
            if not (clone / name).parent.joinpath(path).exists():
                problems.append(f"{name}: a link to {target}, which is not there")
    return problems


def markdown_row(key: str) -> str:
    return rf"^\| {re.escape(key)} \| (.+?) \|$"


def text_row(key: str) -> str:
    """A row of a plain-text table: the key, two blanks or more, the text and
    its lines carried on further in."""
    return rf"^ +{re.escape(key)}  +(\S.*(?:\n {{12,}}\S.*)*)"


READMES = ("README.md", "packaging/windows/README.txt", "packaging/dos/README.TXT")
# Facts that several readmes state, each in its own form: every copy must say the same.
SHARED_FACTS = [
    ("File not found", [markdown_row("File not found"), text_row("File not found"),
                        text_row("File not found")]),
    ("exit status 0", [markdown_row("0"), text_row("0"), text_row("0")]),
    ("exit status 255", [markdown_row("255"), text_row("255"), text_row("255")]),
]


def shared_fact_problems(clone: Path) -> List[str]:
    problems = []
    for fact, patterns in SHARED_FACTS:
        copies = {}
        for name, pattern in zip(READMES, patterns):
            found = re.search(pattern, (clone / name).read_text(encoding="utf-8"), re.M)
            if not found:
                problems.append(f"{name} does not state {fact}")
                continue
            copies[name] = " ".join(found.group(1).replace("`", "").split())
        if len(set(copies.values())) > 1:
            problems.append(f"{fact}: " + "; ".join(f"{n} says {t!r}" for n, t in copies.items()))
    return problems


# Where the readmes list the release's files: the first column of the first
# table under each heading.
FILE_TABLES = [("README.md", "## Getting it"), ("docs/release.md", "## Release files")]


def listed_file_problems(clone: Path, out: Path, version: str) -> List[str]:
    made = sorted(p.name.replace(version, "VERSION") for p in out.iterdir()
                  if p.name != "SHA256SUMS")
    problems = []
    for name, heading in FILE_TABLES:
        text = (clone / name).read_text(encoding="utf-8")
        section = text.split(f"\n{heading}\n", 1)[-1].split("\n#", 1)[0]
        cells = re.findall(r"^\| ([^|]+) \|", section, re.M)[1:]  # past the head
        listed = sorted(n for cell in cells for n in re.findall(r"`([^`]+)`", cell)
                        if n != "SHA256SUMS")
        if listed != made:
            problems.append(f"{name} lists {listed}, the release has {made}")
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
    epoch = int(run("git", "-C", str(args.repo), "log", "-1", "--format=%ct").stdout)
    print(f"release files of HEAD, {head}; changes not committed are not in them")
    work = Path(tempfile.mkdtemp(prefix="quelvan-release-"))
    tarball_build = None
    try:
        # Two folders of different names and depths.
        outs = [work / "a" / "out", work / "b" / "out"]
        clones = [work / "a" / "quelvan", work / "b" / "some" / "other-name"]
        made, started = releases(args.repo, clones, outs)
        tally.case("release.sh in two clones", made)
        if made:
            return tally.end()
        apart = started[1] - started[0]
        tally.case("the two builds started 2 s apart or more",
                   [] if apart >= 2 else [f"{apart:.2f} s apart"])
        tally.case("both give the same bytes", compare(*outs))
        out = outs[0]
        sums = run("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=out)
        listed = sorted(line.split()[1] for line in (out / "SHA256SUMS").read_text().splitlines())
        tally.case("SHA256SUMS", ([sums.stdout + sums.stderr] if sums.returncode else [])
                   + ([f"lists {listed}"] if listed != sorted(p.name for p in out.iterdir()
                                                           if p.name != "SHA256SUMS") else []))
        debs: Dict[str, Path] = {}
        for arch in DEBS:
            debs.update({arch: p for p in out.glob(f"quelvan_*_{arch}.deb")})
        windows = sorted(out.glob("quelvan-*-windows-x86_64.zip"))
        dos = sorted(out.glob("quelvan-*-dos.zip"))
        pages = sorted(out.glob("quelvan-*.html"))
        hosted = sorted(out.glob("quelvan-*-web.zip"))
        sources = sorted(out.glob("quelvan-*.tar.gz"))
        zips = sorted(out.glob("*.zip"))
        if (len(debs) != len(DEBS) or sorted(out.glob("*.deb")) != sorted(debs.values())
                or not (len(windows) == len(dos) == len(pages) == len(hosted) == len(sources)
                        == 1)):
            tally.case("the release files", [f"found {sorted(p.name for p in out.iterdir())}"])
            return tally.end()
        deb = debs["amd64"]
        version = deb.name.split("_")[1]
        source = sources[0]
        named = source.name == f"quelvan-{version}.tar.gz"
        # The longest case: it runs while the others do.
        tarball_log = work / "tarball.log"
        if named:
            tarball_build = build_without_git(source, work / "tarball", tarball_log)
        unpacked = {arch: work / "deb" / arch for arch in debs}
        for arch, path in debs.items():
            unpacked[arch].parent.mkdir(parents=True, exist_ok=True)
            run("dpkg-deb", "--extract", str(path), str(unpacked[arch]), check=True)

        tally.case(" ".join(LINTIAN[:3]) + ": nothing to say",
                   [p for path in debs.values() for p in lintian_problems(path)])
        sizes = []
        for arch, path in debs.items():
            want = dpkg_installed_size(unpacked[arch], work / "gencontrol" / arch)
            got = int(run("dpkg-deb", "--field", str(path), "Installed-Size").stdout)
            sizes += [] if got == want else [f"{path.name}: {got}, dpkg-gencontrol counts {want}"]
        tally.case("Installed-Size as dpkg-gencontrol counts it", sizes)
        tally.case("Built-Using: the glibc this machine's dpkg has",
                   [p for arch, path in debs.items() for p in built_using_problems(path, arch)])
        tally.case("every zip's entries in byte order of their names",
                   [p for path in zips for p in archives.zip_order_problems(path)])
        tally.case(f"every time stamp the last commit's, {epoch}",
                   [p for path in debs.values() for p in archives.deb_stamp_problems(path, epoch)]
                   + [p for path in zips for p in archives.zip_stamp_problems(path, epoch)]
                   + archives.tar_gz_stamp_problems(source, epoch)
                   + lsm_date_problems(dos[0], epoch))
        tally.case(windows[0].name, windows_zip_problems(windows[0]))
        tally.case(f"{pages[0].name} and {hosted[0].name}: one program, the file on its own",
                   page_problems(pages[0], hosted[0]))
        tally.case("the page named with the .deb's version",
                   [] if pages[0].name == f"quelvan-{version}.html" else [pages[0].name])
        tally.case(f"{source.name}: the commit's files, named with the .deb's version",
                   ([] if named else [f"not quelvan-{version}.tar.gz"])
                   + source_problems(source, clones[0], version))
        program = (unpacked["amd64"] / "usr/share/quelvan/QUELVAN.COM").read_bytes()
        tally.case(dos[0].name + ", its QUELVAN.COM the .deb's, the source archive in "
                   + dos_package.SOURCE_DOS,
                   dos_package.problems_of(dos[0], program, version, source.read_bytes()))
        tally.case("cmake --install of the Windows build: the .zip's quelvan.exe",
                   installed_windows_problems(clones[0], windows[0], work / "windows-installed"))
        tally.case("the manual page dated as the changelog's latest entry",
                   [p for arch in debs for p in manual_date_problems(unpacked[arch])])
        tally.case("every link between the Markdown files leads to a file",
                   link_problems(clones[0]))
        tally.case("the facts that several readmes state read the same in each",
                   shared_fact_problems(clones[0]))
        tally.case("the readmes list the release's files",
                   listed_file_problems(clones[0], out, version))
        native = unpacked["amd64"] / "usr/bin/quelvan"
        for arch, (_, emulators) in DEBS.items():
            if emulators:
                tally.case(f"{debs[arch].name}: the amd64 .deb's files",
                           same_files(unpacked["amd64"], unpacked[arch]))
            for emulator in emulators:
                tally.case(f"{debs[arch].name}: its program under {' '.join(emulator)} as the "
                           "amd64 one",
                           runs_like_amd64(unpacked[arch] / "usr/bin/quelvan", emulator, native))
        if tarball_build:
            tally.case(f"{source.name} unpacked with no .git: cmake --workflow --preset host",
                       built_without_git(*tarball_build, tarball_log, version))
        paths = deb_paths(deb)
        with install_lock():
            reason = why_not_install(deb, paths)
            if reason:
                print(f"skipped: dpkg -i, a run, dpkg -r: {reason}")
            else:
                tally.case("dpkg -i, a run of the installed program, dpkg -r: nothing stays",
                           install_problems(deb, paths))
    finally:
        if tarball_build and tarball_build[0].poll() is None:
            os.killpg(tarball_build[0].pid, 9)
            tarball_build[0].wait()
        shutil.rmtree(work, ignore_errors=True)
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())

"""The web page in headless chromium and firefox, driven by puppeteer-core
(browser.js).

Every case is run twice: in the page, and by the Linux build on a drive C
holding the same file with the same tail. The page must give the Linux
build's exit status and output (the report's segment masked), say in plain
words what happened and what to do next, offer the patched file for download
exactly when that build succeeds, with its bytes and under the picked file's
name, show the changed lines of the hex dump, and leave the picked file as
it was. The cases run on the single file opened from disk, a few on the
hosted form; beside them: axe-core in every state at two sizes, the drag
outline, the hosted form framed by another origin and reloaded with its
server gone. Any request that leaves the page fails the run.
"""
import argparse
import base64
import gzip
import http.server
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional

import scenarios as sc

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent

# Picked files of every size that matters to a patch: none, shorter than one
# record, shorter than the four, as the game writes it, longer, and one
# that makes the module's memory grow more than once.
SIZES = [("an empty file", b""), ("a file shorter than one record", sc.random_save(size=100)),
         ("a short file", sc.random_save(size=1000)), ("a 1144-byte file", sc.random_save()),
         ("a long file", sc.random_save(size=1400)),
         ("a 200,000-byte file", sc.random_save(size=200_000))]

# A file that ends where a record ends needs no growing for that record.
RECORD_END_SIZES = [286 * k + 256 for k in range(4)]

# The demo's file: every byte holds its offset modulo 251.
DEMO_SAVE = bytes(i % 251 for i in range(sc.SAVE_SIZE))

# One past the last byte that patching each player writes.
RECORD_ENDS = {k: sc.RECORD_STRIDE * k + 256 for k in range(4)}

SUCCESS = re.compile(r"Patched player ([0-3])\.")
# Where the patched copy goes, said under the button that saves it.
WHERE = re.compile(r"Save it as (.+) in the DOOMDATA folder of the game's drive C \(the folder "
                   r"your emulator mounts as drive C, or C:\\ on a PC running DOS\), keeping "
                   r"the old file under another name\.")
RANGE = "Nothing was patched: the player number must be 0 to 3."
FAILURE = "Nothing was patched: "
NO_FILE = "Nothing was patched: pick a save file first."
REREAD = re.compile(r"^Nothing was patched: .*Pick the file again\.$")
# The words of the failures a player can meet in the page, each its own.
FAILURE_WORDS = {"Overflow": "Nothing was patched: the player number is far too large. "
                             "Type 0, 1, 2 or 3."}
# How the page shows a refusal's exit status.
EXIT_DETAIL = re.compile(r"Exit status (\d+)(: .+)?")
NORMAL_END = "Exit status 0: the program ended normally, having changed nothing."

# Bidirectional controls: a name shows isolated, and is saved without them.
BIDI = re.compile("[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]")

# A sparse file the size of a large disk image: only its first bytes hold
# anything, and only they are compared, with its length.
SPARSE_SIZE = 2_500_000_000


@dataclass
class Case:
    name: str
    typed: str
    save: Optional[bytes]           # the picked file; None: no file picked
    file_name: str = sc.SAVE_NAME
    # input | drop | keyboard | twice | changed | removed | two-drop | sparse | during-run
    way: str = "input"
    first: str = ""                 # for `twice`: what the first patch is typed with
    sparse: int = 0                 # the picked file's length, its bytes past `save` zero
    # for `during-run`: a file picked and patched first, the case's own picked
    # while that run goes on
    first_save: Optional[bytes] = None
    first_sparse: int = 0
    scenario: Optional[sc.Scenario] = None  # the table's expectation, where it has one
    screenshot: bool = False
    # The page's own words where no run of the Linux build compares.
    says: Optional[str] = None      # no-file | reread | two-files
    browsers: tuple = ("chrome", "firefox")

    def job(self) -> dict:
        return {"name": self.name, "typed": self.typed, "way": self.way, "first": self.first,
                "fileName": self.file_name, "screenshot": self.screenshot, "sparse": self.sparse,
                "save": None if self.save is None else base64.b64encode(self.save).decode(),
                "firstSave": None if self.first_save is None
                else base64.b64encode(self.first_save).decode(),
                "firstSparse": self.first_sparse}

    def picked_bytes(self) -> Optional[bytes]:
        """The picked file as the Linux build gets it; a sparse one only as
        far as it is compared."""
        if self.save is None or not self.sparse:
            return self.save
        return self.save + bytes(SPARSE_HEAD - len(self.save))


def one_file(s: sc.Scenario) -> bool:
    """The scenarios that a drive holding one picked file can lay out."""
    return s.save in ("random", "zeros", "empty", "short", "long")


def cases() -> List[Case]:
    found = [Case(f"scenario: {s.name}", s.tail, s.initial_save(), scenario=s)
             for s in sc.SCENARIOS if one_file(s)]
    found += [Case(f"player {k} on {label}", str(k), data)
              for label, data in SIZES for k in range(4)]
    found += [Case(f"player {k} on a file ending at its record's end ({size} bytes)", str(k),
                   sc.random_save(size=size)) for k, size in enumerate(RECORD_END_SIZES)]
    for tail, outcome in sc.TRICKY_NUMBERS:
        expectation = None if outcome is None else sc.number_scenario(tail, outcome)
        found.append(Case(f"tricky number {tail!r}", tail, sc.random_save(), scenario=expectation))
    found += [
        Case("page: no file picked", "2", None, says="no-file"),
        Case("page: dropped onto the page", "2", DEMO_SAVE, "doomsav0.dsg", way="drop",
             screenshot=True),
        Case("page: keyboard only", "PLAYER 1", DEMO_SAVE, "Saved game.DSG", way="keyboard"),
        Case("page: a second patch starts from the picked file", "3", DEMO_SAVE, way="twice",
             first="2"),
        Case("page: a rejected number offers nothing", "4", DEMO_SAVE, way="drop"),
        Case("page: characters outside ASCII are no digits", "\u0662\uff12 1", DEMO_SAVE),
        Case("page: a superscript two is no digit", "\u00b2", DEMO_SAVE,
             scenario=sc.Scenario("", "", player=0)),
        Case("page: a NUL typed is dropped, not the end", "2\u00003", DEMO_SAVE,
             scenario=sc.number_scenario("23", "range")),
        Case("page: a NUL typed before the digit", "\u00002", DEMO_SAVE,
             scenario=sc.Scenario("", "", player=2)),
        # One byte of the tail each: behind the blank, the 3 is the tail's 126th
        # byte, then one past it.
        Case("page: a character outside ASCII is one byte", "\u00e9" * 124 + "3", DEMO_SAVE,
             scenario=sc.Scenario("", "", player=3)),
        Case("page: the tail ends after 126 bytes", "\u00e9" * 125 + "3", DEMO_SAVE,
             scenario=sc.Scenario("", "", player=0)),
        # Firefox reads a changed file's new bytes: there is nothing to refuse.
        Case("page: a file changed after the pick", "2", DEMO_SAVE, way="changed", says="reread",
             browsers=("chrome",)),
        Case("page: a file gone after the pick", "2", DEMO_SAVE, way="removed", says="reread"),
        Case("page: two files dropped", "2", DEMO_SAVE, way="two-drop", says="two-files"),
        Case("page: Overflow in its own words", "9" * 39, DEMO_SAVE),
        Case("page: a name with a right-to-left override", "1", DEMO_SAVE,
             "DOOMSAV0\u202eexe.DSG"),
        Case("page: a sparse file of 2.5 GB", "2", sc.random_save(), way="sparse",
             sparse=SPARSE_SIZE),
        Case("page: a file picked and patched while another's run goes on", "2", DEMO_SAVE,
             "OTHER.DSG", way="during-run", first_save=sc.random_save(),
             first_sparse=300 * 1024 * 1024),
    ]
    return found


def hosted_cases() -> List[Case]:
    return [Case("hosted: a patch", "1", DEMO_SAVE),
            Case("hosted: the range message", "12", DEMO_SAVE),
            Case("hosted: a 200,000-byte file dropped", "3", sc.random_save(size=200_000),
                 way="drop")]


@dataclass
class HostRun:
    status: int
    output: bytes
    save: Optional[bytes]


def host_arguments(typed: str) -> List[str]:
    """The arguments the Linux build gets for what the page's user typed: one
    byte a character, as the page stores it for the program, where NUL, and
    each character outside ASCII, stands as a '?'."""
    text = "".join(c if 0 < ord(c) < 0x80 else "?" for c in typed)
    return sc.tail_arguments(text)


def run_host(program: Path, case: Case, scratch: Path) -> Optional[HostRun]:
    if case.says:
        return None
    root = Path(tempfile.mkdtemp(prefix="quelvan-web-", dir=scratch))
    try:
        drive = root / "drive_c"
        (drive / sc.SAVE_DIR).mkdir(parents=True)
        save = drive / sc.SAVE_DIR / sc.SAVE_NAME
        if case.save is not None:
            save.write_bytes(case.picked_bytes())
        with open(root / "stdout", "wb") as out:
            status = subprocess.run([str(program), *host_arguments(case.typed)],
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    env={**os.environ, "QUELVAN_DRIVE_C": str(drive)},
                                    timeout=60).returncode
        return HostRun(status, (root / "stdout").read_bytes(),
                       save.read_bytes() if save.exists() else None)
    finally:
        shutil.rmtree(root, ignore_errors=True)


# How much of a sparse file's start is compared.
SPARSE_HEAD = 4096


def od_lines(data: bytes, start: int) -> str:
    row = data[start:start + 16]
    return f"{start:06x} " + " ".join(f"{b:02x}" for b in row)


def expected_diff(before: bytes, after: bytes) -> str:
    """The changed lines of `od -A x -t x1 -v`, before (<) then after (>)."""
    lines = []
    for start in range(0, max(len(before), len(after)), 16):
        a, b = before[start:start + 16], after[start:start + 16]
        if a == b:
            continue
        if a:
            lines.append("< " + od_lines(before, start))
        if b:
            lines.append("> " + od_lines(after, start))
    return "\n".join(lines) or "No byte changed."


def first_difference(a: bytes, b: bytes) -> str:
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    return f"from offset {at:#x} (sizes {len(a)} and {len(b)})"


def patched_player(before: bytes, after: Optional[bytes]) -> Optional[int]:
    return next((k for k in range(4) if after is not None and sc.patched(before, k) == after),
                None)


def note_problems(before: bytes, note: str) -> List[str]:
    """What the pick says of a file shorter than a record it may patch: the
    size of the patched copy for each player whose record would grow it."""
    claimed = {int(k): int(n.replace(",", ""))
               for n, k in re.findall(r"([\d,]+) bytes for player (\d)", note)}
    want = {k: len(sc.patched(before, k)) for k in range(4) if RECORD_ENDS[k] > len(before)}
    if claimed != want:
        return [f"the pick says {note!r}, not the sizes {want}"]
    return []


def words_problems(case: Case, host: HostRun, page: dict) -> List[str]:
    said = page["status"]
    if "Exit status" in said or "exit status" in said:
        return [f"the status speaks of exit statuses: {said!r}"]
    before = case.picked_bytes() or b""
    succeeded = host.status == 0 and host.output == b""
    if succeeded:
        found = SUCCESS.fullmatch(said)
        k = patched_player(before, host.save)
        if not found or k is None or int(found.group(1)) != k:
            return [f"after patching player {k} the status says {said!r}"]
        where = WHERE.fullmatch(page["where"])
        if not where or where.group(1) != BIDI.sub("", case.file_name):
            return [f"after a patch the next step says {page['where']!r}"]
    elif host.status == 0:
        if not said.startswith(RANGE):
            return [f"after the range message the status says {said!r}"]
        if page["exit"] != NORMAL_END:
            return [f"after the range message the detail says {page['exit']!r}"]
    elif not said.startswith(FAILURE) or len(said) < len(FAILURE) + 20:
        return [f"after a failure the status says {said!r}"]
    else:
        report = re.search(rb"([^\r\n]+?) in module ", host.output)
        own = FAILURE_WORDS.get(report.group(1).decode() if report else "")
        if own and said != own:
            return [f"after {report.group(1).decode()} the status says {said!r}, not {own!r}"]
    return []


def said_problems(page: dict) -> List[str]:
    """The live region takes each sentence once: never cleared first, never
    an interim text, never the hex dump."""
    said = page.get("said", [])
    problems = []
    if "" in said:
        problems.append(f"the status was cleared on the way: {said!r}")
    if any(text.startswith("Patching") for text in said):
        problems.append(f"the status said an interim text: {said!r}")
    if any(re.search(r"[0-9a-f]{6}( [0-9a-f]{2}){16}", text) for text in said):
        problems.append("the status read out the hex dump")
    if said and said[-1] != page["status"]:
        problems.append(f"the status's changes {said!r} end elsewhere than {page['status']!r}")
    return problems


def judge(case: Case, host: Optional[HostRun], page: dict) -> List[str]:
    if "error" in page:
        return [f"the browser run broke: {page['error']}"]
    problems = list(page.get("problems", [])) + said_problems(page)
    if case.says == "no-file":
        if page["status"] != NO_FILE or page["exit"] or page["offered"]:
            problems.append(f"with no file the page says {page['status']!r}, "
                            f"detail {page['exit']!r}")
        return problems
    if case.says == "reread":
        if not REREAD.match(page["status"]) or page["offered"]:
            problems.append(f"a file that cannot be read again: {page['status']!r}")
        return problems
    if case.says == "two-files":
        if page["status"] != NO_FILE or page["pickedName"] is not None:
            problems.append(f"after two files dropped, Patch says {page['status']!r} with "
                            f"{page['pickedName']!r} picked")
        return problems

    output = base64.b64decode(page["screen"])
    before = case.picked_bytes()
    detail = EXIT_DETAIL.fullmatch(page["exit"])
    status = int(detail.group(1)) if detail else None
    if status != host.status:
        problems.append(f"detail {page['exit']!r}, the Linux build's status {host.status}")
    if sc.masked_segment(output) != sc.masked_segment(host.output):
        problems.append(f"output {output!r}, the Linux build's {host.output!r}")
    problems += words_problems(case, host, page)
    size = case.sparse or len(before)
    if RECORD_ENDS[3] > size:
        problems += note_problems(before, page["picked_note"])
    elif "shorter" in page["picked_note"]:
        problems.append(f"a file of {size} bytes called short: {page['picked_note']!r}")
    if page.get("notes", 1) > 1:
        problems.append(f"the short-file note shows {page['notes']} times")
    succeeded = host.status == 0 and host.output == b""
    download = page.get("download")
    if succeeded:
        if not download:
            problems.append("no download offered after a patch")
        else:
            got = base64.b64decode(download["bytes"])
            want = host.save or b""
            if case.sparse:
                if download["size"] != case.sparse:
                    problems.append(f"the download holds {download['size']} bytes, "
                                    f"not {case.sparse}")
                if download["tail"] != 0:
                    problems.append("the download's end is not the sparse file's zeros")
            if got != want:
                problems.append("the download differs from the Linux build's file: "
                                + first_difference(got, want))
            if download["name"] != BIDI.sub("", case.file_name):
                problems.append(f"downloaded as {download['name']!r}, picked as {case.file_name!r}")
            if page["diff"] != expected_diff(before or b"", want):
                problems.append(f"hex diff {page['diff'][:200]!r}")
    else:
        if download or page["offered"]:
            problems.append("a download offered though nothing was patched")
        if host.save != before:
            problems.append("the Linux build changed the file on a failure")
    picked = base64.b64decode(page["picked"]) if page.get("picked") is not None else None
    if picked != before:
        problems.append("the picked file changed")
    if case.way == "sparse" and page.get("took", 0) > 5000:
        problems.append(f"the patch of {case.sparse:,} bytes took {page['took']} ms")
    s = case.scenario
    if s is not None:
        # The table's judge, on the file this case picked.
        problems += [f"the page against the table: {p}" for p in
                     sc.outcome_problems(status, output, s.status, s.expected_output())]
        if s.player is None:
            table = sc.save_problems(host.save, before)
        else:
            table = sc.patch_problems(before, host.save, s.player)
        problems += [f"the Linux build's file against the table: {p}" for p in table]
    return problems


def load_server():
    """web/serve.py, the hosted form's server with its headers."""
    found = importlib.util.spec_from_file_location("serve", REPO / "web" / "serve.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class Hosting:
    """The hosted form on one port; on another, a page that frames it and a
    switch that stops its server, as if the network went."""

    def __init__(self, site: Path, under: str = "/") -> None:
        self.site = load_server().server(site, quiet=True, under=under)
        hosting = self

        class Control(http.server.BaseHTTPRequestHandler):
            def do_GET(self) -> None:
                if self.path == "/stop":
                    threading.Thread(target=hosting.stop_site).start()
                    body = b"stopped"
                else:
                    body = f'<!DOCTYPE html><title>frame</title><iframe src="{hosting.url}">' \
                           f'</iframe>'.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args) -> None:
                pass

        self.control = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Control)
        self.url = f"http://127.0.0.1:{self.site.server_address[1]}{under}"
        self.control_url = f"http://127.0.0.1:{self.control.server_address[1]}/"
        self.running = True
        for server in (self.site, self.control):
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def stop_site(self) -> None:
        if self.running:
            self.running = False
            self.site.shutdown()
            self.site.server_close()

    def close(self) -> None:
        self.stop_site()
        self.control.shutdown()
        self.control.server_close()


# Every file of the site, and whether it is text.
SERVED = {"": True, "index.html": True, "quelvan.js": True, "sw.js": True,
          "quelvan.webmanifest": True, "icon.svg": True, "quelvan.wasm": False,
          "icon-192.png": False, "icon-512.png": False, "icon-maskable-512.png": False}


def served_problems(url: str, site: Path) -> List[str]:
    """Each file: a cache policy that revalidates, text compressed when the
    browser takes it so, and its bytes intact either way."""
    problems = []
    for name, text in SERVED.items():
        if not (site / (name or "index.html")).is_file():
            problems.append(f"the site has no {name}")
            continue
        want = (site / (name or "index.html")).read_bytes()
        for asks in ("gzip, deflate, br", None):
            request = urllib.request.Request(url + name)
            if asks:
                request.add_header("Accept-Encoding", asks)
            with urllib.request.urlopen(request, timeout=10) as response:
                headers = response.headers
                body = response.read()
            where = f"/{name} ({'gzip' if asks else 'plain'})"
            if "no-cache" not in headers.get("Cache-Control", ""):
                problems.append(f"{where}: Cache-Control {headers.get('Cache-Control')!r}")
            encoding = headers.get("Content-Encoding")
            if asks and text and encoding != "gzip":
                problems.append(f"{where}: sent as {encoding!r}, not compressed")
            if not asks and encoding:
                problems.append(f"{where}: compressed for a browser that takes no compression")
            if encoding == "gzip":
                body = gzip.decompress(body)
                if "Accept-Encoding" not in headers.get("Vary", ""):
                    problems.append(f"{where}: compressed with no Vary: Accept-Encoding")
            if body != want:
                problems.append(f"{where}: the bytes differ from the file's")
            if headers.get("X-Content-Type-Options") != "nosniff":
                problems.append(f"{where}: no X-Content-Type-Options: nosniff")
            if headers.get("Last-Modified"):
                problems.append(f"{where}: a Last-Modified to guess a lifetime from")
    return problems


def loopback_problems(site: Path) -> List[str]:
    server = load_server().server(site, quiet=True)
    try:
        host = server.server_address[0]
        return [] if host in ("127.0.0.1", "::1") else [f"the server listens on {host!r}"]
    finally:
        server.server_close()


class Versions:
    """Two versions of the hosted form, A and B, one byte apart in the page
    and in the module, their files as old as an unzipped release keeps them;
    served under /quelvan/, A first, B once /swap is asked for."""

    def __init__(self, wasm: Path, scratch: Path) -> None:
        root = (scratch / "versions").resolve()
        old = time.time() - 30 * 86400
        for version in "AB":
            source = root / f"web-{version}"
            shutil.copytree(REPO / "web", source)
            # The module marks the page it ran in with its own version.
            for name, mark in (("index.html", f"<!-- version {version} -->\n</body>"),
                               ("quelvan.js", "document.documentElement.dataset.module = "
                                              f'"{version}";\n')):
                text = (source / name).read_text()
                text = text.replace("</body>", mark) if name == "index.html" else text + mark
                (source / name).write_text(text)
            site = root / version
            subprocess.run([sys.executable, str(source / "assemble.py"), "--wasm", str(wasm),
                            "--site", str(site), "--single", str(root / f"{version}.html")],
                           check=True)
            for file in site.iterdir():
                os.utime(file, (old, old))
        self.current = root / "current"
        self.current.symlink_to(root / "A")
        self.served = load_server().server(self.current, quiet=True, under="/quelvan/")
        versions = self

        class Control(http.server.BaseHTTPRequestHandler):
            def do_GET(self) -> None:
                swapped = root / "swapped"
                swapped.symlink_to(root / "B")
                os.replace(swapped, versions.current)
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args) -> None:
                pass

        self.control = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Control)
        port = self.served.server_address[1]
        self.url = f"http://127.0.0.1:{port}/quelvan/"
        self.swap_url = f"http://127.0.0.1:{self.control.server_address[1]}/swap"
        for server in (self.served, self.control):
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def close(self) -> None:
        for server in (self.served, self.control):
            server.shutdown()
            server.server_close()


def header_problems(url: str) -> List[str]:
    with urllib.request.urlopen(url, timeout=10) as response:
        headers = response.headers
        page = response.read().decode()
    problems = []
    policy = headers.get("Content-Security-Policy", "")
    if "frame-ancestors 'none'" not in policy:
        problems.append(f"the policy header {policy!r} lacks frame-ancestors 'none'")
    meta = re.search(r'http-equiv="Content-Security-Policy"\s+content="([^"]+)"', page)
    if not meta or not policy.startswith(meta.group(1)):
        problems.append("the policy header differs from the page's own")
    if headers.get("X-Content-Type-Options") != "nosniff":
        problems.append("no X-Content-Type-Options: nosniff")
    return problems


def png_size(data: bytes) -> Optional[tuple]:
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def in_scope(url: str, scope: str) -> bool:
    """Both relative to the manifest, the start inside the scope."""
    base = "http://site.invalid/games/quelvan/quelvan.webmanifest"
    start, within = urllib.parse.urljoin(base, url), urllib.parse.urljoin(base, scope)
    return (not urllib.parse.urlsplit(url).netloc and not url.startswith("/") and
            start.startswith(within))


def manifest_problems(site: Path) -> List[str]:
    missing = [name for name in ("quelvan.webmanifest", "sw.js") if not (site / name).is_file()]
    if missing:
        return [f"the site has no {name}" for name in missing]
    manifest = json.loads((site / "quelvan.webmanifest").read_text())
    problems = [f"the manifest has no {key}" for key in
                ("id", "name", "start_url", "scope", "display", "icons") if not manifest.get(key)]
    if not in_scope(manifest.get("start_url", "/"), manifest.get("scope", "/")):
        problems.append(f"start_url {manifest.get('start_url')!r} is not relative inside the "
                        f"scope {manifest.get('scope')!r}")
    sizes = set()
    maskable = 0
    for icon in manifest.get("icons", []):
        if not (site / icon["src"]).is_file():
            problems.append(f"the manifest's icon {icon['src']} is missing")
            continue
        if icon.get("type") == "image/png":
            found = png_size((site / icon["src"]).read_bytes())
            if found is None or f"{found[0]}x{found[1]}" != icon.get("sizes"):
                problems.append(f"{icon['src']} is {found}, not a PNG of {icon.get('sizes')}")
            else:
                sizes.add(found)
        maskable += "maskable" in icon.get("purpose", "").split()
    for want in ((192, 192), (512, 512)):
        if want not in sizes:
            problems.append(f"the manifest has no PNG icon of {want[0]} px")
    if not maskable:
        problems.append("the manifest has no maskable icon")
    worker = (site / "sw.js").read_text()
    for name in ("index.html", "quelvan.js", "quelvan.wasm"):
        if f'"{name}"' not in worker:
            problems.append(f"the service worker does not keep {name}")
    return problems


# A file name of 60 characters, with no place to break.
LONG_NAME = "DOOMSAV0_kept_from_the_second_episode_before_its_last_mp.DSG"
assert len(LONG_NAME) == 60

# What the page says the typed text selects, as the program reads it.
PREVIEW = [["2", "^This selects player 2\\.$"],
           ["\uff12", "^This selects player 0: \uff12 is not a digit DOS reads\\.$"],
           ["7", "^This is outside 0 to 3: nothing would be patched\\.$"],
           ["2\u00003", "^This is outside 0 to 3: nothing would be patched\\.$"],
           ["", "^Nothing typed selects player 0\\.$"]]


def find_browser(setting: str, names: List[str]) -> str:
    chosen = os.environ.get(setting)
    if chosen:
        return chosen
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit(f"none of {', '.join(names)} on PATH; name one in {setting} "
                     "(scripts/test-deps.sh installs them)")


BROWSERS = {"chrome": ("QUELVAN_CHROMIUM", ["chromium", "chromium-browser"]),
            "firefox": ("QUELVAN_FIREFOX", ["firefox-esr", "firefox"])}


def axe_source() -> str:
    for folder in os.environ.get("NODE_PATH", "").split(os.pathsep):
        found = Path(folder) / "axe-core" / "axe.min.js"
        if folder and found.is_file():
            return found.read_text()
    raise SystemExit("axe-core is not installed: NODE_PATH names no folder holding it")


def browser_run(name: str, options, all_cases, hosted, hosting: Hosting, under: Hosting,
                versions: Versions, scratch: Path, axe: str) -> Optional[dict]:
    """The browser's results, the cases in the order given."""
    setting, names = BROWSERS[name]
    short = Case("", "", sc.random_save(size=100), "SHORT.DSG")
    full = Case("", "", DEMO_SAVE)
    job = {
        "browser": name,
        "executable": find_browser(setting, names),
        "scratch": str(scratch),
        "screenshot": str(options.artifacts / f"after-patch-{name}.png"),
        "url": options.single.resolve().as_uri(),
        "hosted": hosting.url,
        "framer": hosting.control_url + "frame",
        "stop": hosting.control_url + "stop",
        "hostedUnder": under.url,
        "stopUnder": under.control_url + "stop",
        "versions": versions.url,
        "swap": versions.swap_url,
        "longName": LONG_NAME,
        "preview": PREVIEW,
        "sizes": [{"width": 1280, "height": 800}, {"width": 390, "height": 844}],
        "reflowSizes": [{"width": 320, "height": 640}, {"width": 390, "height": 844}],
        "axeSource": axe,
        "axeFiles": {"short": short.job(), "full": full.job()},
        "cases": [c.job() if name in c.browsers else None for c in all_cases],
        "hostedCases": [c.job() for c in hosted],
    }
    (scratch / f"job-{name}.json").write_text(json.dumps(job))
    results = scratch / f"results-{name}.json"
    driver = subprocess.run(["node", str(options.driver), str(scratch / f"job-{name}.json"),
                             str(results)], timeout=1500)
    if driver.returncode != 0 or not results.exists():
        print(f"the {name} driver failed with status {driver.returncode}")
        return None
    return json.loads(results.read_text())


def tally_browser(tally: sc.Tally, name: str, results: dict, all_cases, hosts, hosted,
                  hosted_runs, shot: Path) -> None:
    for case, host, page in zip(all_cases, hosts, results["cases"]):
        if page is not None:
            tally.case(f"{name}: {case.name}", judge(case, host, page))
    for case, host, page in zip(hosted, hosted_runs, results["hostedCases"]):
        tally.case(f"{name}: {case.name}", judge(case, host, page))
    tally.case(f"{name}: every control has a label", [
        f"{c['id']} has no label" for c in results["controls"] if not c["label"].strip()])
    for state in results["accessibility"]:
        tally.case(f"{name}: axe-core, layout and the live region, {state['state']} at "
                   f"{state['width']} px, {state['scheme']}",
                   [f"{v['id']} ({v['impact']}) at {', '.join(v['targets'])}"
                    for v in state["violations"]] + state["layout"] + state["errors"])
    for state in results["reflow"]:
        tally.case(f"{name}: reflow, {state['state']} at {state['width']} px"
                   f"{' with text spacing' if state['spacing'] else ''}",
                   state["layout"] + state["errors"])
    tally.case(f"{name}: the typed text's preview", results["preview"])
    tally.case(f"{name}: the drag outline", results["drag"])
    if name == "chrome":
        tally.case(f"{name}: with scripts off, only the note", results["noScript"])
    tally.case(f"{name}: the hosted form framed by another origin", results["framing"])
    tally.case(f"{name}: the hosted form after one visit, with its server gone",
               results["offline"])
    tally.case(f"{name}: the hosted form in a folder, after one visit, with its server gone",
               results["offlineUnder"])
    tally.case(f"{name}: a new version arrives whole, and only the page's own cache goes",
               results["update"])
    tally.case(f"{name}: no request but to the page itself",
               [f"asked {url}" for url in results["foreign"]])
    tally.case(f"{name}: a screenshot after a patch",
               [] if shot.exists() and shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
               else [f"{shot} is missing or no PNG"])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", type=Path, required=True, help="the hosted form's folder")
    parser.add_argument("--single", type=Path, required=True, help="the single file")
    parser.add_argument("--host-program", type=Path, required=True, help="the Linux build")
    parser.add_argument("--artifacts", type=Path, required=True, help="where screenshots go")
    parser.add_argument("--browsers", default="chrome,firefox")
    parser.add_argument("--driver", type=Path, default=HERE / "browser.js")
    parser.add_argument("--only", type=re.compile, default=None,
                        help="run only the table's cases whose names match this pattern")
    options = parser.parse_args()
    if not options.host_program.is_file():
        print(f"{options.host_program} is missing: the web build makes it")
        return 1
    for needed in (options.site / "quelvan.wasm", options.single):
        if not needed.is_file():
            print(f"{needed} is missing: the web build makes it")
            return 1
    axe = axe_source()
    options.artifacts.mkdir(parents=True, exist_ok=True)
    browsers = options.browsers.split(",")
    for name in browsers:
        # A screenshot left by an earlier run must not pass for this one's.
        (options.artifacts / f"after-patch-{name}.png").unlink(missing_ok=True)

    all_cases, hosted = cases(), hosted_cases()
    if options.only:
        all_cases = [c for c in all_cases if options.only.search(c.name)]
    tally = sc.Tally()
    tally.case("hosted: the manifest and the service worker's files",
               manifest_problems(options.site))
    tally.case("hosted: the server listens on this machine only", loopback_problems(options.site))
    with tempfile.TemporaryDirectory(prefix="quelvan-web-", dir=options.artifacts) as temp:
        scratch = Path(temp)
        with ThreadPoolExecutor(os.cpu_count() or 1) as pool:
            hosts = list(pool.map(lambda c: run_host(options.host_program, c, scratch),
                                  all_cases + hosted))
        hosted_runs = hosts[len(all_cases):]
        for name in browsers:
            hosting = Hosting(options.site)
            under = Hosting(options.site, under="/games/quelvan/")
            versions = Versions(options.site / "quelvan.wasm", scratch / name)
            try:
                if name == browsers[0]:
                    tally.case("hosted: the server's headers", header_problems(hosting.url))
                    tally.case("hosted: each file's cache policy and compression",
                               served_problems(hosting.url, options.site))
                    tally.case("hosted: in a folder, the same headers",
                               header_problems(under.url))
                results = browser_run(name, options, all_cases, hosted, hosting, under, versions,
                                      scratch, axe)
            finally:
                hosting.close()
                under.close()
                versions.close()
            if results is None:
                tally.case(f"{name}: the driver ran", ["it failed"])
                continue
            tally_browser(tally, name, results, all_cases, hosts, hosted, hosted_runs,
                          options.artifacts / f"after-patch-{name}.png")
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())

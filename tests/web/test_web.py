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

# The demo's file: every byte holds its offset modulo 251.
DEMO_SAVE = bytes(i % 251 for i in range(sc.SAVE_SIZE))

# One past the last byte that patching each player writes.
RECORD_ENDS = {k: sc.RECORD_STRIDE * k + 256 for k in range(4)}

SUCCESS = re.compile(r"Patched player ([0-3])\. Next, save the download as DOOMSAV0\.DSG in "
                     r"the game's DOOMDATA folder \(C:\\DOOMDATA\), keeping the old file")
RANGE = "Nothing was patched: the player number must be 0 to 3."
FAILURE = "Nothing was patched: "
NO_FILE = "Nothing was patched: pick a save file first."
REREAD = re.compile(r"^Nothing was patched: .*Pick the file again\.$")


@dataclass
class Case:
    name: str
    typed: str
    save: Optional[bytes]           # the picked file; None: no file picked
    file_name: str = sc.SAVE_NAME
    way: str = "input"              # input | drop | keyboard | twice | changed | removed | two-drop
    first: str = ""                 # for `twice`: what the first patch is typed with
    scenario: Optional[sc.Scenario] = None  # the table's expectation, where it has one
    screenshot: bool = False
    # The page's own words where no run of the Linux build compares.
    says: Optional[str] = None      # no-file | reread | two-files
    browsers: tuple = ("chrome", "firefox")

    def job(self) -> dict:
        return {"name": self.name, "typed": self.typed, "way": self.way, "first": self.first,
                "fileName": self.file_name, "screenshot": self.screenshot,
                "save": None if self.save is None else base64.b64encode(self.save).decode()}


def one_file(s: sc.Scenario) -> bool:
    """The scenarios that a drive holding one picked file can lay out."""
    return s.save in ("random", "zeros", "empty", "short", "long")


def cases() -> List[Case]:
    found = [Case(f"scenario: {s.name}", s.tail, s.initial_save(), scenario=s)
             for s in sc.SCENARIOS if one_file(s)]
    found += [Case(f"player {k} on {label}", str(k), data)
              for label, data in SIZES for k in range(4)]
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
            save.write_bytes(case.save)
        with open(root / "stdout", "wb") as out:
            status = subprocess.run([str(program), *host_arguments(case.typed)],
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    env={**os.environ, "QUELVAN_DRIVE_C": str(drive)},
                                    timeout=60).returncode
        return HostRun(status, (root / "stdout").read_bytes(),
                       save.read_bytes() if save.exists() else None)
    finally:
        shutil.rmtree(root, ignore_errors=True)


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
    before = case.save or b""
    succeeded = host.status == 0 and host.output == b""
    if succeeded:
        found = SUCCESS.match(said)
        k = patched_player(before, host.save)
        if not found or k is None or int(found.group(1)) != k:
            return [f"after patching player {k} the status says {said!r}"]
    elif host.status == 0:
        if not said.startswith(RANGE):
            return [f"after the range message the status says {said!r}"]
    elif not said.startswith(FAILURE) or len(said) < len(FAILURE) + 20:
        return [f"after a failure the status says {said!r}"]
    return []


def judge(case: Case, host: Optional[HostRun], page: dict) -> List[str]:
    if "error" in page:
        return [f"the browser run broke: {page['error']}"]
    problems = list(page.get("problems", []))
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
    before = case.save
    detail = re.fullmatch(r"Exit status (\d+)", page["exit"])
    status = int(detail.group(1)) if detail else None
    if status != host.status:
        problems.append(f"detail {page['exit']!r}, the Linux build's status {host.status}")
    if sc.masked_segment(output) != sc.masked_segment(host.output):
        problems.append(f"output {output!r}, the Linux build's {host.output!r}")
    problems += words_problems(case, host, page)
    if RECORD_ENDS[3] > len(before):
        problems += note_problems(before, page["picked_note"])
    elif "shorter" in page["picked_note"]:
        problems.append(f"a file of {len(before)} bytes called short: {page['picked_note']!r}")
    succeeded = host.status == 0 and host.output == b""
    download = page.get("download")
    if succeeded:
        if not download:
            problems.append("no download offered after a patch")
        else:
            got = base64.b64decode(download["bytes"])
            if got != host.save:
                problems.append("the download differs from the Linux build's file: "
                                + first_difference(got, host.save or b""))
            if download["name"] != case.file_name:
                problems.append(f"downloaded as {download['name']!r}, picked as {case.file_name!r}")
            if page["diff"] != expected_diff(before or b"", host.save or b""):
                problems.append(f"hex diff {page['diff'][:200]!r}")
    else:
        if download or page["offered"]:
            problems.append("a download offered though nothing was patched")
        if host.save != before:
            problems.append("the Linux build changed the file on a failure")
    picked = base64.b64decode(page["picked"]) if page.get("picked") is not None else None
    if picked != before:
        problems.append("the picked file changed")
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

    def __init__(self, site: Path) -> None:
        self.site = load_server().server(site, quiet=True)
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
        self.url = f"http://127.0.0.1:{self.site.server_address[1]}/"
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


def manifest_problems(site: Path) -> List[str]:
    missing = [name for name in ("quelvan.webmanifest", "sw.js") if not (site / name).is_file()]
    if missing:
        return [f"the site has no {name}" for name in missing]
    manifest = json.loads((site / "quelvan.webmanifest").read_text())
    problems = [f"the manifest has no {key}" for key in ("name", "start_url", "display", "icons")
                if not manifest.get(key)]
    for icon in manifest.get("icons", []):
        if not (site / icon["src"]).is_file():
            problems.append(f"the manifest's icon {icon['src']} is missing")
    worker = (site / "sw.js").read_text()
    for name in ("index.html", "quelvan.js", "quelvan.wasm"):
        if f'"{name}"' not in worker:
            problems.append(f"the service worker does not keep {name}")
    return problems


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


def browser_run(name: str, options, all_cases, hosted, hosting: Hosting, scratch: Path,
                axe: str) -> Optional[dict]:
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
        "sizes": [{"width": 1280, "height": 800}, {"width": 390, "height": 844}],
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
        tally.case(f"{name}: axe-core and layout, {state['state']} at {state['width']} px",
                   [f"{v['id']} ({v['impact']}) at {', '.join(v['targets'])}"
                    for v in state["violations"]] + state["layout"] + state["errors"])
    tally.case(f"{name}: the drag outline", results["drag"])
    tally.case(f"{name}: the hosted form framed by another origin", results["framing"])
    tally.case(f"{name}: the hosted form after one visit, with its server gone",
               results["offline"])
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
    with tempfile.TemporaryDirectory(prefix="quelvan-web-", dir=options.artifacts) as temp:
        scratch = Path(temp)
        with ThreadPoolExecutor(os.cpu_count() or 1) as pool:
            hosts = list(pool.map(lambda c: run_host(options.host_program, c, scratch),
                                  all_cases + hosted))
        hosted_runs = hosts[len(all_cases):]
        for name in browsers:
            hosting = Hosting(options.site)
            try:
                if name == browsers[0]:
                    tally.case("hosted: the server's headers", header_problems(hosting.url))
                results = browser_run(name, options, all_cases, hosted, hosting, scratch, axe)
            finally:
                hosting.close()
            if results is None:
                tally.case(f"{name}: the driver ran", ["it failed"])
                continue
            tally_browser(tally, name, results, all_cases, hosts, hosted, hosted_runs,
                          options.artifacts / f"after-patch-{name}.png")
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())

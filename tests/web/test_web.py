"""The web page in headless chromium, driven by puppeteer-core (browser.js).

Every case is run twice: in the page, and by the Linux build on a drive C
holding the same file with the same tail. The page must give the Linux
build's exit status and output (the report's segment masked), offer the
patched file for download exactly when that build succeeds, with its bytes
and under the picked file's name, show the changed lines of the hex dump,
and leave the picked file as it was. The page's own cases (drag and drop,
the keyboard path, a second patch of the same pick) run beside the shared
scenarios; any request to another origin fails the run.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import List, Optional

import scenarios as sc

# Picked files of every size that matters to a patch: none, shorter than one
# record, shorter than the four, as the game writes it, longer.
SIZES = [("an empty file", b""), ("a file shorter than one record", sc.random_save(size=100)),
         ("a short file", sc.random_save(size=1000)), ("a 1144-byte file", sc.random_save()),
         ("a long file", sc.random_save(size=1400))]

# The demo's file: every byte holds its offset modulo 251.
DEMO_SAVE = bytes(i % 251 for i in range(sc.SAVE_SIZE))


@dataclass
class Case:
    name: str
    typed: str
    save: Optional[bytes]           # the picked file; None: no file picked
    file_name: str = sc.SAVE_NAME
    way: str = "input"              # input | drop | keyboard | twice
    first: str = ""                 # for `twice`: what the first patch is typed with
    scenario: Optional[sc.Scenario] = None  # the table's expectation, where it has one
    screenshot: bool = False


def one_file(s: sc.Scenario) -> bool:
    """The scenarios that a drive holding one picked file can lay out."""
    return s.save in ("random", "zeros", "empty", "short", "long", "missing-file")


def cases() -> List[Case]:
    found = [Case(f"scenario: {s.name}", s.tail, s.initial_save(), scenario=s)
             for s in sc.SCENARIOS if one_file(s)]
    found += [Case(f"player {k} on {label}", str(k), data)
              for label, data in SIZES for k in range(4)]
    for tail, outcome in sc.TRICKY_NUMBERS:
        expectation = None if outcome is None else sc.number_scenario(tail, outcome)
        found.append(Case(f"tricky number {tail!r}", tail, sc.random_save(), scenario=expectation))
    found += [
        Case("page: no file picked", "2", None),
        Case("page: dropped onto the page", "2", DEMO_SAVE, "doomsav0.dsg", way="drop",
             screenshot=True),
        Case("page: keyboard only", "PLAYER 1", DEMO_SAVE, "Saved game.DSG", way="keyboard"),
        Case("page: a second patch starts from the picked file", "3", DEMO_SAVE, way="twice",
             first="2"),
        Case("page: a rejected number offers nothing", "4", DEMO_SAVE, way="drop"),
        Case("page: characters outside ASCII are no digits", "\u0662\uff12 1", DEMO_SAVE),
        # One byte of the tail each: behind the blank, the 3 is the tail's 126th
        # byte, then one past it.
        Case("page: a character outside ASCII is one byte", "\u00e9" * 124 + "3", DEMO_SAVE,
             scenario=sc.Scenario("", "", player=3)),
        Case("page: the tail ends after 126 bytes", "\u00e9" * 125 + "3", DEMO_SAVE,
             scenario=sc.Scenario("", "", player=0)),
    ]
    return found


@dataclass
class HostRun:
    status: int
    output: bytes
    save: Optional[bytes]


def host_arguments(typed: str) -> List[str]:
    """The arguments the Linux build gets for what the page's user typed: one
    byte a character, as the page stores it for the program."""
    text = "".join(c if ord(c) < 0x80 else "?" for c in typed)
    return sc.tail_arguments(text)


def run_host(program: Path, case: Case, scratch: Path) -> HostRun:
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


def judge(case: Case, host: HostRun, page: dict) -> List[str]:
    if "error" in page:
        return [f"the browser run broke: {page['error']}"]
    problems = []
    output = base64.b64decode(page["screen"])
    before = case.save
    if page["status"] != host.status:
        problems.append(f"exit status {page['status']}, the Linux build's {host.status}")
    if sc.masked_segment(output) != sc.masked_segment(host.output):
        problems.append(f"output {output!r}, the Linux build's {host.output!r}")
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
                problems.append(f"hex diff {page['diff']!r}")
    else:
        if download:
            problems.append("a download offered though nothing was patched")
        if host.save != before:
            problems.append("the Linux build changed the file on a failure")
    if before is not None:
        picked = base64.b64decode(page["picked"]) if page.get("picked") is not None else None
        if picked != before:
            problems.append("the picked file changed")
    s = case.scenario
    if s is not None:
        # The table's judge, on the file this case picked.
        problems += [f"the page against the table: {p}" for p in
                     sc.outcome_problems(page["status"], output, s.status, s.expected_output())]
        if s.player is None or before is None:
            table = sc.save_problems(host.save, before)
        else:
            table = sc.patch_problems(before, host.save, s.player)
        problems += [f"the Linux build's file against the table: {p}" for p in table]
    for extra in page.get("problems", []):
        problems.append(extra)
    return problems


class QuietHandler(SimpleHTTPRequestHandler):
    def log_message(self, *args) -> None:
        pass


def serve(site: Path) -> ThreadingHTTPServer:
    server = ThreadingHTTPServer(("127.0.0.1", 0), partial(QuietHandler, directory=str(site)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def find_chromium() -> str:
    setting = os.environ.get("QUELVAN_CHROMIUM")
    if setting:
        return setting
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit("no chromium on PATH; name one in QUELVAN_CHROMIUM")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", type=Path, required=True, help="the folder with the page")
    parser.add_argument("--host-program", type=Path, required=True, help="the Linux build")
    parser.add_argument("--artifacts", type=Path, required=True, help="where the screenshot goes")
    parser.add_argument("--driver", type=Path, default=Path(__file__).with_name("browser.js"))
    options = parser.parse_args()
    if not options.host_program.is_file():
        print(f"{options.host_program} is missing: cmake --workflow --preset host builds it")
        return 1
    if not (options.site / "quelvan.wasm").is_file():
        print(f"{options.site} holds no quelvan.wasm")
        return 1
    chromium = find_chromium()
    options.artifacts.mkdir(parents=True, exist_ok=True)
    # A screenshot left by an earlier run must not pass for this one's.
    (options.artifacts / "after-patch.png").unlink(missing_ok=True)

    all_cases = cases()
    with tempfile.TemporaryDirectory(prefix="quelvan-web-", dir=options.artifacts) as temp:
        scratch = Path(temp)
        with ThreadPoolExecutor(os.cpu_count() or 1) as pool:
            hosts = list(pool.map(lambda c: run_host(options.host_program, c, scratch), all_cases))
        job = {
            "chromium": chromium,
            "scratch": str(scratch),
            "screenshot": str(options.artifacts / "after-patch.png"),
            "cases": [{"name": c.name, "typed": c.typed, "way": c.way, "first": c.first,
                       "fileName": c.file_name,
                       "save": None if c.save is None else base64.b64encode(c.save).decode(),
                       "screenshot": c.screenshot} for c in all_cases],
        }
        (scratch / "job.json").write_text(json.dumps(job))
        server = serve(options.site)
        try:
            url = f"http://127.0.0.1:{server.server_address[1]}/"
            driver = subprocess.run(["node", str(options.driver), url, str(scratch / "job.json"),
                                     str(scratch / "results.json")], timeout=900)
        finally:
            server.shutdown()
        if driver.returncode != 0 or not (scratch / "results.json").exists():
            print(f"the browser driver failed with status {driver.returncode}")
            return 1
        results = json.loads((scratch / "results.json").read_text())

    tally = sc.Tally()
    for case, host, page in zip(all_cases, hosts, results["cases"]):
        tally.case(case.name, judge(case, host, page))
    tally.case("page: every control has a label", [
        f"{c['id']} has no label" for c in results["controls"] if not c["label"].strip()])
    tally.case("page: no request to another origin",
               [f"asked {url}" for url in results["foreign"]])
    shot = options.artifacts / "after-patch.png"
    tally.case("page: a screenshot after a patch",
               [] if shot.exists() and shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
               else [f"{shot} is missing or no PNG"])
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())

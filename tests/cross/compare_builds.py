"""Runs two builds of the host program on the same inputs, a cross build
(aarch64, armhf, s390x) under qemu and the x86-64 one natively, and demands that the cross run
meets its expected outcome and that both runs give the same outcome.

An outcome is the exit status, standard output with the code segment of a
report masked (it is the load address), standard error, and every file and
folder left in the run's temporary tree.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple

import scenarios as sc

DRIVE = "drive_c"
SAVE = f"{DRIVE}/{sc.SAVE_DIR}/{sc.SAVE_NAME}"

Tree = sc.Tree


@dataclass
class Case:
    name: str
    tail: str
    tree: Tree                                      # made before the run
    env: Dict[str, str]                             # values are paths in the run's tree
    check: Callable[[int, bytes, Tree], List[str]]  # status, raw output, tree after: problems


def folders_of(path: str) -> Tree:
    parts = path.split("/")[:-1]
    return {"/".join(parts[:i + 1]): None for i in range(len(parts))}


def save_tree(content: Optional[bytes], layout: str = "file") -> Tree:
    """The tree of a drive C holding the save file, or with parts of it missing."""
    if layout == "no-drive":
        return {}
    if layout == "missing-folder":
        return {DRIVE: None}
    if layout == "missing-file":
        return folders_of(SAVE)
    return {**folders_of(SAVE), SAVE: content}


def expect(status: int, output: "sc.Expected", tree: Tree):
    def check(got_status: int, got_output: bytes, got_tree: Tree) -> List[str]:
        problems = sc.outcome_problems(got_status, got_output, status, output)
        if got_tree != tree:
            problems.append("files differ: " + sc.tree_difference(tree, got_tree))
        return problems
    return check


def from_scenario(row: "sc.Scenario") -> Case:
    before = row.initial_save()
    tree = save_tree(before, row.save if before is None else "file")

    def check(status: int, output: bytes, after: Tree) -> List[str]:
        return row.problems(status, output, after.get(SAVE), created=not set(after) <= set(tree))
    return Case(f"scenario: {row.name}", row.tail, tree, {"QUELVAN_DRIVE_C": DRIVE}, check)


def legal(before: bytes):
    """Whatever a number does, it is a patch of one player, the range message
    or the overflow report; the last two leave the file alone."""
    overflow = sc.report_pattern("Overflow", sc.STEP_STORE_NUMBER)

    def check(status: int, output: bytes, tree: Tree) -> List[str]:
        save = tree.get(SAVE)
        if status == 0 and output == b"" and any(save == sc.patched(before, p) for p in range(4)):
            return []
        if status == 0 and output == sc.RANGE_OUTPUT and save == before:
            return []
        if status == 255 and overflow.match(output) and save == before:
            return []
        return [f"not a legal outcome: status {status}, output {output!r}"]
    return check


def number_case(tail: str, outcome) -> Case:
    """outcome: a player, 'range', 'overflow', or None when only agreement counts."""
    if outcome is None:
        before = sc.random_save()
        return Case(f"number {tail!r}", tail, save_tree(before), {"QUELVAN_DRIVE_C": DRIVE},
                    legal(before))
    return from_scenario(sc.number_scenario(tail, outcome))


# How drive C and the save file are found on the host.
SAVE_BYTES = sc.random_save()
LOWER = f"{DRIVE}/doomdata/doomsav0.dsg"
HOME_SAVE = f"home/.dosemu/{SAVE}"


def drive_case(name: str, tree: Tree, env: Dict[str, str], patched: Optional[str],
               failure: Optional[str] = None) -> Case:
    after = dict(tree)
    if patched:
        after[patched] = sc.patched(tree[patched], 2)
    if failure:
        return Case(name, "2", tree, env, expect(255, sc.report_pattern(failure, sc.STEP_PROBE),
                                                 after))
    return Case(name, "2", tree, env, expect(0, b"", after))


DRIVE_CASES = [
    drive_case("lower-case names", {**folders_of(LOWER), LOWER: SAVE_BYTES},
               {"QUELVAN_DRIVE_C": DRIVE}, LOWER),
    drive_case("the exact name before another case",
               {**folders_of(SAVE), SAVE: SAVE_BYTES,
                f"{DRIVE}/{sc.SAVE_DIR}/doomsav0.dsg": SAVE_BYTES},
               {"QUELVAN_DRIVE_C": DRIVE}, SAVE),
    drive_case("HOME when the variable is unset", {**folders_of(HOME_SAVE), HOME_SAVE: SAVE_BYTES},
               {}, HOME_SAVE),
    drive_case("HOME when the variable is empty", {**folders_of(HOME_SAVE), HOME_SAVE: SAVE_BYTES},
               {"QUELVAN_DRIVE_C": ""}, HOME_SAVE),
    drive_case("the variable before HOME",
               {**folders_of(HOME_SAVE), HOME_SAVE: SAVE_BYTES, **folders_of(SAVE), SAVE: SAVE_BYTES},
               {"QUELVAN_DRIVE_C": DRIVE}, SAVE),
    drive_case("no drive under HOME", {"home": None}, {}, None, failure="Device unavailable"),
]


def make_tree(root: Path, tree: Tree) -> None:
    for path in sorted(tree):
        target = root / path
        if tree[path] is None:
            target.mkdir(parents=True, exist_ok=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(tree[path])


def run(command: List[str], case: Case) -> Tuple[int, bytes, bytes, Tree]:
    with tempfile.TemporaryDirectory(prefix="quelvan-cross-") as temp:
        root = Path(temp)
        (root / "home").mkdir()
        make_tree(root, case.tree)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(root / "home")}
        env.update({k: (str(root / v) if v else v) for k, v in case.env.items()})
        args = case.tail.split(" ") if case.tail else []
        with open(root / "stdout", "wb") as out, open(root / "stderr", "wb") as err:
            status = subprocess.run(command + args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    env=env, cwd=root, timeout=60).returncode
        output = (root / "stdout").read_bytes()
        errors = (root / "stderr").read_bytes()
        tree = sc.read_tree(root, {"stdout", "stderr"})
        if "home" not in case.tree:
            tree.pop("home", None)
        return status, output, errors, tree


def judge(case: Case, machine: str, cross: List[str], native: List[str]) -> List[str]:
    problems = []
    outcomes = []
    for label, command in ((machine, cross), ("x86-64", native)):
        status, output, errors, tree = run(command, case)
        outcomes.append(sc.Outcome(status, output, tree, errors, label))
        problems += [f"{label}: {p}" for p in case.check(status, output, tree)]
    return problems + sc.disagreements(*outcomes)


def all_cases() -> List[Case]:
    """The shared scenarios, the tricky numbers and how drive C is found."""
    return ([from_scenario(s) for s in sc.SCENARIOS]
            + [number_case(tail, outcome) for tail, outcome in sc.TRICKY_NUMBERS]
            + DRIVE_CASES)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", required=True, help="the cross build's machine, as qemu names it")
    parser.add_argument("--cross", required=True, help="the cross-built program")
    parser.add_argument("--native", required=True, help="the x86-64 program")
    parser.add_argument("--emulator", help="what runs it; default: qemu-MACHINE with its library tree")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--counted", action="append", default=[], metavar="NAME=STATUS",
                        help="an earlier step to count in the total, failed unless STATUS is 0")
    options = parser.parse_args()
    emulator = options.emulator or f"qemu-{options.machine} -L /usr/{options.machine}-linux-gnu"
    cross = shlex.split(emulator) + [str(Path(options.cross).resolve())]
    native = [str(Path(options.native).resolve())]

    cases = all_cases()
    with ThreadPoolExecutor(options.jobs) as pool:
        verdicts = list(pool.map(lambda c: judge(c, options.machine, cross, native), cases))
    tally = sc.Tally()
    for case, problems in zip(cases, verdicts):
        tally.case(case.name, problems)
    for step in options.counted:
        name, _, status = step.rpartition("=")
        tally.case(name, [] if status == "0" else [f"status {status}"])
    return tally.end()


if __name__ == "__main__":
    sys.exit(main())

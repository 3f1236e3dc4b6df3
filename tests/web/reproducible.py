"""Both forms of the page, made twice from the same program and sources into
two folders, must come out byte for byte the same, as a release needs; made
from a program that differs in one byte, the service worker must differ, or
a visitor would keep the old program."""
import subprocess
import sys
import tempfile
from pathlib import Path

FORMS = ["quelvan.html", "site/index.html", "site/quelvan.js", "site/quelvan.wasm",
         "site/quelvan.webmanifest", "site/icon.svg", "site/icon-192.png", "site/icon-512.png",
         "site/icon-maskable-512.png", "site/sw.js"]
ASSEMBLE = Path(__file__).resolve().parent.parent.parent / "web" / "assemble.py"


def make(wasm: Path, root: Path) -> dict:
    subprocess.run([sys.executable, str(ASSEMBLE), "--wasm", str(wasm), "--site",
                    str(root / "site"), "--single", str(root / "quelvan.html")], check=True)
    return {p.relative_to(root).as_posix(): p.read_bytes()
            for p in sorted(root.rglob("*")) if p.is_file()}


def main() -> int:
    wasm = Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        a, b = make(wasm, Path(first)), make(wasm, Path(second))
    problems = [f"{name} differs" for name in sorted(set(a) | set(b)) if a.get(name) != b.get(name)]
    problems += [f"{name} was not made" for name in FORMS if name not in a]
    with tempfile.TemporaryDirectory() as third:
        changed = bytearray(wasm.read_bytes())
        changed[-1] ^= 1
        other = Path(third) / "quelvan.wasm"
        other.write_bytes(changed)
        c = make(other, Path(third) / "out")
    if c.get("site/sw.js") == a.get("site/sw.js"):
        problems.append("a program one byte apart leaves the service worker as it was")
    for problem in problems:
        print(f"FAIL {problem}")
    print(f"{len(a)} files made twice, " + ("identical" if not problems else "not identical"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

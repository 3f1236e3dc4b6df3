"""Makes the page's two forms from web/ and quelvan.wasm.

The hosted form is a folder for a web server: the page, its module, the
program, a manifest, its icons (the PNG ones drawn from the SVG) and a
service worker that keeps them for use with no network. The single file holds the module and the program itself,
opens from disk and asks for nothing; its policy allows the inline script and
style by their hashes. Both come out byte for byte the same from the same
inputs.

    python3 assemble.py --wasm quelvan.wasm --site SITE --single quelvan.html
"""
import argparse
import base64
import hashlib
import json
from pathlib import Path

import icons

HERE = Path(__file__).resolve().parent

# Served beside the page and kept by the service worker.
SITE_FILES = ["./", "index.html", "quelvan.js", "quelvan.wasm", "quelvan.webmanifest", "icon.svg",
              "icon-192.png", "icon-512.png", "icon-maskable-512.png"]

MANIFEST = {
    "name": "quelvan: patch a player's record in a save file",
    "short_name": "quelvan",
    "description": "Patches one player's record in the game's save file, on this device.",
    "id": "./",
    "start_url": "./",
    "scope": "./",
    "display": "standalone",
    "background_color": "#ffffff",
    "theme_color": "#2858b8",
    "icons": [{"src": "icon.svg", "sizes": "any", "type": "image/svg+xml", "purpose": "any"},
              {"src": "icon-192.png", "sizes": "192x192", "type": "image/png", "purpose": "any"},
              {"src": "icon-512.png", "sizes": "512x512", "type": "image/png", "purpose": "any"},
              {"src": "icon-maskable-512.png", "sizes": "512x512", "type": "image/png",
               "purpose": "maskable"}],
}


def digest(text: str) -> str:
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def inline_style(page: str) -> str:
    start = page.index("<style>") + len("<style>")
    return page[start:page.index("</style>", start)]


def policy(page: str, script: str, **extra: str) -> str:
    """The page's policy. frame-ancestors has no effect in a meta tag; the
    server adds it as a header."""
    rules = {
        "default-src": "'none'",
        "script-src": f"{script} 'wasm-unsafe-eval'",
        "style-src": digest(inline_style(page)),
        "img-src": "data:",
        "base-uri": "'none'",
        "form-action": "'none'",
    }
    rules.update(extra)
    return "; ".join(f"{name} {value}" for name, value in rules.items())


def fill(page: str, policy_text: str, head: str, body: str) -> str:
    return page.replace("@POLICY@", policy_text).replace("@HEAD@", head).replace("@BODY@", body)


def single_file(page: str, module: str, wasm: bytes) -> str:
    if "</script" in module.lower():
        raise SystemExit("the module cannot stand inline: it holds </script")
    program = base64.b64encode(wasm).decode()
    head = '<link rel="icon" href="data:,">'
    body = (f'<script type="application/octet-stream" id="program">{program}</script>\n'
            f'<script type="module">{module}</script>')
    return fill(page, policy(page, digest(module)), head, body)


def hosted(page: str) -> str:
    head = ('<meta name="quelvan-version" content="@VERSION@">\n'
            '<link rel="manifest" href="quelvan.webmanifest">\n'
            '<link rel="icon" href="icon.svg" type="image/svg+xml">')
    body = '<script type="module" src="quelvan.js"></script>'
    return fill(page, policy(page, "'self'", **{
        "connect-src": "'self'", "img-src": "'self'", "manifest-src": "'self'",
        "worker-src": "'self'"}), head, body)


def write(path: Path, data) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    # Unchanged files keep their time, so nothing downstream rebuilds.
    if not path.exists() or path.read_bytes() != data:
        path.write_bytes(data)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wasm", type=Path, required=True)
    parser.add_argument("--site", type=Path, required=True, help="the hosted form's folder")
    parser.add_argument("--single", type=Path, required=True, help="the single file")
    options = parser.parse_args()

    page = (HERE / "index.html").read_text()
    module = (HERE / "quelvan.js").read_text()
    wasm = options.wasm.read_bytes()

    site = {
        "index.html": hosted(page),
        "quelvan.js": module,
        "quelvan.wasm": wasm,
        "quelvan.webmanifest": json.dumps(MANIFEST, indent=2) + "\n",
        "icon.svg": (HERE / "icon.svg").read_text(),
        "icon-192.png": icons.draw((HERE / "icon.svg").read_text(), 192),
        "icon-512.png": icons.draw((HERE / "icon.svg").read_text(), 512),
        "icon-maskable-512.png": icons.draw((HERE / "icon.svg").read_text(), 512, maskable=True),
    }
    # The version: any byte of any file changes it. The page and its module
    # carry it, so that neither runs beside the other's other version.
    version = hashlib.sha256()
    for name in sorted(site):
        content = site[name]
        version.update(name.encode() + b"\0" +
                       (content.encode() if isinstance(content, str) else content))
    stamp = version.hexdigest()[:16]
    for name in ("index.html", "quelvan.js"):
        site[name] = site[name].replace("@VERSION@", stamp)
    site["sw.js"] = ((HERE / "sw.js").read_text()
                     .replace("@VERSION@", stamp)
                     .replace("@FILES@", json.dumps(SITE_FILES)))

    write(options.single, single_file(page, module.replace("@VERSION@", stamp), wasm))
    for name, content in site.items():
        write(options.site / name, content)


if __name__ == "__main__":
    main()

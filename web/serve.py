"""Serves the page's hosted form on this machine only, as a site owner
should serve it: its policy as headers too (a meta tag cannot forbid
framing), every response revalidated (no-cache, with an ETag of its bytes
and no Last-Modified: an unzipped release keeps old file times, the same in
every version), text compressed for a browser that takes it.

    python3 serve.py [--port N] [--under /FOLDER/] SITE
"""
import argparse
import gzip
import hashlib
import re
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
         ".svg": "image/svg+xml", ".png": "image/png", ".json": "application/json"}
# What gains by compression; a PNG is compressed already.
COMPRESSED = {".html", ".js", ".wasm", ".webmanifest", ".svg", ".json"}


def page_policy(site: Path) -> str:
    page = (site / "index.html").read_text()
    found = re.search(r'http-equiv="Content-Security-Policy"\s+content="([^"]+)"', page)
    if not found:
        raise SystemExit(f"{site / 'index.html'} has no policy")
    return found.group(1) + "; frame-ancestors 'none'"


def takes_gzip(header: str) -> bool:
    for part in header.split(","):
        name, _, quality = part.strip().partition(";")
        if name.strip().lower() in ("gzip", "*"):
            return quality.strip().replace(" ", "") not in ("q=0", "q=0.0", "q=0.00", "q=0.000")
    return False


class Handler(BaseHTTPRequestHandler):
    site = Path(".")
    under = "/"
    policy = ""
    quiet = False

    def file(self):
        """The file the request names inside the site, or None."""
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        if not path.startswith(self.under):
            return None
        parts = [p for p in path[len(self.under):].split("/") if p]
        if any(p in (".", "..") or "\\" in p for p in parts):
            return None
        found = self.site.joinpath(*parts) if parts else self.site
        if found.is_dir():
            found = found / "index.html"
        return found if found.is_file() else None

    def answer(self, body: bool) -> None:
        found = self.file()
        if found is None and self.path.split("?", 1)[0] == self.under.rstrip("/"):
            self.send_response(301)
            self.send_header("Location", self.under)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if found is None:
            self.send_error(404)
            return
        data = found.read_bytes()
        encoding = None
        if found.suffix in COMPRESSED and takes_gzip(self.headers.get("Accept-Encoding", "")):
            data = gzip.compress(data, mtime=0)
            encoding = "gzip"
        tag = '"' + hashlib.sha256(data).hexdigest()[:32] + '"'
        if tag in [t.strip() for t in self.headers.get("If-None-Match", "").split(",")]:
            self.send_response(304)
            self.send_header("ETag", tag)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(found.suffix, "application/octet-stream"))
        self.send_header("Content-Length", str(len(data)))
        self.send_header("ETag", tag)
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.end_headers()
        if body:
            self.wfile.write(data)

    def do_GET(self) -> None:
        self.answer(True)

    def do_HEAD(self) -> None:
        self.answer(False)

    def end_headers(self) -> None:
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Security-Policy", self.policy)
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def log_message(self, *args) -> None:
        if not self.quiet:
            super().log_message(*args)


def server(site: Path, port: int = 0, quiet: bool = False,
           under: str = "/") -> ThreadingHTTPServer:
    """Serves `site` at the folder `under` of 127.0.0.1:`port`."""
    under = "/" + under.strip("/") + "/" if under.strip("/") else "/"
    handler = type("SiteHandler", (Handler,), {"site": Path(site), "under": under,
                                               "policy": page_policy(Path(site)),
                                               "quiet": quiet})
    return ThreadingHTTPServer(("127.0.0.1", port), handler)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="0, the default, takes a free one")
    parser.add_argument("--under", default="/", help="the folder of the site it is served at")
    parser.add_argument("site", type=Path)
    options = parser.parse_args()
    httpd = server(options.site, options.port, under=options.under)
    under = httpd.RequestHandlerClass.under
    print(f"Serving the page at http://127.0.0.1:{httpd.server_address[1]}{under} (Ctrl-C stops)")
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

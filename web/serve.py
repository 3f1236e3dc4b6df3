"""Serves the page's hosted form on this machine only, with its policy as
headers too: a meta tag cannot forbid framing.

    python3 serve.py [--port N] SITE
"""
import argparse
import re
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
         ".svg": "image/svg+xml"}


def page_policy(site: Path) -> str:
    page = (site / "index.html").read_text()
    found = re.search(r'http-equiv="Content-Security-Policy"\s+content="([^"]+)"', page)
    if not found:
        raise SystemExit(f"{site / 'index.html'} has no policy")
    return found.group(1) + "; frame-ancestors 'none'"


class Handler(SimpleHTTPRequestHandler):
    extensions_map = {**SimpleHTTPRequestHandler.extensions_map, **TYPES}
    policy = ""
    quiet = False

    def end_headers(self) -> None:
        self.send_header("Content-Security-Policy", self.policy)
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def log_message(self, *args) -> None:
        if not self.quiet:
            super().log_message(*args)


def server(site: Path, port: int = 0, quiet: bool = False) -> ThreadingHTTPServer:
    handler = type("SiteHandler", (Handler,), {"policy": page_policy(site), "quiet": quiet})
    return ThreadingHTTPServer(("127.0.0.1", port), partial(handler, directory=str(site)))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="0, the default, takes a free one")
    parser.add_argument("site", type=Path)
    options = parser.parse_args()
    httpd = server(options.site, options.port)
    print(f"Serving the page at http://127.0.0.1:{httpd.server_address[1]}/ (Ctrl-C stops)")
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

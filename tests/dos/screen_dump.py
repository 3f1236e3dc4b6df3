"""The text screen as SCREEN.COM dumps it (cursor column and row, then the
rows of the page), checked against a case's expected rows, by the DOSBox,
DOSBox-X and real-kernel runners alike."""
from typing import Optional


def check_screen(dump: Optional[bytes], case, result) -> None:
    """Adds to `result.problems` where the screen differs from `case.screen`
    (rows from the top, right blanks dropped; a row is a text or a compiled
    pattern) and the cursor from `case.cursor_after`, unless that is None."""
    if not dump:
        result.problems.append("no screen dump")
        return
    cursor = (dump[0], dump[1])
    rows = [row.rstrip(b" \0").decode("cp437") for row in dump[2:].split(b"\r\n")]
    for number, want in enumerate(case.screen):
        have = rows[number] if number < len(rows) else ""
        ok = want.fullmatch(have) if hasattr(want, "fullmatch") else have == want
        if not ok:
            result.problems.append(f"screen row {number}: {have!r}")
    if any(rows[len(case.screen):]):
        result.problems.append("more on the screen: " + repr([r for r in rows if r]))
    if case.cursor_after is not None and cursor != case.cursor_after:
        result.problems.append(f"cursor at column {cursor[0]}, row {cursor[1]}")

"""The program's own texts as the runners expect them: the range message, the
failure report with its location, and the key prompt."""
import re

RANGE_MESSAGE = "PLEASE ENTER A VALID PLAYER NUMBER..."
RANGE_OUTPUT = RANGE_MESSAGE.encode() + b"\r\n"
KEY_PROMPT = "Hit any key to return to system"
PROMPT_OUTPUT = b"\r\n" + KEY_PROMPT.encode()
# The DOS program's refusal of a block too small for it.
MEMORY_REFUSAL = b"\r\nrun-time error R6005\r\n- not enough memory"

# Every failure's text, under the name the program's code gives its code.
FAILURE_TEXTS = {
    "overflow": "Overflow",
    "out_of_memory": "Out of memory",
    "device_timeout": "Device timeout",
    "device_fault": "Device fault",
    "out_of_paper": "Out of paper",
    "file_not_found": "File not found",
    "device_io_error": "Device I/O error",
    "disk_full": "Disk full",
    "bad_record_number": "Bad record number",
    "too_many_files": "Too many files",
    "device_unavailable": "Device unavailable",
    "permission_denied": "Permission denied",
    "disk_not_ready": "Disk not ready",
    "disk_media_error": "Disk-media error",
    "path_file_access_error": "Path/File access error",
    "path_not_found": "Path not found",
}

# Step numbers of the report's location.
STEP_STORE_NUMBER = 0x0030
STEP_PROBE = 0x0040
STEP_UPDATE_OPEN = 0x0050
STEP_CLOSE = 0x0100


def step_row(row: int) -> int:
    """Step number of the write of `row` (0-based)."""
    return 0x0060 + 8 * row


def report_line(failure: str, step: int) -> str:
    """The report's line as a regular expression; the segment varies per run."""
    return re.escape(failure) + r" in module QUELVAN  at address [0-9A-F]{4}:%04X" % step


_SEGMENT = re.compile(rb"( at address )[0-9A-F]{4}(:[0-9A-F]{4}\r\n)")


def masked_segment(output: bytes) -> bytes:
    """`output` with the report's segment masked, for comparing the outputs
    of two builds: the segment is where the program was loaded."""
    return _SEGMENT.sub(rb"\1????\2", output)


def report_pattern(failure: str, step: int) -> "re.Pattern[bytes]":
    """The whole redirected output of a failure."""
    return re.compile(b"\r\n" + report_line(failure, step).encode() + b"\r\n\\Z")

// The page's one module. Each press of Patch runs quelvan.wasm once, in a
// fresh instance, on a copy of the picked file's bytes, and shows what the
// program wrote, its exit status and, on success, the patched copy.

const program = fetch(new URL("quelvan.wasm", import.meta.url))
    .then((response) => {
        if (!response.ok) throw new Error(`quelvan.wasm: HTTP ${response.status}`);
        return response.arrayBuffer();
    })
    .then((bytes) => WebAssembly.compile(bytes));

// The program's end, thrown through its frames: nothing after it runs.
class ProgramEnd {
    constructor(status) {
        this.status = status;
    }
}

// What the user typed, one byte a character as DOS would store it; outside
// ASCII no character is a digit, so each stands as a '?'.
function typedBytes(text, capacity) {
    const bytes = [];
    for (const character of text) {
        if (bytes.length === capacity) break;
        const code = character.codePointAt(0);
        bytes.push(code < 0x80 ? code : 0x3f);
    }
    return Uint8Array.from(bytes);
}

// One run: the typed text, the save file's bytes or null when none is picked.
// Returns the exit status, the screen's bytes and the save file afterwards.
async function runProgram(text, save) {
    const imports = {
        env: {
            end_program(status) {
                throw new ProgramEnd(status);
            },
        },
    };
    const { exports } = await WebAssembly.instantiate(await program, imports);
    const memory = () => new Uint8Array(exports.memory.buffer); // a grown memory has a new buffer

    const typed = typedBytes(text, exports.typed_capacity());
    memory().set(typed, exports.typed_text());
    memory()[exports.typed_text() + typed.length] = 0;
    if (save) {
        const at = exports.pick_save_file(save.length);
        if (!at) throw new Error("the file is too large for the page");
        memory().set(save, at);
    }
    let status;
    try {
        exports.run();
        throw new Error("the program returned without an end");
    } catch (end) {
        if (!(end instanceof ProgramEnd)) throw end;
        status = end.status;
    }
    const screen = memory().slice(exports.screen(), exports.screen() + exports.screen_length());
    const after = exports.save_present()
        ? memory().slice(exports.save_bytes(), exports.save_bytes() + exports.save_size())
        : null;
    return { status, screen, save: after };
}

// The lines of 16 bytes that differ, as od -A x -t x1 lays them out.
function hexDiff(before, after) {
    const line = (bytes, start) => {
        const row = Array.from(bytes.subarray(start, start + 16),
                               (byte) => byte.toString(16).padStart(2, "0"));
        return `${start.toString(16).padStart(6, "0")} ${row.join(" ")}`;
    };
    const lines = [];
    const length = Math.max(before.length, after.length);
    for (let start = 0; start < length; start += 16) {
        const a = before.subarray(start, start + 16);
        const b = after.subarray(start, start + 16);
        if (a.length === b.length && a.every((byte, i) => byte === b[i])) continue;
        if (a.length) lines.push(`< ${line(before, start)}`);
        if (b.length) lines.push(`> ${line(after, start)}`);
    }
    return lines.join("\n");
}

const element = (id) => document.getElementById(id);
const form = element("form");
const input = element("save");
const player = element("player");
const result = element("result");
const download = element("download");

function showPicked() {
    const file = input.files[0];
    element("picked").textContent = file
        ? `Picked: ${file.name}, ${file.size} bytes.`
        : "No file picked. You can also drop the file onto this page.";
    result.hidden = true;
}

function clearDownload() {
    if (download.href.startsWith("blob:")) URL.revokeObjectURL(download.href);
    download.removeAttribute("href");
    element("offer").hidden = true;
}

function show(outcome, file, before) {
    clearDownload();
    element("status").textContent = `Exit status ${outcome.status}`;
    element("screen").textContent = String.fromCharCode(...outcome.screen);
    // The program prints nothing when it succeeds.
    const patched = outcome.status === 0 && outcome.screen.length === 0 && outcome.save;
    element("diff-title").hidden = !patched;
    element("diff").textContent = "";
    if (patched) {
        const blob = new Blob([outcome.save], { type: "application/octet-stream" });
        download.href = URL.createObjectURL(blob);
        download.download = file ? file.name : "DOOMSAV0.DSG";
        download.textContent = `Download the patched ${download.download}`;
        element("offer").hidden = false;
        element("diff").textContent = hexDiff(before, outcome.save) || "No byte changed.";
    }
}

// One run at a time; the button keeps its focus meanwhile.
let running = false;
form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (running) return;
    running = true;
    try {
        const file = input.files[0];
        const before = file ? new Uint8Array(await file.arrayBuffer()) : null;
        const outcome = await runProgram(player.value, before && before.slice());
        show(outcome, file, before);
    } catch (error) {
        clearDownload();
        element("status").textContent = `The page could not run the program: ${error.message}`;
        element("screen").textContent = "";
        element("diff").textContent = "";
        element("diff-title").hidden = true;
    }
    result.hidden = false;
    result.dataset.run = String(Number(result.dataset.run) + 1);
    running = false;
});

input.addEventListener("change", showPicked);

// A file dropped anywhere on the page becomes the picked file.
document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
    if (!event.relatedTarget) document.body.classList.remove("dragging");
});
document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    const file = event.dataTransfer.files[0];
    if (!file) return;
    const picked = new DataTransfer();
    picked.items.add(file);
    input.files = picked.files;
    showPicked();
});

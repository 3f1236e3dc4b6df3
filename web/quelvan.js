// The page's one module. Each press of Patch runs quelvan.wasm once, in a
// fresh instance. The program only writes, and the module keeps its writes
// and the file's new length, never the file: the patched copy is a Blob of
// slices of the picked file and the written bytes, so a file of any size
// patches at the same small cost.

const element = (id) => document.getElementById(id);

// A page and a module of two versions never run together: a new version's
// service worker may answer between the page and its module. One reload
// brings both from the new one.
const version = "@VERSION@";
const pageVersion = document.querySelector('meta[name="quelvan-version"]');
if (pageVersion && pageVersion.content !== version) {
    if (!sessionStorage.getItem("quelvan-reloaded")) {
        sessionStorage.setItem("quelvan-reloaded", "1");
        location.reload();
    } else {
        element("status").textContent = "This page's files are of two versions. Reload the " +
            "page once the site is updated.";
    }
    // Go no further, and without an error: the reload is on its way, or the
    // status says what to do.
    await new Promise(() => {});
}
sessionStorage.removeItem("quelvan-reloaded");

// The program: inside the page itself in the single-file form, beside it
// when the page is served.
function programBytes() {
    const inside = element("program");
    if (inside) {
        return Promise.resolve(Uint8Array.from(atob(inside.textContent.trim()),
                                               (c) => c.charCodeAt(0)));
    }
    return fetch(new URL(`quelvan.wasm?${version}`, import.meta.url)).then((response) => {
        if (!response.ok) throw new Error(`quelvan.wasm: HTTP ${response.status}`);
        return response.arrayBuffer();
    });
}
const program = programBytes().then((bytes) => WebAssembly.compile(bytes));

// The save file's facts, from the program itself: the path it looks for on
// its drive C, which the page hands it as the picked file's, and where a
// patch writes: player k's fields end at stride * k + record end.
const facts = program.then((module) => {
    const exports = new WebAssembly.Instance(module, { env: { end_program() {} } }).exports;
    const memory = new Uint8Array(exports.memory.buffer);
    const at = exports.save_file_path();
    const stride = exports.record_stride();
    const end = exports.record_end();
    return {
        savePath: String.fromCharCode(...memory.subarray(at, memory.indexOf(0, at))),
        stride,
        recordEnd: (player) => stride * player + end,
    };
});

// The program's end, thrown through its frames: nothing after it runs.
class ProgramEnd {
    constructor(status) {
        this.status = status;
    }
}

// What the user typed, one byte a character as DOS would store it.
// Outside ASCII no character is a digit, so each stands as a '?'; so do
// NUL and carriage return, which would end the tail, while a typed
// character that is no digit must only be dropped.
function typedBytes(text, capacity) {
    const bytes = [];
    for (const character of text) {
        if (bytes.length === capacity) break;
        const code = character.codePointAt(0);
        bytes.push(code < 0x80 && code !== 0 && code !== 0x0d ? code : 0x3f);
    }
    return Uint8Array.from(bytes);
}

// One run of the program on a file of `size` bytes: what it wrote on its
// screen, its exit status, and what it did to the file.
function runProgram(module, { savePath, stride }, typed, size) {
    const instance = new WebAssembly.Instance(module, {
        env: {
            end_program(status) {
                throw new ProgramEnd(status);
            },
        },
    });
    const exports = instance.exports;
    const memory = new Uint8Array(exports.memory.buffer);
    const named = new TextEncoder().encode(savePath);
    memory.set(named, exports.save_path());
    memory[exports.save_path() + named.length] = 0;
    const bytes = typedBytes(typed, exports.typed_capacity());
    memory.set(bytes, exports.typed_text());
    memory[exports.typed_text() + bytes.length] = 0;
    exports.pick_save_file(BigInt(size));
    let status;
    try {
        exports.run();
        throw new Error("the program returned without an end");
    } catch (end) {
        if (!(end instanceof ProgramEnd)) throw end;
        status = end.status;
    }
    const writes = [];
    for (let i = 0; i < exports.write_count(); ++i) {
        const at = exports.write_bytes(i);
        writes.push({ offset: exports.write_offset(i),
                      bytes: memory.slice(at, at + exports.write_length(i)) });
    }
    return {
        status,
        screen: String.fromCharCode(...memory.subarray(exports.screen(),
                                                       exports.screen() + exports.screen_length())),
        present: exports.save_present(),
        size: Number(exports.save_size()),
        kept: Number(exports.save_kept()),
        writes,
        writtenFrom: exports.written_from(),
        player: Math.floor(exports.written_from() / stride),
    };
}

// The written bytes that stand in the end, as runs in offset order.
function writtenRuns(writes) {
    const last = new Map();
    for (const { offset, bytes } of writes) {
        bytes.forEach((byte, i) => last.set(offset + i, byte));
    }
    const offsets = [...last.keys()].sort((a, b) => a - b);
    const runs = [];
    for (const offset of offsets) {
        const run = runs[runs.length - 1];
        if (run && run.offset + run.bytes.length === offset) run.bytes.push(last.get(offset));
        else runs.push({ offset, bytes: [last.get(offset)] });
    }
    return runs.map(({ offset, bytes }) => ({ offset, bytes: Uint8Array.from(bytes) }));
}

// The patched copy: the picked file where it is kept, zeros past that,
// the written bytes over both.
function patchedParts(file, run) {
    const parts = [];
    const base = (from, to) => {
        const kept = Math.min(to, run.kept);
        if (from < kept) parts.push(file.slice(from, kept));
        if (Math.max(from, run.kept) < to) parts.push(new Uint8Array(to - Math.max(from, run.kept)));
    };
    let at = 0;
    for (const { offset, bytes } of writtenRuns(run.writes)) {
        base(at, offset);
        parts.push(bytes);
        at = offset + bytes.length;
    }
    base(at, run.size);
    return parts;
}

// The lines of 16 bytes that differ between the picked file and the
// patched copy, as od -A x -t x1 lays them out: only those a write touched,
// or past the shorter one's end. Reads the picked file there alone, each
// stretch of nearby lines at once.
async function hexDiff(file, run) {
    const starts = new Set();
    for (const { offset, bytes } of run.writes) {
        for (let line = offset - (offset % 16); line < offset + bytes.length; line += 16) {
            starts.add(line);
        }
    }
    if (file.size !== run.size || run.kept < file.size) {
        const from = Math.min(file.size, run.size, run.kept);
        for (let line = from - (from % 16); line < Math.max(file.size, run.size); line += 16) {
            starts.add(line);
        }
    }
    const stretches = [];
    for (const start of [...starts].sort((x, y) => x - y)) {
        const last = stretches[stretches.length - 1];
        if (last && start - last.end <= 4096) last.end = start + 16;
        else stretches.push({ from: start, end: start + 16 });
    }
    const runs = writtenRuns(run.writes);
    // The patched copy's bytes there, from the picked file's and the writes.
    const patchedStretch = (before, { from, end }) => {
        const to = Math.min(end, run.size);
        const bytes = new Uint8Array(Math.max(to - from, 0));
        bytes.set(before.subarray(0, Math.max(Math.min(run.kept, to) - from, 0)));
        for (const { offset, bytes: written } of runs) {
            for (let i = Math.max(offset, from); i < Math.min(offset + written.length, to); ++i) {
                bytes[i - from] = written[i - offset];
            }
        }
        return bytes;
    };
    const line = (bytes, start) => `${start.toString(16).padStart(6, "0")} ` +
        Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join(" ");
    const lines = [];
    for (const stretch of stretches) {
        const before = new Uint8Array(await file.slice(stretch.from, stretch.end).arrayBuffer());
        const after = patchedStretch(before, stretch);
        for (let start = stretch.from; start < stretch.end; start += 16) {
            if (!starts.has(start)) continue;
            const was = before.subarray(start - stretch.from, start - stretch.from + 16);
            const is = after.subarray(start - stretch.from, start - stretch.from + 16);
            if (was.length === is.length && was.every((byte, j) => byte === is[j])) continue;
            if (was.length) lines.push(`< ${line(was, start)}`);
            if (is.length) lines.push(`> ${line(is, start)}`);
        }
    }
    return lines.join("\n");
}

const form = element("form");
const input = element("save");
const player = element("player");
const result = element("result");
const download = element("download");
const status = element("status");

const number = (n) => n.toLocaleString("en-US");
const bytes = (n) => `${number(n)} ${n === 1 ? "byte" : "bytes"}`;

// Bidirectional controls in a name would reorder the text around it; the
// name is shown isolated, and saved without them.
const bidiControls = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;
const savedName = (name) => name.replace(bidiControls, "") || "patched.DSG";

// A sentence from texts, names, each isolated, and code that must not break.
function sentence(target, ...parts) {
    target.replaceChildren(...parts.map((part) => {
        if (typeof part === "string") return part;
        const made = document.createElement(part.name !== undefined ? "bdi" : "code");
        made.textContent = part.name !== undefined ? part.name : part.code;
        return made;
    }));
}

// The live region takes each sentence once, as one change. `kind` marks
// it as done or refused by more than colour.
function say(kind, ...parts) {
    status.dataset.kind = kind;
    sentence(status, ...parts);
}

// A file shorter than the record it patches grows to the record's end.
function shortNote(size, { recordEnd }) {
    const grows = [0, 1, 2, 3].filter((k) => recordEnd(k) > size);
    if (!grows.length) return "";
    const sizes = grows.map((k) => `${number(recordEnd(k))} bytes for player ${k}`);
    const list = sizes.length > 1
        ? `${sizes.slice(0, -1).join(", ")} and ${sizes[sizes.length - 1]}` : sizes[0];
    const keeps = [0, 1, 2, 3].filter((k) => !grows.includes(k));
    return ` That is shorter than the game's records: the patched copy will be ${list}, ` +
           "zeros filling the gap." +
           (keeps.length ? ` For player ${keeps.join(" or ")} it keeps its size.` : "");
}

// Each pick and each press starts a new turn; a run whose turn has passed
// leaves the page alone, so that what it shows belongs to one file and one
// press.
let turn = 0;
let picked = null;

async function pick(file) {
    const mine = ++turn;
    picked = file || null;
    clearResult();
    if (!picked) {
        element("picked").textContent = "No file picked yet.";
        say("", "");
        return;
    }
    sentence(element("picked"), "Picked ", { name: picked.name }, `, ${bytes(picked.size)}.`);
    let note = "";
    try {
        note = shortNote(picked.size, await facts);
    } catch {
        // A program that cannot load is told at Patch.
    }
    if (mine !== turn) return;
    say("", "Picked ", { name: picked.name }, `, ${bytes(picked.size)}.${note}`);
}

function clearResult() {
    if (download.href.startsWith("blob:")) URL.revokeObjectURL(download.href);
    download.removeAttribute("href");
    element("next").hidden = true;
    result.hidden = true;
    main.classList.remove("busy");
}

// What a failure report means to a player, and what to do.
const failures = {
    "Overflow": "the player number is far too large. Type 0, 1, 2 or 3.",
    "Disk full": "the program wrote more than this page keeps for a file. " +
                 "Reload the page and try again.",
    "File not found": "the program found no save file. Pick the file again.",
};

function failureWords(screen) {
    const report = /([^\r\n]+?) in module /.exec(screen);
    const name = report ? report[1] : "";
    return failures[name] ||
        `the program stopped with the failure "${name || screen.trim()}". ` +
        "Pick the file again and retry.";
}

function showScreen(screen, detail) {
    element("screen").textContent = screen;
    element("screen-part").hidden = screen.length === 0;
    element("exit").textContent = detail;
}

async function show(run, file, mine) {
    const patched = run.status === 0 && run.screen.length === 0 && run.present &&
                    run.writtenFrom !== 0xffffffff;
    if (!patched) {
        if (run.status === 0) {
            showScreen(run.screen, `Exit status 0: the program ended normally, having changed ` +
                                   "nothing.");
            say("refused", "Nothing was patched: the player number must be 0 to 3. Type 0, 1, " +
                "2 or 3 and press Patch again.");
        } else {
            showScreen(run.screen, `Exit status ${run.status}: the program stopped at a ` +
                                   "failure, having changed nothing.");
            say("refused", `Nothing was patched: ${failureWords(run.screen)}`);
        }
        element("diff-part").hidden = true;
        return true;
    }
    // Reading the picked file where the patch wrote finds a file changed or
    // gone since the pick.
    const patchedCopy = new Blob(patchedParts(file, run), { type: "application/octet-stream" });
    let diff;
    try {
        diff = await hexDiff(file, run);
    } catch (error) {
        if (mine !== turn) return false;
        showTrouble("the save file could not be read; it may have changed or moved since it " +
                    "was picked. Pick the file again.", `${error.name}: ${error.message}`);
        return true;
    }
    if (mine !== turn) return false;
    const name = savedName(file.name);
    download.href = URL.createObjectURL(patchedCopy);
    download.download = name;
    sentence(element("where"), "Save it as ", { name },
             " in the DOOMDATA folder of the game's drive C (the folder your emulator mounts " +
             "as drive C, or ", { code: "C:\\" }, " on a PC running DOS), keeping the old file " +
             "under another name.");
    element("next").hidden = false;
    showScreen(run.screen, `Exit status ${run.status}`);
    element("diff").textContent = diff || "No byte changed.";
    element("diff-part").hidden = false;
    say("done", `Patched player ${run.player}.`);
    return true;
}

function showTrouble(words, detail) {
    element("screen-part").hidden = true;
    element("diff-part").hidden = true;
    element("exit").textContent = detail;
    say("refused", `Nothing was patched: ${words}`);
}

const main = document.querySelector("main");
form.addEventListener("submit", async (event) => {
    event.preventDefault();
    preview();  // a value the browser restored sends no input event
    const mine = ++turn;
    clearResult();
    const file = picked;
    const ran = () => {
        result.dataset.run = String(Number(result.dataset.run) + 1);
    };
    if (!file) {
        say("refused", "Nothing was patched: pick a save file first.");
        ran();
        return;
    }
    main.classList.add("busy");
    let shown = true;
    try {
        shown = await show(runProgram(await program, await facts, player.value, file.size), file, mine);
    } catch (error) {
        if (mine !== turn) return;
        showTrouble("the page could not run its program. Reload the page and try again.",
                    String(error.message || error));
    }
    if (!shown || mine !== turn) return;
    result.hidden = false;
    ran();
    main.classList.remove("busy");
});

program.catch((error) => {
    say("refused", "The page could not load its program, so it cannot patch. Reload the " +
        `page. (${error.message})`);
});

input.addEventListener("change", () => pick(input.files[0]));

// Which player the typed text selects, by the program's own reading: a run
// on an empty file says whose record it would write.
const reads = element("reads");
let previewed = 0;
async function preview() {
    const mine = ++previewed;
    const typed = player.value;
    let run;
    try {
        run = runProgram(await program, await facts, typed, 0);
    } catch (error) {
        return;
    }
    if (mine !== previewed) return;
    const strangers = [...new Set([...typed].filter((c) => /\p{N}/u.test(c) && !/[0-9]/.test(c)))];
    const why = strangers.length
        ? `: ${strangers.join(" and ")} ${strangers.length > 1 ? "are not digits" : "is not a digit"}` +
          " DOS reads" : "";
    if (run.status === 0 && run.screen.length === 0 && run.writtenFrom !== 0xffffffff) {
        const who = run.player;
        reads.textContent = typed === "" ? `Nothing typed selects player ${who}.`
            : `This selects player ${who}${why}.`;
    } else if (run.status === 0) {
        reads.textContent = `This is outside 0 to 3: nothing would be patched${why}.`;
    } else {
        reads.textContent = `This is far too large a number: nothing would be patched.`;
    }
}
player.addEventListener("input", preview);
preview();

// A file dropped anywhere on the page becomes the picked file. The outline
// goes with the drop, the drag's leaving the page, or the end of the
// dragover events that the browser sends while a drag stays over the page:
// a cancelled drag from another program may send nothing else.
let depth = 0;
let fading = 0;
function dragging(on) {
    document.body.classList.toggle("dragging", on);
    clearTimeout(fading);
    if (on) fading = setTimeout(() => dragging(false), 500);
    else depth = 0;
}
document.addEventListener("dragenter", (event) => {
    event.preventDefault();
    ++depth;
    dragging(true);
});
document.addEventListener("dragover", (event) => {
    event.preventDefault();
    dragging(true);
});
document.addEventListener("dragleave", () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) dragging(false);
});
document.addEventListener("dragend", () => dragging(false));
document.addEventListener("drop", (event) => {
    event.preventDefault();
    dragging(false);
    const files = event.dataTransfer.files;
    if (files.length === 0) return;
    if (files.length > 1) {
        say("refused", `Nothing was picked: ${files.length} files were dropped. Drop one save ` +
            "file.");
        return;
    }
    const transfer = new DataTransfer();
    transfer.items.add(files[0]);
    input.files = transfer.files;
    pick(files[0]);
});

form.hidden = false;

// The hosted page keeps its files for use with no network.
if (!element("program") && "serviceWorker" in navigator && window.isSecureContext) {
    navigator.serviceWorker.register("sw.js", { updateViaCache: "none" }).catch(() => {});
}

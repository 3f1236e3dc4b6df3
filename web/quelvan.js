// The page's one module. Each press of Patch runs quelvan.wasm once, in a
// fresh instance inside a worker of its own, on a copy of the picked file's
// bytes; the worker ends with the run, so its memory goes back at once and
// the page stays responsive however large the file is.

// Where the program looks for the save file on its drive C, which the page
// hands it; and where a patch writes: player k's fields lie in
// [stride * k + 92, stride * k + 256).
const savePath = "C:\\DOOMDATA\\DOOMSAV0.DSG";
const [, saveFolder, saveName] = savePath.split("\\");
const stride = 286;
const recordEnd = (player) => stride * player + 256;

const element = (id) => document.getElementById(id);

// The program: inside the page itself in the single-file form, beside it
// when the page is served.
function programBytes() {
    const inside = element("program");
    if (inside) {
        return Promise.resolve(Uint8Array.from(atob(inside.textContent.trim()),
                                               (c) => c.charCodeAt(0)));
    }
    return fetch(new URL("quelvan.wasm", import.meta.url)).then((response) => {
        if (!response.ok) throw new Error(`quelvan.wasm: HTTP ${response.status}`);
        return response.arrayBuffer();
    });
}
const program = programBytes().then((bytes) => WebAssembly.compile(bytes));

// The worker's whole source: it runs from a blob, so it must not reach
// anything outside this function.
function runner() {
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

    // The lines of 16 bytes that differ, as od -A x -t x1 lays them out.
    function hexDiff(before, after) {
        const line = (bytes, start) => {
            const row = Array.from(bytes.subarray(start, start + 16),
                                   (byte) => byte.toString(16).padStart(2, "0"));
            return `${start.toString(16).padStart(6, "0")} ${row.join(" ")}`;
        };
        const lines = [];
        const add = (start) => {
            if (start < before.length) lines.push(`< ${line(before, start)}`);
            if (start < after.length) lines.push(`> ${line(after, start)}`);
        };
        const length = Math.max(before.length, after.length);
        const common = Math.min(before.length, after.length);
        // From here on every line differs: it is longer in one of them.
        const tail = before.length === after.length ? length : common - (common % 16);
        for (let i = 0; ;) {
            while (i < tail && before[i] === after[i]) ++i;
            if (i >= tail) break;
            const start = i - (i % 16);
            add(start);
            i = start + 16;
        }
        for (let start = tail; start < length; start += 16) add(start);
        return lines.join("\n");
    }

    async function run({ module, typed, file, path }) {
        let before;
        try {
            before = new Uint8Array(await file.arrayBuffer());
        } catch (error) {
            return { unreadable: `${error.name}: ${error.message}` };
        }
        const imports = {
            env: {
                end_program(status) {
                    throw new ProgramEnd(status);
                },
            },
        };
        const { exports } = await WebAssembly.instantiate(module, imports);
        const memory = () => new Uint8Array(exports.memory.buffer); // a grown memory has a new buffer

        const named = new TextEncoder().encode(path);
        memory().set(named, exports.save_path());
        memory()[exports.save_path() + named.length] = 0;
        const bytes = typedBytes(typed, exports.typed_capacity());
        memory().set(bytes, exports.typed_text());
        memory()[exports.typed_text() + bytes.length] = 0;
        const at = exports.pick_save_file(before.length);
        if (!at) return { tooLarge: true };
        memory().set(before, at);
        let status;
        try {
            exports.run();
            throw new Error("the program returned without an end");
        } catch (end) {
            if (!(end instanceof ProgramEnd)) throw end;
            status = end.status;
        }
        const screen = memory().slice(exports.screen(), exports.screen() + exports.screen_length());
        let after = null;
        let diff = "";
        if (exports.save_present()) {
            const view = memory().subarray(exports.save_bytes(),
                                           exports.save_bytes() + exports.save_size());
            diff = hexDiff(before, view);
            // The picked bytes are spent: the patched copy reuses them.
            after = view.length === before.length ? before : new Uint8Array(view.length);
            after.set(view);
        }
        return { status, screen, save: after, diff, writtenFrom: exports.written_from() };
    }

    self.onmessage = async ({ data }) => {
        let outcome;
        try {
            outcome = await run(data);
        } catch (error) {
            outcome = { broken: String(error) };
        }
        postMessage(outcome, outcome.save ? [outcome.save.buffer] : []);
    };
}

const workerSource = URL.createObjectURL(new Blob([`"use strict";(${runner})();`],
                                                  { type: "text/javascript" }));

// One run in a worker that ends with it.
function runProgram(module, typed, file) {
    return new Promise((resolve, reject) => {
        const worker = new Worker(workerSource);
        worker.onmessage = ({ data }) => {
            worker.terminate();
            resolve(data);
        };
        worker.onerror = (event) => {
            event.preventDefault();
            worker.terminate();
            reject(new Error(event.message || "the program's worker failed"));
        };
        worker.postMessage({ module, typed, file, path: savePath });
    });
}

const form = element("form");
const input = element("save");
const player = element("player");
const result = element("result");
const download = element("download");
const status = element("status");

const number = (n) => n.toLocaleString("en-US");
const bytes = (n) => `${number(n)} ${n === 1 ? "byte" : "bytes"}`;

// The live region takes its text a moment after it is cleared, so that a
// repeated text is announced again.
let saying = 0;
function say(text) {
    status.textContent = "";
    clearTimeout(saying);
    if (text) {
        saying = setTimeout(() => {
            status.textContent = text;
        }, 100);
    }
}

// A file shorter than the record it patches grows to the record's end.
function shortNote(size) {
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

let picked = null;

function pick(file) {
    picked = file || null;
    clearResult();
    if (!picked) {
        element("picked").textContent = "No file picked yet.";
        say("");
        return;
    }
    const text = `Picked ${picked.name}, ${bytes(picked.size)}.${shortNote(picked.size)}`;
    element("picked").textContent = text;
    say(text);
}

function clearDownload() {
    if (download.href.startsWith("blob:")) URL.revokeObjectURL(download.href);
    download.removeAttribute("href");
    element("offer").hidden = true;
}

function clearResult() {
    clearDownload();
    result.hidden = true;
}

// What a failure report means to a player, and what to do.
const failures = {
    "Overflow": "the player number is far too large. Type 0, 1, 2 or 3.",
    "Disk full": "the patched copy did not fit in the memory this page may use. " +
                 "Close other tabs and try again.",
    "File not found": "the program found no save file. Pick the file again.",
};

function failureWords(screen) {
    const report = /([^\r\n]+?) in module /.exec(screen);
    const name = report ? report[1] : "";
    return failures[name] ||
        `the program stopped with the failure "${name || screen.trim()}". ` +
        "Pick the file again and retry.";
}

function show(outcome, file) {
    const screen = String.fromCharCode(...outcome.screen);
    element("screen").textContent = screen;
    element("screen-part").hidden = screen.length === 0;
    element("exit").textContent = `Exit status ${outcome.status}`;
    element("diff").textContent = "";
    element("diff-part").hidden = true;
    // The program prints nothing when it succeeds.
    const patched = outcome.status === 0 && screen.length === 0 && outcome.save &&
                    outcome.writtenFrom !== 0xffffffff;
    if (patched) {
        const blob = new Blob([outcome.save], { type: "application/octet-stream" });
        download.href = URL.createObjectURL(blob);
        download.download = file.name;
        download.textContent = `Download the patched ${file.name}`;
        element("offer").hidden = false;
        element("diff").textContent = outcome.diff || "No byte changed.";
        element("diff-part").hidden = false;
        const who = Math.floor(outcome.writtenFrom / stride);
        say(`Patched player ${who}. Next, save the download as ${saveName} in the game's ` +
            `${saveFolder} folder (C:\\${saveFolder}), keeping the old file under another name.`);
    } else if (outcome.status === 0) {
        say("Nothing was patched: the player number must be 0 to 3. Type 0, 1, 2 or 3 " +
            "and press Patch again.");
    } else {
        say(`Nothing was patched: ${failureWords(screen)}`);
    }
}

function showTrouble(words, detail) {
    element("screen-part").hidden = true;
    element("diff-part").hidden = true;
    element("exit").textContent = detail;
    say(`Nothing was patched: ${words}`);
}

// One run at a time; the button keeps its focus meanwhile.
let running = false;
form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (running) return;
    clearResult();
    const file = picked;
    const ran = () => {
        result.dataset.run = String(Number(result.dataset.run) + 1);
    };
    if (!file) {
        say("Nothing was patched: pick a save file first.");
        ran();
        return;
    }
    running = true;
    const main = document.querySelector("main");
    main.classList.add("busy");
    say(`Patching ${file.name}…`);
    try {
        const outcome = await runProgram(await program, player.value, file);
        if (outcome.unreadable) {
            showTrouble("the save file could not be read; it may have changed or moved since " +
                        "it was picked. Pick the file again.", outcome.unreadable);
        } else if (outcome.broken) {
            showTrouble("the page's program broke. Reload the page and try again.",
                        outcome.broken);
        } else if (outcome.tooLarge) {
            showTrouble(`the file is too large for this page (${bytes(file.size)}).`,
                        "The module's memory could not grow to hold it.");
        } else {
            show(outcome, file);
        }
    } catch (error) {
        showTrouble("the page could not run its program. Reload the page and try again.",
                    String(error.message || error));
    }
    result.hidden = false;
    ran();
    main.classList.remove("busy");
    running = false;
});

program.catch((error) => {
    say("The page could not load its program, so it cannot patch. Reload the page. " +
        `(${error.message})`);
});

input.addEventListener("change", () => pick(input.files[0]));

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
        say(`Nothing was picked: ${files.length} files were dropped. Drop one save file.`);
        return;
    }
    const transfer = new DataTransfer();
    transfer.items.add(files[0]);
    input.files = transfer.files;
    pick(files[0]);
});

// The hosted page keeps its files for use with no network.
if (!element("program") && "serviceWorker" in navigator && window.isSecureContext) {
    navigator.serviceWorker.register("sw.js").catch(() => {});
}

// Runs one DOSBox-X launch (npm package "emulators") and hands its files back:
//   node dosbox-x.js IN-FOLDER CONF-FILE OUT-FOLDER SECONDS
// Every file under IN-FOLDER becomes the emulator's working folder; the conf's
// autoexec must end by echoing the marker below. Exit status 0 when it did,
// 3 on the time-out, 4 when the emulator itself broke otherwise, 5 when it
// died of a WebAssembly runtime error, which a loaded machine brings on now
// and then (worth a retry).
"use strict";
const fs = require("fs");
const path = require("path");

const MARKER = "QUELVAN-LAUNCH-DONE";
const [inFolder, confFile, outFolder, seconds] = process.argv.slice(2);

// An empty folder is carried by a file of its own, as only files can be handed in.
function filesUnder(root, folder = "") {
    const found = [];
    const entries = fs.readdirSync(path.join(root, folder), { withFileTypes: true });
    if (entries.length === 0) found.push({ path: path.posix.join(folder, "EMPTY"), contents: new Uint8Array(0) });
    for (const entry of entries) {
        const relative = path.posix.join(folder, entry.name);
        if (entry.isDirectory()) found.push(...filesUnder(root, relative));
        // A Buffer may be a view of a shared pool: copy into a Uint8Array of its own.
        else found.push({ path: relative, contents: new Uint8Array(fs.readFileSync(path.join(root, relative))) });
    }
    return found;
}

async function saveTree(ci, node, folder) {
    for (const child of node.nodes || []) {
        const relative = path.posix.join(folder, child.name);
        if (child.nodes) {
            fs.mkdirSync(path.join(outFolder, relative), { recursive: true });
            await saveTree(ci, child, relative);
        } else {
            fs.writeFileSync(path.join(outFolder, relative), await ci.fsReadFile("/" + relative));
        }
    }
}

async function main() {
    require("emulators");
    const emulators = globalThis.emulators;
    emulators.pathPrefix = path.join(path.dirname(require.resolve("emulators")), "/");
    const init = filesUnder(inFolder);
    init.push({ dosboxConf: fs.readFileSync(confFile, "utf8"), jsdosConf: { version: "8" } });
    const ci = await emulators.dosboxXNode(init);
    const done = new Promise((resolve) => {
        let seen = "";
        ci.events().onStdout((text) => {
            seen = (seen + text).slice(-200);
            if (seen.includes(MARKER)) resolve(true);
        });
        setTimeout(() => resolve(false), Number(seconds) * 1000);
    });
    if (!(await done)) {
        console.error(`no end marker within ${seconds} s`);
        process.exit(3);
    }
    fs.mkdirSync(outFolder, { recursive: true });
    await saveTree(ci, await ci.fsTree(), "");
    process.exit(0);
}

const RUNTIME_ERROR = /null function or function signature mismatch|unreachable/;

function broke(error) {
    const text = String((error && error.stack) || error);
    console.error(text.slice(0, 400));
    process.exit(RUNTIME_ERROR.test(text) ? 5 : 4);
}

// The emulator may report such an error itself and go on running dead.
for (const name of ["error", "warn"]) {
    const write = console[name].bind(console);
    console[name] = (...parts) => {
        write(...parts);
        const text = parts.map(String).join(" ");
        if (RUNTIME_ERROR.test(text)) process.exit(5);
    };
}
process.on("uncaughtException", broke);
process.on("unhandledRejection", broke);
main().catch(broke);

// Drives the page for test_web.py, which judges, in headless chromium or
// firefox (through WebDriver BiDi): each case of the job on a freshly loaded
// page, the way it asks (file input, drop, keyboard alone, two patches of one
// pick, a file changed after the pick, two files dropped); axe-core in each
// state at two sizes; the drag outline; the hosted form reloaded with its
// server gone. Every request that leaves the page is listed.
//
//   node browser.js JOB.json RESULTS.json
"use strict";
const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [jobPath, resultsPath] = process.argv.slice(2);
const job = JSON.parse(fs.readFileSync(jobPath, "utf8"));
const chrome = job.browser === "chrome";
const foreign = [];

// A dark scheme, for Firefox, comes from the profile: WebDriver BiDi has
// no way to emulate it per page.
function launch(dark = false) {
    const args = chrome
        ? ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-sync",
           "--disable-background-networking", "--disable-component-update"]
        : [];
    if (chrome && process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    return puppeteer.launch({
        browser: job.browser,
        executablePath: job.executable,
        headless: true,
        userDataDir: fs.mkdtempSync(path.join(job.scratch, `profile-${job.browser}-`)),
        args,
        extraPrefsFirefox: dark ? { "layout.css.prefers-color-scheme.content-override": 0,
                                    "ui.systemUsesDarkTheme": 1 } : {},
    });
}

// Downloads land in a folder of their own, one at a time, under the name
// the page suggests; the browser's partial files are waited out.
function downloads() {
    const folder = fs.mkdtempSync(path.join(job.scratch, "downloads-"));
    const partial = (name) => /\.(part|crdownload)$/.test(name);
    return {
        folder,
        // A large file is compared by its start and its end only.
        async take(start, head = 0) {
            await start();
            for (let waited = 0; waited < (head ? 120000 : 10000); waited += 50) {
                const names = fs.readdirSync(folder);
                if (names.length === 1 && !partial(names[0])) {
                    await new Promise((resolve) => setTimeout(resolve, 50));
                    const file = path.join(folder, names[0]);
                    let bytes;
                    let size;
                    let tail = 0;
                    if (head) {
                        size = fs.statSync(file).size;
                        const fd = fs.openSync(file, "r");
                        bytes = Buffer.alloc(Math.min(head, size));
                        fs.readSync(fd, bytes, 0, bytes.length, 0);
                        const end = Buffer.alloc(Math.min(head, size));
                        fs.readSync(fd, end, 0, end.length, size - end.length);
                        fs.closeSync(fd);
                        tail = end.filter((b) => b !== 0).length;
                    } else {
                        bytes = fs.readFileSync(file);
                        size = bytes.length;
                    }
                    fs.unlinkSync(file);
                    return { name: names[0], bytes, size, tail };
                }
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
            return null;
        },
    };
}

// The page's own address and what it may ask for besides: the file itself
// or the served folder, data and blob URLs.
function ownRequest(pageUrl, request) {
    const target = new URL(request);
    if (["data:", "blob:"].includes(target.protocol)) return true;
    const own = new URL(pageUrl);
    if (own.protocol === "file:") return target.href.split("#")[0] === own.href;
    return target.origin === own.origin;
}

async function openPage(context, pageUrl, size) {
    const page = await context.newPage();
    if (size) await page.setViewport(size);
    page.on("request", (request) => {
        if (!ownRequest(pageUrl, request.url())) foreign.push(`${pageUrl}: ${request.url()}`);
    });
    const errors = [];
    page.on("pageerror", (error) => errors.push(`page error: ${error.message}`));
    page.on("console", (message) => {
        if (message.type() === "error") errors.push(`console: ${message.text()}`);
    });
    await page.goto(pageUrl, { waitUntil: "load" });
    await listen(page);
    return { page, errors };
}

// Every text the live region takes, in order.
function listen(page) {
    return page.evaluate(() => {
        window.said = [];
        const status = document.getElementById("status");
        new MutationObserver(() => window.said.push(status.textContent))
            .observe(status, { childList: true, characterData: true, subtree: true });
    });
}

function pickedFile(c, name = c.fileName, save = c.save, sparse = c.sparse) {
    const folder = fs.mkdtempSync(path.join(job.scratch, "pick-"));
    const file = path.join(folder, name);
    fs.writeFileSync(file, Buffer.from(save, "base64"));
    if (sparse) fs.truncateSync(file, sparse);
    return file;
}

const runCount = (page) => page.$eval("#result", (e) => Number(e.dataset.run));

// Presses Patch and waits for the status that the run leaves.
async function patch(page, press) {
    const before = await runCount(page);
    await press();
    await page.waitForFunction((n) => {
        const said = document.getElementById("status").textContent;
        return Number(document.getElementById("result").dataset.run) > n && said &&
               !said.startsWith("Patching");
    }, { timeout: 20000, polling: 50 }, before);
}

async function typeInto(page, text) {
    await page.$eval("#player", (e, value) => {
        e.value = value;
    }, text);
}

// Files dropped onto the page as a drag from the desktop would bring them.
async function drop(page, files) {
    await page.evaluate((files) => {
        const transfer = new DataTransfer();
        for (const [name, data] of files) {
            const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
            transfer.items.add(new File([bytes], name));
        }
        for (const type of ["dragenter", "dragover", "drop"]) {
            const init = { dataTransfer: transfer, bubbles: true, cancelable: true };
            document.getElementById("player").dispatchEvent(new DragEvent(type, init));
        }
    }, files);
}

const focused = (page) => page.evaluate(() => document.activeElement.id);

// What the page shows after a run.
function seen(page, head) {
    return page.evaluate(async (head) => {
        const text = (id) => document.getElementById(id)?.textContent ?? "";
        const file = document.getElementById("save").files[0];
        let picked = null;
        try {
            picked = file ? new Uint8Array(await (head ? file.slice(0, head) : file)
                .arrayBuffer()) : null;
        } catch (error) {
            picked = null;
        }
        return {
            status: text("status"),
            picked_note: text("picked"),
            exit: text("exit"),
            screen: document.getElementById("screen-part").hidden ? "" : text("screen"),
            offered: !document.getElementById("next").hidden,
            diff: document.getElementById("diff-part").hidden ? "" : text("diff"),
            picked: picked && btoa(Array.from(picked, (b) => String.fromCharCode(b)).join("")),
            pickedName: file ? file.name : null,
            where: text("where"),
            said: window.said,
            // Names shown outside an isolating element.
            unisolated: (() => {
                const loose = [];
                const name = file ? file.name : "";
                const shown = ["picked", "status", "where", "download"]
                    .map((id) => document.getElementById(id)).filter((e) => e);
                for (const where of shown) {
                    const walk = document.createTreeWalker(where, NodeFilter.SHOW_TEXT);
                    while (walk.nextNode()) {
                        const node = walk.currentNode;
                        const inside = node.parentElement.closest("bdi, [dir]");
                        if (name && node.data.includes(name) && !inside) {
                            loose.push(node.parentElement.id || node.parentElement.tagName);
                        }
                    }
                }
                return loose;
            })(),
        };
    }, head);
}

// What the page says right after a pick, and how often the short-file
// note shows.
function afterPick(page) {
    return page.evaluate(() => ({
        said: document.getElementById("status").textContent + " " +
              document.getElementById("picked").textContent,
        notes: document.body.innerText.split("shorter than the game's records").length - 1,
    }));
}

// The page's reading of the file slowed, so that a second pick lands
// while the first run goes on.
function slowReads(page) {
    return page.evaluate(() => {
        const read = Blob.prototype.arrayBuffer;
        Blob.prototype.arrayBuffer = function () {
            return new Promise((resolve) => setTimeout(resolve, 1500))
                .then(() => read.call(this));
        };
    });
}

async function keyboardPick(page, c, problems) {
    // Tab through the controls; the file chooser opens from the keyboard.
    const order = [];
    await page.keyboard.press("Tab");
    order.push(await focused(page));
    const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 5000 }),
                                         page.keyboard.press(" ")]);
    await chooser.accept([pickedFile(c)]);
    await page.keyboard.press("Tab");
    order.push(await focused(page));
    await page.keyboard.type(c.typed);
    await page.keyboard.press("Tab");
    order.push(await focused(page));
    await patch(page, () => page.keyboard.press("Enter"));
    await page.keyboard.press("Tab");
    order.push(await focused(page));
    const want = ["save", "player", "patch", "download"];
    if (order.join() !== want.join()) {
        problems.push(`focus went ${order.join(", ")}, not ${want.join(", ")}`);
    }
}

async function runCase(context, download, c, url) {
    const { page, errors } = await openPage(context, url);
    const problems = [];
    let picking = { said: "", notes: 0 };
    let took = 0;
    try {
        const input = await page.$("#save");
        if (c.way === "keyboard") {
            await keyboardPick(page, c, problems);
        } else {
            if (c.way === "drop") await drop(page, [[c.fileName, c.save]]);
            else if (c.way === "two-drop") {
                await drop(page, [[c.fileName, c.save], ["OTHER.DSG", c.save]]);
                await page.waitForFunction(() => document.getElementById("status").textContent,
                                           { timeout: 5000, polling: 50 });
                problems.push(...(await page.evaluate(() => {
                    const said = document.getElementById("status").textContent;
                    return said.startsWith("Nothing was picked") ? []
                        : [`two files dropped: ${JSON.stringify(said)}`];
                })));
            } else if (c.way === "during-run") {
                // A large file's run, and while it goes on another pick and press.
                await slowReads(page);
                await input.uploadFile(pickedFile(c, "BIG.DSG", c.firstSave, c.firstSparse));
                await typeInto(page, c.typed);
                await page.click("#patch");
                await new Promise((resolve) => setTimeout(resolve, 300));
                await input.uploadFile(pickedFile(c));
            } else if (c.save !== null) {
                const file = pickedFile(c);
                await input.uploadFile(file);
                // Another program writes the file between the pick and the
                // patch, or takes it away.
                if (c.way === "changed") {
                    await new Promise((resolve) => setTimeout(resolve, 1100));
                    fs.writeFileSync(file, Buffer.concat([Buffer.from(c.save, "base64"),
                                                          Buffer.from("more")]));
                } else if (c.way === "removed") {
                    fs.unlinkSync(file);
                }
            }
            if (c.save !== null && c.way !== "two-drop") {
                await page.waitForFunction(
                    () => document.getElementById("status").textContent.startsWith("Picked"),
                    { timeout: 5000, polling: 50 }).catch(() => {});
                picking = await afterPick(page);
            }
            if (c.way === "twice") {
                await typeInto(page, c.first);
                await patch(page, () => page.click("#patch"));
            }
            await typeInto(page, c.typed);
            const started = Date.now();
            await patch(page, () => page.click("#patch"));
            took = Date.now() - started;
        }
        if (c.screenshot) {
            await page.screenshot({ path: job.screenshot, fullPage: true,
                                    captureBeyondViewport: false });
        }
        const head = c.sparse ? 4096 : 0;
        const shown = await seen(page, head);
        let got = null;
        if (shown.offered) {
            got = await download.take(c.way === "keyboard"
                ? () => page.keyboard.press("Enter") : () => page.click("#download"), head);
            if (!got) problems.push("the download did not finish");
        }
        if (shown.unisolated.length) {
            problems.push(`the file's name shows unisolated in ${shown.unisolated.join(", ")}`);
        }
        return {
            ...shown,
            picked_note: picking.said || shown.picked_note,
            notes: picking.notes,
            took,
            screen: Buffer.from(shown.screen, "latin1").toString("base64"),
            download: got && { name: got.name, bytes: got.bytes.toString("base64"),
                               size: got.size, tail: got.tail },
            problems: problems.concat(errors),
        };
    } catch (error) {
        return { error: `${error.message}; ${errors.join("; ")}` };
    } finally {
        await page.close();
    }
}

// The page's controls and the names a screen reader would give them.
async function controls(context) {
    const { page } = await openPage(context, job.url);
    const found = await page.$$eval("input, button, a", (elements) => elements.map((e) => ({
        id: e.id,
        label: e.labels && e.labels.length
            ? Array.from(e.labels, (l) => l.textContent).join(" ")
            : e.textContent || e.getAttribute("aria-label") || "",
    })));
    await page.close();
    return found;
}

// Each state of the page, reached from a fresh load.
const states = [
    ["fresh", async () => {}],
    ["short file picked", async (page) => {
        await (await page.$("#save")).uploadFile(pickedFile(job.axeFiles.short));
        await page.waitForFunction(() => document.getElementById("status").textContent,
                                   { timeout: 5000, polling: 50 });
    }],
    ["no file, Patch pressed", (page) => patch(page, () => page.click("#patch"))],
    ...[["patched", "2"], ["range message", "7"], ["failure", "9".repeat(39)]].map(
        ([name, typed]) => [name, async (page) => {
            await (await page.$("#save")).uploadFile(pickedFile(job.axeFiles.full));
            await typeInto(page, typed);
            await patch(page, () => page.click("#patch"));
        }]),
    ["dragging", (page) => page.evaluate(() => {
        const transfer = new DataTransfer();
        for (const type of ["dragenter", "dragover"]) {
            document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer,
                                                              bubbles: true, cancelable: true }));
        }
    })],
];

// Nothing wider than its box, so nothing scrolls sideways.
function overflow(page) {
    return page.evaluate(() => {
        const wide = [];
        const root = document.documentElement;
        if (root.scrollWidth > root.clientWidth) {
            wide.push(`the page is ${root.scrollWidth} px wide in ${root.clientWidth}`);
        }
        // A text field scrolls its own text by design.
        for (const e of document.querySelectorAll("main *:not(input)")) {
            if (e.offsetParent !== null && e.scrollWidth > e.clientWidth + 1 &&
                getComputedStyle(e).overflowX !== "visible") {
                wide.push(`#${e.id || e.tagName} holds ${e.scrollWidth} px in ${e.clientWidth}`);
            }
        }
        for (const e of document.querySelectorAll("input, button")) {
            const size = parseFloat(getComputedStyle(e).fontSize);
            if (size < 16) wide.push(`#${e.id} has ${size} px text`);
        }
        return wide;
    });
}

// The live region in the accessibility tree, whatever it holds; and after a
// patch, the button that saves the patched file next after it.
async function liveRegion(page, state) {
    const problems = [];
    if (chrome) {
        const tree = await page.accessibility.snapshot({ interestingOnly: false });
        const order = [];
        (function flatten(node) {
            order.push(node);
            for (const child of node.children || []) flatten(child);
        })(tree);
        const at = order.findIndex((node) => node.role === "status");
        if (at < 0) problems.push("the live region is not in the accessibility tree");
        if (state === "patched" && at >= 0) {
            const next = order.slice(at + 1).find((node) =>
                ["link", "button", "heading"].includes(node.role));
            if (!next || next.role === "heading" || next.name !== "Save the patched file") {
                problems.push(`after the status the accessibility tree has ${next && next.role} ` +
                              `${JSON.stringify(next && next.name)}`);
            }
        }
    }
    problems.push(...await page.evaluate((state) => {
        const found = [];
        const status = document.getElementById("status");
        for (let e = status; e; e = e.parentElement) {
            const style = getComputedStyle(e);
            if (e.hidden || style.display === "none" || style.visibility === "hidden" ||
                e.getAttribute("aria-hidden") === "true") {
                found.push(`the live region is hidden by ${e.id || e.tagName}`);
            }
        }
        // Done and refused differ by a sign, not by colour alone.
        const sign = getComputedStyle(status, "::before").content;
        const want = { "patched": "\u2713", "range message": "\u2715", "failure": "\u2715",
                       "no file, Patch pressed": "\u2715" }[state];
        if (want && !sign.includes(want)) found.push(`the status's sign is ${sign}`);
        if (state === "patched") {
            const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT);
            walk.currentNode = status;
            let next = null;
            while (walk.nextNode()) {
                const e = walk.currentNode;
                if (status.contains(e)) continue;
                if (/^H[1-6]$/.test(e.tagName) || e.matches("a[href], button, input")) {
                    next = e;
                    break;
                }
            }
            if (!next || next.id !== "download") {
                found.push(`after the status comes ${next ? next.id || next.tagName : "nothing"}`);
            }
        }
        return found;
    }, state));
    return problems;
}

async function accessibility(context, scheme) {
    const found = [];
    for (const size of job.sizes) {
        for (const [name, reach] of states) {
            const { page, errors } = await openPage(context, job.url, size);
            try {
                if (chrome) {
                    await page.emulateMediaFeatures([{ name: "prefers-color-scheme",
                                                       value: scheme }]);
                }
                const dark = await page.evaluate(
                    () => matchMedia("(prefers-color-scheme: dark)").matches);
                if (dark !== (scheme === "dark")) errors.push(`the ${scheme} scheme was not set`);
                // The page follows the scheme: a dark preference, dark colours.
                const shade = await page.evaluate(() => {
                    const [r, g, b] = getComputedStyle(document.body).backgroundColor
                        .match(/\d+/g).map(Number);
                    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
                });
                if ((shade < 0.5) !== (scheme === "dark")) {
                    errors.push(`in the ${scheme} scheme the page's background is of shade ` +
                                `${shade.toFixed(2)}`);
                }
                await reach(page);
                await page.evaluate(job.axeSource);
                const report = await page.evaluate(() => axe.run(document, {
                    resultTypes: ["violations"],
                }));
                found.push({
                    state: name, width: size.width, scheme,
                    violations: report.violations.map((v) => ({
                        id: v.id, impact: v.impact,
                        targets: v.nodes.map((n) => n.target.join(" ")),
                    })),
                    layout: (await overflow(page)).concat(await liveRegion(page, name)),
                    errors,
                });
            } catch (error) {
                found.push({ state: name, width: size.width, scheme, violations: [], layout: [],
                             errors: [`the state broke: ${error.message}`].concat(errors) });
            } finally {
                await page.close();
            }
        }
    }
    return found;
}

// WCAG's text spacing, as a user's style sheet would set it.
const textSpacing = `* { line-height: 1.5 !important; letter-spacing: 0.12em !important;
    word-spacing: 0.16em !important; } p { margin-bottom: 2em !important; }`;

// Nothing scrolls sideways at 320 px, with text spacing, with a long name.
async function reflow(context) {
    const found = [];
    const named = { ...job.axeFiles.full, fileName: job.longName };
    const shortNamed = { ...job.axeFiles.short, fileName: job.longName };
    const reflowStates = [
        ["fresh", async () => {}],
        ["a short file with a 60-character name picked", async (page) => {
            await (await page.$("#save")).uploadFile(pickedFile(shortNamed));
        }],
        ...[["patched", "2"], ["the range message", "7"]].map(([name, typed]) => [
            `${name}, a 60-character name`, async (page) => {
                await (await page.$("#save")).uploadFile(pickedFile(named));
                await typeInto(page, typed);
                await patch(page, () => page.click("#patch"));
            }]),
    ];
    for (const size of job.reflowSizes) {
        for (const spacing of [false, true]) {
            for (const [name, reach] of reflowStates) {
                const { page, errors } = await openPage(context, job.url, size);
                try {
                    // A sheet made in script: the page's policy admits no other.
                    if (spacing) {
                        await page.evaluate((css) => {
                            const sheet = new CSSStyleSheet();
                            sheet.replaceSync(css);
                            document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
                        }, textSpacing);
                    }
                    await reach(page);
                    found.push({ state: name, width: size.width, spacing,
                                 layout: await overflow(page), errors });
                } catch (error) {
                    found.push({ state: name, width: size.width, spacing, layout: [],
                                 errors: [`the state broke: ${error.message}`].concat(errors) });
                } finally {
                    await page.close();
                }
            }
        }
    }
    return found;
}

// What the page says the typed text selects, while it is typed.
async function preview(context) {
    const problems = [];
    const { page, errors } = await openPage(context, job.url);
    try {
        for (const [typed, pattern] of job.preview) {
            await page.$eval("#player", (e, value) => {
                e.value = value;
                e.dispatchEvent(new Event("input", { bubbles: true }));
            }, typed);
            const want = new RegExp(pattern, "u");
            const said = await page.waitForFunction((source) => {
                const e = document.getElementById("reads");
                return e && new RegExp(source, "u").test(e.textContent) && e.textContent;
            }, { timeout: 3000, polling: 50 }, pattern).then((h) => h.jsonValue())
                .catch(() => page.evaluate(() => document.getElementById("reads")?.textContent));
            if (!want.test(said || "")) {
                problems.push(`typed ${JSON.stringify(typed)}: ${JSON.stringify(said)}`);
            }
        }
        const described = await page.$eval("#player", (e) => e.getAttribute("aria-describedby"));
        if (!(described || "").split(" ").includes("reads")) {
            problems.push("the preview does not describe the field");
        }
    } catch (error) {
        problems.push(`the preview check broke: ${error.message}`);
    } finally {
        await page.close();
    }
    return problems.concat(errors);
}

// The outline on a drag: shown, clear of the other controls, and gone after
// a drop, a leave, and a drag cancelled with nothing more said.
async function dragOutline(context) {
    const problems = [];
    const { page, errors } = await openPage(context, job.url);
    const drag = (types, on = "body") => page.evaluate((types, on) => {
        const transfer = new DataTransfer();
        const target = on === "body" ? document.body : document.getElementById(on);
        for (const type of types) {
            target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true,
                                                       cancelable: true }));
        }
    }, types, on);
    const outlined = () => page.evaluate(
        () => getComputedStyle(document.getElementById("save-field")).outlineStyle !== "none");
    const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    try {
        await drag(["dragenter", "dragover"]);
        if (!(await outlined())) problems.push("no outline while a file is dragged");
        const covered = await page.evaluate(() => {
            const field = document.getElementById("save-field");
            const style = getComputedStyle(field);
            const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
            const box = field.getBoundingClientRect();
            const hits = [];
            for (const e of document.querySelectorAll("label, input, button, a, .hint")) {
                if (field.contains(e)) continue;
                const r = e.getBoundingClientRect();
                if (r.width && r.left < box.right + reach && r.right > box.left - reach &&
                    r.top < box.bottom + reach && r.bottom > box.top - reach) {
                    hits.push(e.id || e.textContent.trim());
                }
            }
            return hits;
        });
        for (const hit of covered) problems.push(`the outline covers ${hit}`);
        // A drag that moves onto a control inside the page keeps the outline.
        await drag(["dragenter"], "player");
        await drag(["dragleave"]);
        if (!(await outlined())) problems.push("the outline went when the drag moved on");
        await drag(["dragover"], "player");
        await drag(["dragleave"], "player");
        if (await outlined()) problems.push("the outline stays after the drag left the page");
        await drag(["dragenter", "dragover", "drop"]);
        if (await outlined()) problems.push("the outline stays after a drop");
        await drag(["dragenter", "dragover"]);
        await wait(1500);
        if (await outlined()) problems.push("the outline stays after a cancelled drag");
        // A long drag: the browser sends dragover every 100 ms or so.
        await drag(["dragenter"]);
        let gaps = 0;
        for (let t = 0; t < 1500; t += 100) {
            await drag(["dragover"]);
            await wait(100);
            if (!(await outlined())) ++gaps;  // just before the next one
        }
        if (gaps) problems.push(`the outline went ${gaps} times during a long drag`);
        await drag(["dragleave"]);
    } catch (error) {
        problems.push(`the drag check broke: ${error.message}`);
    } finally {
        await page.close();
    }
    return problems.concat(errors);
}

// The hosted form: a visit, the server stopped, a reload, a patch.
async function offline(context, url, stop) {
    const problems = [];
    const { page, errors } = await openPage(context, url);
    try {
        await page.waitForFunction(() => navigator.serviceWorker &&
                                         navigator.serviceWorker.controller,
                                   { timeout: 15000, polling: 100 });
        if (chrome) {
            const session = await page.createCDPSession();
            const { installabilityErrors } = await session.send("Page.getInstallabilityErrors");
            for (const e of installabilityErrors) problems.push(`not installable: ${e.errorId}`);
        }
        await fetch(stop);
        // Only the service worker may answer, not the browser's own cache.
        await page.setCacheEnabled(false);
        await page.reload({ waitUntil: "load" });
        await (await page.$("#save")).uploadFile(pickedFile(job.axeFiles.full));
        await typeInto(page, "2");
        await patch(page, () => page.click("#patch"));
        const said = await page.$eval("#status", (e) => e.textContent);
        if (!said.startsWith("Patched player 2.")) {
            problems.push(`offline, the patch said ${JSON.stringify(said)}`);
        }
    } catch (error) {
        problems.push(`the offline visit broke: ${error.message}`);
    } finally {
        await page.close();
    }
    return problems.concat(errors);
}

// Version A visited, a neighbour's cache beside it, then B served: B must
// come whole within a few reloads, never mixed with A, and only A's cache go.
async function update(context) {
    const problems = [];
    const { page, errors } = await openPage(context, job.versions);
    // The page's version, the version of the module that ran in it.
    const state = async () => {
        for (let tries = 0; ; ++tries) {
            try {
                return await page.evaluate(async () => ({
                    page: (/version ([AB])/.exec(document.documentElement.outerHTML) || [])[1],
                    module: document.documentElement.dataset.module,
                    caches: await caches.keys(),
                }));
            } catch (error) {
                if (tries === 20) throw error;  // a reload of its own under way
                await new Promise((resolve) => setTimeout(resolve, 250));
            }
        }
    };
    const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    try {
        await page.waitForFunction(() => navigator.serviceWorker.controller,
                                   { timeout: 15000, polling: 100 });
        await page.evaluate(() => caches.open("other-app-v1").then((cache) =>
            cache.put("/other/data.json", new Response("{}"))));
        await page.reload({ waitUntil: "load" });
        const first = await state();
        if (first.page !== "A" || first.module !== "A") {
            problems.push(`version A shows as ${first.page}/${first.module}`);
        }
        const own = first.caches.filter((name) => name !== "other-app-v1");
        await fetch(job.swap);
        let last = first;
        for (let reload = 0; reload < 4 && !(last.page === "B" && last.module === "B");
             ++reload) {
            await page.reload({ waitUntil: "load" });
            await wait(1000);
            last = await state();
            if (last.page !== last.module) {
                problems.push(`reload ${reload + 1} mixed page ${last.page} and module ` +
                              `${last.module}`);
            }
        }
        await wait(500);
        last = await state();
        if (last.page !== "B" || last.module !== "B") {
            problems.push(`after four reloads: page ${last.page}, module ${last.module}`);
        }
        for (const name of own) {
            if (last.caches.includes(name)) problems.push(`version A's cache ${name} stays`);
        }
        if (!last.caches.includes("other-app-v1")) problems.push("the neighbour's cache is gone");
        const cached = await page.evaluate(async () => {
            const found = [];
            for (const name of await caches.keys()) {
                if (name === "other-app-v1") continue;
                const cache = await caches.open(name);
                for (const [file, mark] of [["./", /version B/], ["quelvan.js", /module = "B"/]]) {
                    const kept = await cache.match(file);
                    const text = kept ? await kept.text() : "";
                    if (!mark.test(text)) found.push(`${name} keeps ${file} not of B`);
                }
            }
            return found;
        });
        problems.push(...cached);
    } catch (error) {
        problems.push(`the update check broke: ${error.message}`);
    } finally {
        await page.close();
    }
    return problems.concat(errors);
}

// With scripts off only the note saying so shows, not a form that cannot
// work. Only Chromium can switch them off for a page.
async function noScript(context) {
    if (!chrome) return [];
    const page = await context.newPage();
    try {
        await page.setJavaScriptEnabled(false);
        await page.goto(job.url, { waitUntil: "load" });
        const seen = await page.evaluate(() => ({
            form: document.getElementById("form").getClientRects().length > 0,
            note: document.body.innerText.includes("This page needs JavaScript"),
        }));
        return [...(seen.form ? ["the form shows with scripts off"] : []),
                ...(seen.note ? [] : ["no note says scripts are off"])];
    } catch (error) {
        return [`the check with scripts off broke: ${error.message}`];
    } finally {
        await page.close();
    }
}

// The hosted form framed by another origin: the frame must stay empty.
async function framed(context) {
    const page = await context.newPage();
    try {
        await page.goto(job.framer, { waitUntil: "load" });
        await new Promise((resolve) => setTimeout(resolve, 500));
        const frame = page.frames().find((f) => f !== page.mainFrame());
        if (!frame) return ["the framing page has no frame"];
        const form = await frame.$("#form").catch(() => null);
        return form ? ["another origin can frame the page"] : [];
    } catch (error) {
        return [`the framing check broke: ${error.message}`];
    } finally {
        await page.close();
    }
}

(async () => {
    const browser = await launch();
    try {
        const download = downloads();
        const context = await browser.createBrowserContext({
            downloadBehavior: { policy: "allow", downloadPath: download.folder },
        });
        const results = { cases: [], hostedCases: [] };
        for (const c of job.cases) {
            results.cases.push(c && await runCase(context, download, c, job.url));
        }
        for (const c of job.hostedCases) {
            results.hostedCases.push(await runCase(context, download, c, job.hosted));
        }
        results.controls = await controls(context);
        results.accessibility = await accessibility(context, "light");
        if (chrome) {
            results.accessibility.push(...await accessibility(context, "dark"));
        } else {
            const dark = await launch(true);
            try {
                results.accessibility.push(...await accessibility(
                    await dark.createBrowserContext(), "dark"));
            } finally {
                await dark.close();
            }
        }
        results.reflow = await reflow(context);
        results.preview = await preview(context);
        results.drag = await dragOutline(context);
        results.noScript = await noScript(context);
        results.framing = await framed(context);
        // Installing is for a profile, never for a private context.
        results.offline = await offline(browser.defaultBrowserContext(), job.hosted, job.stop);
        results.offlineUnder = await offline(browser.defaultBrowserContext(), job.hostedUnder,
                                             job.stopUnder);
        results.update = await update(browser.defaultBrowserContext());
        results.foreign = foreign;
        fs.writeFileSync(resultsPath, JSON.stringify(results));
    } finally {
        await browser.close();
    }
})().catch((error) => {
    console.error(error);
    process.exit(1);
});

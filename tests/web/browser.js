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

function launch() {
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
    });
}

// Downloads land in a folder of their own, one at a time, under the name
// the page suggests; the browser's partial files are waited out.
function downloads() {
    const folder = fs.mkdtempSync(path.join(job.scratch, "downloads-"));
    const partial = (name) => /\.(part|crdownload)$/.test(name);
    return {
        folder,
        async take(start) {
            await start();
            for (let waited = 0; waited < 10000; waited += 50) {
                const names = fs.readdirSync(folder);
                if (names.length === 1 && !partial(names[0])) {
                    await new Promise((resolve) => setTimeout(resolve, 50));
                    const file = path.join(folder, names[0]);
                    const bytes = fs.readFileSync(file);
                    fs.unlinkSync(file);
                    return { name: names[0], bytes };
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
    return { page, errors };
}

function pickedFile(c) {
    const folder = fs.mkdtempSync(path.join(job.scratch, "pick-"));
    const file = path.join(folder, c.fileName);
    fs.writeFileSync(file, Buffer.from(c.save, "base64"));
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
function seen(page) {
    return page.evaluate(async () => {
        const text = (id) => document.getElementById(id).textContent;
        const file = document.getElementById("save").files[0];
        let picked = null;
        try {
            picked = file ? new Uint8Array(await file.arrayBuffer()) : null;
        } catch (error) {
            picked = null;
        }
        return {
            status: text("status"),
            picked_note: text("picked"),
            exit: text("exit"),
            screen: document.getElementById("screen-part").hidden ? "" : text("screen"),
            offered: !document.getElementById("offer").hidden,
            diff: document.getElementById("diff-part").hidden ? "" : text("diff"),
            picked: picked && btoa(Array.from(picked, (b) => String.fromCharCode(b)).join("")),
            pickedName: file ? file.name : null,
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
            if (c.way === "twice") {
                await typeInto(page, c.first);
                await patch(page, () => page.click("#patch"));
            }
            await typeInto(page, c.typed);
            await patch(page, () => page.click("#patch"));
        }
        if (c.screenshot) {
            await page.screenshot({ path: job.screenshot, fullPage: true,
                                    captureBeyondViewport: false });
        }
        const shown = await seen(page);
        let got = null;
        if (shown.offered) {
            got = await download.take(c.way === "keyboard"
                ? () => page.keyboard.press("Enter") : () => page.click("#download"));
            if (!got) problems.push("the download did not finish");
        }
        return {
            ...shown,
            screen: Buffer.from(shown.screen, "latin1").toString("base64"),
            download: got && { name: got.name, bytes: got.bytes.toString("base64") },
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

async function accessibility(context) {
    const found = [];
    for (const size of job.sizes) {
        for (const [name, reach] of states) {
            const { page, errors } = await openPage(context, job.url, size);
            try {
                await reach(page);
                await page.evaluate(job.axeSource);
                const report = await page.evaluate(() => axe.run(document, {
                    resultTypes: ["violations"],
                }));
                found.push({
                    state: name, width: size.width,
                    violations: report.violations.map((v) => ({
                        id: v.id, impact: v.impact,
                        targets: v.nodes.map((n) => n.target.join(" ")),
                    })),
                    layout: await overflow(page),
                    errors,
                });
            } catch (error) {
                found.push({ state: name, width: size.width, violations: [], layout: [],
                             errors: [`the state broke: ${error.message}`].concat(errors) });
            } finally {
                await page.close();
            }
        }
    }
    return found;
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
    } catch (error) {
        problems.push(`the drag check broke: ${error.message}`);
    } finally {
        await page.close();
    }
    return problems.concat(errors);
}

// The hosted form: a visit, the server stopped, a reload, a patch.
async function offline(context) {
    const problems = [];
    const { page, errors } = await openPage(context, job.hosted);
    try {
        await page.waitForFunction(() => navigator.serviceWorker &&
                                         navigator.serviceWorker.controller,
                                   { timeout: 15000, polling: 100 });
        if (chrome) {
            const session = await page.createCDPSession();
            const { installabilityErrors } = await session.send("Page.getInstallabilityErrors");
            for (const e of installabilityErrors) problems.push(`not installable: ${e.errorId}`);
        }
        await fetch(job.stop);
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
        results.accessibility = await accessibility(context);
        results.drag = await dragOutline(context);
        results.framing = await framed(context);
        // Installing is for a profile, never for a private context.
        results.offline = await offline(browser.defaultBrowserContext());
        results.foreign = foreign;
        fs.writeFileSync(resultsPath, JSON.stringify(results));
    } finally {
        await browser.close();
    }
})().catch((error) => {
    console.error(error);
    process.exit(1);
});

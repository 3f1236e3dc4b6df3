// Drives the page in headless chromium for test_web.py, which judges: each
// case of the job on a freshly loaded page, the way it asks (file input,
// drop, keyboard alone, two patches of one pick). Every request that leaves
// the page's origin is refused and listed.
//
//   node browser.js URL JOB.json RESULTS.json
"use strict";
const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [url, jobPath, resultsPath] = process.argv.slice(2);
const job = JSON.parse(fs.readFileSync(jobPath, "utf8"));
const origin = new URL(url).origin;
const foreign = [];

function launch() {
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-sync",
                  "--disable-background-networking", "--disable-component-update"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    return puppeteer.launch({
        executablePath: job.chromium,
        headless: true,
        userDataDir: fs.mkdtempSync(path.join(job.scratch, "profile-")),
        args,
    });
}

// Downloads land in a folder of their own under a GUID; the browser's
// events tell the name it suggested.
async function downloads(browser) {
    const folder = fs.mkdtempSync(path.join(job.scratch, "downloads-"));
    const session = await browser.target().createCDPSession();
    await session.send("Browser.setDownloadBehavior",
                       { behavior: "allowAndName", downloadPath: folder, eventsEnabled: true });
    const names = new Map();
    let pending = null;  // the waiting download's resolve
    session.on("Browser.downloadWillBegin",
               (event) => names.set(event.guid, event.suggestedFilename));
    session.on("Browser.downloadProgress", (event) => {
        if ((event.state !== "completed" && event.state !== "canceled") || !pending) return;
        const done = pending;
        pending = null;
        done(event.state === "completed"
            ? { name: names.get(event.guid), bytes: fs.readFileSync(path.join(folder, event.guid)) }
            : null);
    });
    // Starts a download with `start` and returns its name and bytes.
    return async (start) => {
        let timer;
        const finished = new Promise((resolve, reject) => {
            pending = resolve;
            timer = setTimeout(() => reject(new Error("the download did not finish")), 10000);
        });
        await start();
        return finished.finally(() => clearTimeout(timer));
    };
}

async function openPage(browser) {
    const page = await browser.newPage();
    await page.setRequestInterception(true);
    page.on("request", (request) => {
        const target = new URL(request.url());
        if (target.origin === origin || ["data:", "blob:"].includes(target.protocol)) {
            request.continue();
        } else {
            foreign.push(request.url());
            request.abort();
        }
    });
    const errors = [];
    page.on("pageerror", (error) => errors.push(`page error: ${error.message}`));
    page.on("console", (message) => {
        if (message.type() === "error") errors.push(`console: ${message.text()}`);
    });
    return { page, errors };
}

function pickedFile(scratch, c) {
    const folder = fs.mkdtempSync(path.join(scratch, "pick-"));
    const file = path.join(folder, c.fileName);
    fs.writeFileSync(file, Buffer.from(c.save, "base64"));
    return file;
}

const runCount = (page) => page.$eval("#result", (e) => Number(e.dataset.run));

async function patch(page, press) {
    const before = await runCount(page);
    await press();
    await page.waitForFunction((n) => Number(document.getElementById("result").dataset.run) > n,
                               { timeout: 10000 }, before);
}

async function typeInto(page, text) {
    await page.$eval("#player", (e, value) => {
        e.value = value;
    }, text);
}

// The file dropped onto the page as a drag from the desktop would bring it.
async function drop(page, c) {
    await page.evaluate((name, data) => {
        const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], name));
        for (const type of ["dragenter", "dragover", "drop"]) {
            const init = { dataTransfer: transfer, bubbles: true, cancelable: true };
            document.body.dispatchEvent(new DragEvent(type, init));
        }
    }, c.fileName, c.save);
}

const focused = (page) => page.evaluate(() => document.activeElement.id);

async function runCase(browser, download, c) {
    const { page, errors } = await openPage(browser);
    const problems = [];
    try {
        await page.goto(url, { waitUntil: "load" });
        const input = await page.$("#save");
        if (c.way === "keyboard") {
            // Tab through the controls; the file chooser opens from the keyboard.
            const order = [];
            await page.keyboard.press("Tab");
            order.push(await focused(page));
            const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 5000 }),
                                                 page.keyboard.press("Space")]);
            await chooser.accept([pickedFile(job.scratch, c)]);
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
        } else {
            if (c.save !== null && c.way === "drop") await drop(page, c);
            else if (c.save !== null) await input.uploadFile(pickedFile(job.scratch, c));
            if (c.way === "twice") {
                await typeInto(page, c.first);
                await patch(page, () => page.click("#patch"));
            }
            await typeInto(page, c.typed);
            await patch(page, () => page.click("#patch"));
        }
        // Captured as one tall viewport: beyond the viewport, chromium cuts it off.
        if (c.screenshot) {
            await page.screenshot({ path: job.screenshot, fullPage: true,
                                    captureBeyondViewport: false });
        }

        const seen = await page.evaluate(async () => {
            const text = (id) => document.getElementById(id).textContent;
            const file = document.getElementById("save").files[0];
            const picked = file ? new Uint8Array(await file.arrayBuffer()) : null;
            return {
                status: text("status"),
                screen: text("screen"),
                offered: !document.getElementById("offer").hidden,
                diff: text("diff"),
                picked: picked && btoa(String.fromCharCode(...picked)),
                pickedName: file ? file.name : null,
            };
        });
        const status = /^Exit status (\d+)$/.exec(seen.status);
        if (!status) throw new Error(`status line ${JSON.stringify(seen.status)}`);
        if (c.save !== null && seen.pickedName !== c.fileName) {
            problems.push(`picked ${seen.pickedName}`);
        }
        let got = null;
        if (seen.offered) {
            got = c.way === "keyboard"
                ? await download(() => page.keyboard.press("Enter"))
                : await download(() => page.click("#download"));
            if (!got) problems.push("the download was cancelled");
        }
        return {
            status: Number(status[1]),
            screen: Buffer.from(seen.screen, "latin1").toString("base64"),
            diff: seen.diff,
            picked: seen.picked,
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
async function controls(browser) {
    const { page } = await openPage(browser);
    await page.goto(url, { waitUntil: "load" });
    const found = await page.$$eval("input, button, a", (elements) => elements.map((e) => ({
        id: e.id,
        label: e.labels && e.labels.length
            ? Array.from(e.labels, (l) => l.textContent).join(" ")
            : e.textContent || e.getAttribute("aria-label") || "",
    })));
    await page.close();
    return found;
}

(async () => {
    const browser = await launch();
    try {
        const download = await downloads(browser);
        const results = [];
        for (const c of job.cases) results.push(await runCase(browser, download, c));
        const found = await controls(browser);
        fs.writeFileSync(resultsPath, JSON.stringify({ cases: results, controls: found, foreign }));
    } finally {
        await browser.close();
    }
})().catch((error) => {
    console.error(error);
    process.exit(1);
});

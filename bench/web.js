// The page's cost by file size, side by side for the builds given: the
// time from Patch to the download link, and the browser's extra memory
// (all its processes' resident memory at its peak during the run, less
// before). Sizes 1,144 bytes, 100 MB and a sparse 2.5 GB; Chromium and
// Firefox. A benchmark, not a test: it fails only when it cannot measure.
//
//   NODE_PATH=build/web/tests/web/npm/node_modules \
//     node bench/web.js LABEL=build/web/quelvan.html [LABEL=other/quelvan.html ...]
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const sizes = [1144, 100 * 1000 * 1000, 2500 * 1000 * 1000];
// The first of the names found on PATH.
function onPath(names) {
    for (const name of names) {
        for (const folder of (process.env.PATH || "").split(path.delimiter)) {
            const found = path.join(folder, name);
            if (folder && fs.existsSync(found)) return found;
        }
    }
    throw new Error(`none of ${names.join(", ")} on PATH`);
}
const browsers = [
    ["chrome", process.env.QUELVAN_CHROMIUM || onPath(["chromium", "chromium-browser"])],
    ["firefox", process.env.QUELVAN_FIREFOX || onPath(["firefox-esr", "firefox"])]];
// A run still going after this is given up.
const limit = Number(process.env.BENCH_LIMIT_MS || 60000);
const repeats = Number(process.env.BENCH_RUNS || 5);

const builds = process.argv.slice(2).map((arg) => {
    const [label, file] = arg.split("=");
    return { label, url: `file://${path.resolve(file)}` };
});
if (!builds.length) {
    console.error("usage: node bench/web.js LABEL=PAGE.html ...");
    process.exit(2);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quelvan-bench-web-"));

function saveFile(size) {
    const file = path.join(scratch, `DOOMSAV0-${size}.DSG`);
    if (!fs.existsSync(file)) {
        fs.writeFileSync(file, Buffer.from(Array.from({ length: 1144 }, (_, i) => i % 251)));
        fs.truncateSync(file, size);
    }
    return file;
}

// Resident memory of a process and all below it, in bytes.
function resident(root) {
    const children = new Map();
    for (const name of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
            const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
            if (!children.has(parent)) children.set(parent, []);
            children.get(parent).push(Number(name));
        } catch (error) {
            // gone meanwhile
        }
    }
    let total = 0;
    const visit = (pid) => {
        try {
            const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
            total += Number((/VmRSS:\s+(\d+)/.exec(status) || [0, 0])[1]) * 1024;
        } catch (error) {
            return;
        }
        for (const child of children.get(pid) || []) visit(child);
    };
    visit(root);
    return total;
}

async function measure(browser, url, size) {
    const page = await browser.newPage();
    try {
        await page.goto(url, { waitUntil: "load" });
        await (await page.$("#save")).uploadFile(saveFile(size));
        await page.$eval("#player", (e) => {
            e.value = "2";
        });
        await new Promise((resolve) => setTimeout(resolve, 300));
        const pid = browser.process().pid;
        const before = resident(pid);
        let peak = before;
        const sampler = setInterval(() => {
            peak = Math.max(peak, resident(pid));
        }, 20);
        const started = Date.now();
        // Both ends stamped in the page: the driver's round trips stay out.
        await page.evaluate(() => {
            const link = document.getElementById("download");
            new MutationObserver(() => {
                if (link.href && window.benchEnd === undefined) window.benchEnd = performance.now();
            }).observe(link, { attributes: true, attributeFilter: ["href"] });
            window.benchStart = performance.now();
            document.getElementById("patch").click();
        });
        let ms;
        try {
            await page.waitForFunction(() => {
                const link = document.getElementById("download");
                const said = document.getElementById("status").textContent;
                return (link.href && link.href.startsWith("blob:")) ||
                       said.startsWith("Nothing was patched");
            }, { timeout: limit, polling: 5 });
            ms = await page.evaluate(() => (window.benchEnd !== undefined
                ? window.benchEnd - window.benchStart : null));
        } catch (error) {
            ms = undefined;
        }
        clearInterval(sampler);
        peak = Math.max(peak, resident(pid));
        const said = await page.$eval("#status", (e) => e.textContent).catch(() => "");
        return { ms, extra: peak - before, said, wall: Date.now() - started };
    } finally {
        await page.close();
    }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (n) => `${(n / 1048576).toFixed(1)} MiB`;

(async () => {
    console.log("| browser | build | size | to the link (median) | extra memory (median) |");
    console.log("|---|---|---|---|---|");
    for (const [name, executable] of browsers) {
        for (const build of builds) {
            for (const size of sizes) {
                const browser = await puppeteer.launch({
                    browser: name, executablePath: executable, headless: true,
                    userDataDir: fs.mkdtempSync(path.join(scratch, "profile-")),
                    args: name === "chrome" && process.getuid() === 0 ? ["--no-sandbox"] : [],
                });
                const runs = [];
                try {
                    for (let i = 0; i < (size > 1e9 ? Math.min(repeats, 3) : repeats); ++i) {
                        const run = await measure(browser, build.url, size);
                        runs.push(run);
                        if (run.ms === undefined || run.ms === null) break;  // no second try
                    }
                } finally {
                    await browser.close();
                }
                const done = runs.filter((r) => typeof r.ms === "number");
                const time = done.length === runs.length
                    ? `${median(done.map((r) => r.ms)).toFixed(1)} ms`
                    : runs[runs.length - 1].ms === undefined
                        ? `over ${limit / 1000} s`
                        : `refused: "${runs[runs.length - 1].said.slice(0, 60)}…"`;
                console.log(`| ${name} | ${build.label} | ${size.toLocaleString("en-US")} B | ` +
                            `${time} | ${mib(median(runs.map((r) => r.extra)))} |`);
            }
        }
    }
    fs.rmSync(scratch, { recursive: true, force: true });
})().catch((error) => {
    console.error(error);
    fs.rmSync(scratch, { recursive: true, force: true });
    process.exit(1);
});

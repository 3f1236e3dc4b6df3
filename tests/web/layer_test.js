// Runs the web layer's own test module under Node: prints what it wrote and
// exits with its status.
//
//   node layer_test.js LAYER_TEST.wasm
"use strict";
const fs = require("fs");

(async () => {
    const module = await WebAssembly.compile(fs.readFileSync(process.argv[2]));
    let status = null;
    const imports = {
        env: {
            end_program(code) {
                status = code;
                throw new Error("the program ended");
            },
        },
    };
    const { exports } = await WebAssembly.instantiate(module, imports);
    try {
        exports.run();
    } catch (error) {
        if (status === null) throw error;
    }
    const screen = new Uint8Array(exports.memory.buffer, exports.screen(), exports.screen_length());
    // The cursor checks' line of dots stays out of the log.
    process.stdout.write(Buffer.from(screen).toString("latin1").replace(/^\.+\n\r/, ""));
    console.log(status === 0 ? "all checks hold" : `status ${status}`);
    process.exit(status ?? 1);  // no end at all is a failure too
})().catch((error) => {
    console.error(error);
    process.exit(1);
});

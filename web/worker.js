// worker.js - the playground's engine: runs each script it is sent on the WebAssembly
// module and sends back the output as it comes (in pieces, so that a long run shows it) and
// then the outcome. The page ends this worker to stop a run.
'use strict';
importScripts('kro_api.js');

const enginePromise = KRO.create({ base: '' });
enginePromise.then(
    (kro) => postMessage({ type: 'ready', version: kro.version }),
    (e) => postMessage({ type: 'failed', message: String(e && e.message || e) }));

// Output is sent at most every 50 ms, and only the first MAX_OUTPUT characters of a run.
const MAX_OUTPUT = 1 << 20;

onmessage = async (event) => {
    const kro = await enginePromise;
    let pending = [], sent = 0, last = Date.now(), cut = false;
    const flush = () => {
        if (pending.length) postMessage({ type: 'output', text: pending.join('') });
        pending = [];
        last = Date.now();
    };
    const onOutput = (text) => {
        if (sent >= MAX_OUTPUT) {
            cut = true;
            return;
        }
        text = text.slice(0, MAX_OUTPUT - sent);
        sent += text.length;
        pending.push(text);
        if (Date.now() - last > 50) flush();
    };
    let outcome;
    try {
        outcome = await kro.run(event.data.script, { onOutput });
    } catch (e) {
        outcome = { code: -1, line: null, column: null, message: 'The engine failed: ' + (e && e.message || e),
            result: { kind: 'error', value: null } };
    }
    flush();
    delete outcome.output;
    postMessage({ type: 'done', outcome, cut });
};

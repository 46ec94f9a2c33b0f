// The playground in headless Chromium: the page is served from the build's web/ folder on
// 127.0.0.1 and driven over the DevTools protocol. It runs an example of the language page
// and a script with an error (from the address, with &run=1), ends nesting without end with
// a clean 70 in its worker, stops a script that never ends and runs again after it, and keeps screenshots (BUILD_DIR/playground.png, playground-error.png).
// Run as: node page_test.js BUILD_DIR (Chromium from PATH, or CHROMIUM=path).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawn } = require('child_process');

const build = path.resolve(process.argv[2]);
const webDir = path.join(build, 'web');
const examples = require(path.join(webDir, 'examples.js'));
const WebSocketClass = typeof WebSocket === 'function' ? WebSocket : require('ws');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// A static server for web/ alone, on a free port of 127.0.0.1.
function serve() {
    const server = http.createServer((req, res) => {
        const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
        const file = path.join(webDir, path.normalize(name));
        if (!file.startsWith(webDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            res.writeHead(404).end();
            return;
        }
        res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
        fs.createReadStream(file).pipe(res);
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
            const p = path.join(dir, name);
            if (fs.existsSync(p)) return p;
        }
    }
    throw new Error('no Chromium on PATH (set CHROMIUM)');
}

// Starts Chromium and resolves with it and the address of its DevTools endpoint.
function launch(profile) {
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--disable-quic', '--user-data-dir=' + profile,
        '--remote-debugging-port=0', '--window-size=1200,800', 'about:blank'];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');  // it refuses root otherwise
    const browser = spawn(findChromium(), args, { stdio: ['ignore', 'ignore', 'pipe'] });
    return new Promise((resolve, reject) => {
        let err = '';
        const timer = setTimeout(() => reject(new Error('Chromium did not start:\n' + err)), 30000);
        browser.stderr.on('data', (chunk) => {
            err += chunk;
            const m = err.match(/DevTools listening on (ws:\/\/\S+)/);
            if (m) {
                clearTimeout(timer);
                resolve({ browser, endpoint: m[1] });
            }
        });
        browser.on('exit', (code) => reject(new Error('Chromium exited with ' + code + ':\n' + err)));
    });
}

// A DevTools session on the first page of the browser.
async function openPage(endpoint) {
    const port = new URL(endpoint).port;
    const targets = await (await fetch('http://127.0.0.1:' + port + '/json/list')).json();
    const page = targets.find((t) => t.type === 'page');
    const ws = new WebSocketClass(page.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => {
        ws.onopen = resolve;
        ws.onerror = reject;
    });
    let next = 0;
    const waiting = new Map();
    ws.onmessage = (event) => {
        const m = JSON.parse(typeof event.data === 'string' ? event.data : event.data.toString());
        if (m.id !== undefined && waiting.has(m.id)) {
            const { resolve, reject } = waiting.get(m.id);
            waiting.delete(m.id);
            if (m.error) reject(new Error(m.error.message));
            else resolve(m.result);
        }
    };
    const send = (method, params = {}) => new Promise((resolve, reject) => {
        const id = ++next;
        waiting.set(id, { resolve, reject });
        ws.send(JSON.stringify({ id, method, params }));
    });
    const evaluate = async (expression) => {
        const r = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
        if (r.exceptionDetails) throw new Error('in the page: ' + JSON.stringify(r.exceptionDetails));
        return r.result.value;
    };
    return { send, evaluate, close: () => ws.close() };
}

async function screenshot(page, name) {
    const shot = await page.send('Page.captureScreenshot', { format: 'png' });
    await fs.promises.writeFile(path.join(build, name), Buffer.from(shot.data, 'base64'));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until the page's state is one of states; returns what the page shows.
async function waitFor(page, states, seconds = 30) {
    for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(100)) {
        const state = await page.evaluate('(document.body && document.body.dataset.state) || ""');
        if (states.includes(state)) {
            return page.evaluate(`(() => {
                const e = document.getElementById('error');
                return { state: document.body.dataset.state, status: document.getElementById('status').textContent,
                    output: document.getElementById('output').textContent,
                    result: document.getElementById('result').textContent,
                    error: e.textContent, code: e.dataset.code, line: e.dataset.line, column: e.dataset.column,
                    marked: document.getElementById('marked').hidden ? null : document.getElementById('marked').textContent,
                    selection: [document.getElementById('code').selectionStart, document.getElementById('code').selectionEnd],
                    script: document.getElementById('code').value, address: location.hash };
            })()`);
        }
    }
    throw new Error('the page never reached ' + states.join(' or ') + ': ' +
        JSON.stringify(await page.evaluate('document.getElementById("status").textContent')));
}

test('the playground runs scripts in headless Chromium', async () => {
    const server = await serve();
    // A fresh profile in the build folder, removed before the next run (Chromium's helper
    // processes may write to it for a moment after the browser has gone).
    const profile = path.join(build, 'chromium-profile');
    fs.rmSync(profile, { recursive: true, force: true });
    fs.mkdirSync(profile);
    const { browser, endpoint } = await launch(profile);
    let page;
    try {
        page = await openPage(endpoint);
        await page.send('Page.enable');
        const base = 'http://127.0.0.1:' + server.address().port + '/index.html';

        // A script with an error, from the address, run at once (it is compiled whole first, so
        // nothing of it runs).
        const script = 'print("one")\nx = 2\ny = (x + ';
        await page.send('Page.navigate', { url: base + '#code=' + encodeURIComponent(script) + '&run=1' });
        let shown = await waitFor(page, ['error', 'done']);
        assert.deepStrictEqual([shown.state, shown.script, shown.output, shown.code, shown.line, shown.column],
            ['error', script, '', '63', '3', '10']);
        assert.strictEqual(shown.error, 'Error 63: Invalid operation on line: 3  column: 10');
        assert.strictEqual(shown.marked, 'line 3, column 10:\ny = (x + \n         ^');
        assert.deepStrictEqual(shown.selection, [script.length, script.length]);
        await screenshot(page, 'playground-error.png');

        // Nesting without end ends with a clean 70 on its line on the worker's stack too.
        for (const deep of ['function r(n) {\n  return r(n + 1)\n}\nr(0)',
            'function f(n) {\n  return f(n + 1) + f(n + 1)\n}\nf(0)', 's = "eval(s) + eval(s)"\neval(s)']) {
            await page.evaluate(`(() => {
                document.getElementById('code').value = ${JSON.stringify(deep)};
                document.getElementById('run').click();
            })()`);
            shown = await waitFor(page, ['error', 'done']);
            assert.deepStrictEqual([shown.code, shown.error], ['70', 'Error 70: Nesting too deep on line: ' +
                (deep.startsWith('s') ? 1 : 2) + ' (runtime error)'], deep);
        }

        // An example picked from the list, then Run: the output the language page shows.
        const pick = examples.findIndex((e) => !e.output.includes('Total result: ') && e.output.length > 0);
        await page.evaluate(`(() => {
            const s = document.getElementById('examples');
            s.value = '${pick}';
            s.dispatchEvent(new Event('change'));
            document.getElementById('run').click();
        })()`);
        shown = await waitFor(page, ['done', 'error']);
        assert.deepStrictEqual([shown.state, shown.script, shown.output.replace(/\r\n/g, '\n'), shown.code, shown.error],
            ['done', examples[pick].script, examples[pick].output, '0', 'none']);
        assert.strictEqual(shown.address, '#code=' + encodeURIComponent(examples[pick].script));
        await screenshot(page, 'playground.png');

        // A script that never ends is stopped without freezing the page; the next run works.
        await page.evaluate(`(() => {
            document.getElementById('code').value = 'i = 0\\nwhile (1) i = i + 1';
            document.getElementById('run').click();
        })()`);
        await waitFor(page, ['running']);
        await sleep(300);
        await page.evaluate('document.getElementById("stop").click()');
        shown = await waitFor(page, ['stopped']);
        assert.strictEqual(shown.error, 'Stopped');
        await waitFor(page, ['ready']);
        await page.evaluate(`(() => {
            document.getElementById('code').value = 'print("again")\\n6 * 7';
            document.getElementById('run').click();
        })()`);
        shown = await waitFor(page, ['done', 'error']);
        assert.deepStrictEqual([shown.state, shown.output, shown.result], ['done', 'again\n', '42']);
    } finally {
        if (page) page.close();
        browser.kill();
        await new Promise((resolve) => (browser.exitCode !== null ? resolve() : browser.on('exit', resolve)));
        server.close();
    }
});

// The examples of the docs print under WebAssembly exactly what the pages show, as the
// native docs test runs them. Those of the language page (as the build gives them to the
// playground) through the module's interface and through KRO_exe.js: the page leaves out
// the closing "Total result: Ok"; any other closing line is shown. Those of the page for
// JavaScript programmers through kro.js, the script read from standard input, standard
// error after standard output. "\n" in a script writes CR LF, which the pages cannot show,
// so CR LF counts as LF. Run as: node examples_test.js BUILD_DIR
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

const build = path.resolve(process.argv[2]);
const KRO = require(path.join(build, 'kro_api.js'));
const examples = require(path.join(build, 'web', 'examples.js'));
const readExamples = require(path.join(__dirname, '../../web/examples.js'));
const lf = (text) => text.replace(/\r\n/g, '\n');

test('the page has examples, each with its output', () => {
    assert.ok(examples.length > 10, 'too few examples: ' + examples.length);
    for (const e of examples) assert.notStrictEqual(e.output, null, e.title);
});

test('every example prints what the page shows, through the module', async () => {
    const kro = await KRO.create({ dir: build });
    for (const e of examples) {
        const o = await kro.run(e.script);
        const closing = o.code === 0 ? '' : 'Total result: ' + o.message + '\n';
        assert.strictEqual(lf(o.output) + closing, e.output, e.title);
    }
});

test('every example prints what the page shows, through KRO_exe.js', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kro-examples-'));
    try {
        examples.forEach((e, i) => {
            const file = path.join(dir, 'example_' + i + '.kro');
            fs.writeFileSync(file, e.script);
            const out = execFileSync(process.execPath, [path.join(build, 'KRO_exe.js'), file], { encoding: 'utf8' });
            const expected = e.output.includes('Total result: ') ? e.output : e.output + 'Total result: Ok\n';
            assert.strictEqual(lf(out).split('\n').slice(4).join('\n'), expected, e.title);
        });
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
});

test('every example of the page for JavaScript programmers prints what it shows, through kro.js', () => {
    const page = path.join(__dirname, '../../docs/for-javascript-programmers.md');
    const jsExamples = readExamples(page);
    assert.ok(jsExamples.length > 5, 'too few examples: ' + jsExamples.length);
    for (const e of jsExamples) {
        assert.notStrictEqual(e.output, null, e.title);
        const r = spawnSync(process.execPath, [path.join(build, 'kro.js'), '-'], { input: e.script, encoding: 'utf8' });
        assert.strictEqual(r.status === 0, r.stderr === '', e.title + ': exit status ' + r.status + ', ' + r.stderr);
        assert.strictEqual(lf(r.stdout + r.stderr), e.output, e.title);
    }
});

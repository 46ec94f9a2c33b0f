// The WebAssembly module through its JavaScript interface, under node: output, result and
// error state of runs with JavaScript host functions; what a host function throws; nesting
// that ends cleanly with 70 on the JavaScript engine's own stack, and a trap the module
// recovers from (trap_test.js); running out of memory. Run as: node module_test.js BUILD_DIR
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');

const build = path.resolve(process.argv[2]);
const KRO = require(path.join(build, 'kro_api.js'));
const enginePromise = KRO.create({ dir: build });
const R = (s, n) => s.repeat(n);
const FAR_TOO_DEEP = 100000;
const moderateRecursion = 'function r(n) {\n  if (n == 0) return 0\n  return 1 + r(n - 1)\n}\nr(200)';

test('a run gives its output, its result and the error state', async () => {
    const kro = await enginePromise;
    const rows = [
        // script, output, result, code, line, column, message
        ['write("a", 1.5)\nprint(" b")\nx = 7; x * 2', 'a1.500000 b\n', { kind: 'number', value: 14 }, 0, null, null, 'Ok'],
        ['s = "t" + 1', '', { kind: 'string', value: 't1.000000' }, 0, null, null, 'Ok'],
        ['function f() { return 1 }\nf', '', { kind: 'ref', value: 'f' }, 0, null, null, 'Ok'],
        ['', '', { kind: 'end', value: null }, 0, null, null, 'Ok'],
        ['print("x")\ny = 1 / 0', 'x\n', { kind: 'error', value: null }, 101, 2, null,
            'Divide by zero on line: 2 (runtime error)'],
        ['x = 1\ny = (2 + ', '', { kind: 'error', value: null }, 63, 2, 10, 'Invalid operation on line: 2  column: 10'],
        ['x = "a:b"', '', { kind: 'error', value: null }, 2, 1, 7, 'Invalid input character on line: 1  column: 7'],
        // A NUL would end the text the library reads: it is refused where it stands.
        ['print("x")\r\ny = "a\0b"', '', { kind: 'error', value: null }, 2, 2, 7,
            'Invalid input character on line: 2  column: 7'],
    ];
    for (const [script, output, result, code, line, column, message] of rows) {
        const o = await kro.run(script);
        const seen = { output: o.output, result: o.result, code: o.code, message: o.message };
        assert.deepStrictEqual(seen, { output, result, code, message }, script);
        if (code !== 0) assert.deepStrictEqual([o.line, o.column], [line, column], script);
    }
});

test('JavaScript host functions get the arguments and deliver their values', async () => {
    const kro = await enginePromise;
    const seen = [];
    const functions = {
        args: (...a) => { seen.push(a); },
        add: (a, b) => a + b,
        name: (s) => s + '!',
        yes: () => true,
        none: () => undefined,
        say(text) { this.write('<' + text + '>'); },
        fail(code) { this.setError(code); return 0; },
        'app.io.log': (s) => s.length,
    };
    const o = await kro.run(
        'function f() { return 1 }\nargs(1, "s", f)\n' +
        'print(add(2, 3), " ", name("k"), " ", yes())\nnone()\nsay("w")\napp.io.log("four")', { functions });
    assert.strictEqual(o.code, 0, o.message);
    assert.strictEqual(o.output, '5.000000 k! 1.000000\n<w>');
    assert.deepStrictEqual(o.result, { kind: 'number', value: 4 });
    assert.strictEqual(seen.length, 1);
    assert.deepStrictEqual(seen[0].slice(0, 2), [1, 's']);
    assert.strictEqual(seen[0][2].type, 'function');

    const failed = await kro.run('x = 1\nfail(5001)\nprint("not reached")', { functions });
    assert.deepStrictEqual([failed.code, failed.line, failed.output], [5001, 2, '']);

    // A name the library refuses is the host's fault: run throws, and what it had
    // registered for that run is gone before the next one.
    await assert.rejects(kro.run('1', { functions: { kept: () => 1, 'a)': () => 2 } }), /could not be registered \(error 68\)/);
    const next = await kro.run('kept()');
    assert.deepStrictEqual([next.code, next.message], [64, 'Invalid function call on line: 1 (runtime error)']);
});

test('what a JavaScript host function throws ends the run with 72, and the next run works', async () => {
    const kro = await enginePromise;
    const throwers = {
        error: () => { throw new Error('host failure'); },
        value: () => { throw 42; },
        // An exception in turning the returned value into a text counts as the function's.
        badText: () => ({ toString() { throw new TypeError('no text'); } }),
    };
    for (const [name, fn] of Object.entries(throwers)) {
        const o = await kro.run('print("before")\nx = 1 + boom()\nprint("after")', { functions: { boom: fn } });
        assert.deepStrictEqual([o.code, o.line, o.output, o.message],
            [72, 2, 'before\n', 'Host callback failed on line: 2 (runtime error)'], name);
        const next = await kro.run(moderateRecursion);
        assert.deepStrictEqual([next.code, next.result.value], [0, 200], name);
    }
});

// The nesting of every kind a script builds ends with 70 on its line, long before the
// JavaScript engine's stack runs out; the next run starts afresh.
test('nesting too deep ends cleanly with 70', async () => {
    const kro = await enginePromise;
    const cases = [
        // name, script, line, whether the graph had started running
        ['Recursion', 'function r(n) {\n  return r(n + 1)\n}\nr(0)', 2, true],
        ['TwoCallsPerLevel', 'function f(n) {\n  return f(n + 1) + f(n + 1)\n}\nf(0)', 2, true],
        ['NewTwicePerLevel', 'function N() {\n  q = new N() + new N()\n}\nnew N()', 2, true],
        ['EvalTwicePerLevel', 's = "eval(s) + eval(s)"\n\neval(s)', 1, true],
        ['EvalInArgument', R('eval(', FAR_TOO_DEEP) + '0' + R(')', FAR_TOO_DEEP), 1, true],
        ['CallInArgument', 'function f(x) { return x }\n' + R('f(', FAR_TOO_DEEP) + '0' + R(')', FAR_TOO_DEEP), 2, true],
        ['Eval', 's = "eval(s)"\n\neval(s)', 1, true],
        ['New', 'function N() {\n  q = new N()\n}\nnew N()', 2, true],
        ['IndexExpression', 'var a; a[0] = 0\n' + R('a[', FAR_TOO_DEEP) + '0' + R(']', FAR_TOO_DEEP), 2, true],
        ['Blocks', 'x = 1\n' + R('{', FAR_TOO_DEEP) + R('}', FAR_TOO_DEEP), 2, false],
        ['IfBodies', R('if (1) {', FAR_TOO_DEEP) + R('}', FAR_TOO_DEEP), 1, false],
        ['FunctionDefinitions', R('function f() {', FAR_TOO_DEEP) + R('}', FAR_TOO_DEEP) + '\n1', 1, false],
        ['HostFunctionInRecursion', 'function f(n) {\n  return h() + f(n + 1)\n}\nf(0)', 2, true],
    ];
    for (const [name, script, line, runtime] of cases) {
        const o = await kro.run(script, { functions: { h: () => 1 } });
        assert.deepStrictEqual([o.code, o.line, o.message],
            [70, line, 'Nesting too deep on line: ' + line + (runtime ? ' (runtime error)' : '')], name);
        const next = await kro.run(moderateRecursion);
        assert.deepStrictEqual([next.code, next.result.value], [0, 200], name);
    }
    // Nesting short of the bound runs to the end.
    const fits = [
        ['Recursion', 'function r(n) {\n  if (n == 0) return 0\n  return 1 + r(n - 1)\n}\nr(600)', 600],
        ['CallInArgument', 'function f(x) { return x + 1 }\n' + R('f(', 300) + '0' + R(')', 300), 300],
        ['Blocks', R('{', 600) + 'x = 3' + R('}', 600), 3],
        ['Parentheses', R('(', FAR_TOO_DEEP) + '5' + R(')', FAR_TOO_DEEP), 5],
    ];
    for (const [name, script, value] of fits) {
        const o = await kro.run(script);
        assert.deepStrictEqual([o.code, o.result.value], [0, value], name + ': ' + o.message);
    }
});

test('running out of memory ends the run with 4, and the next run works', async () => {
    const kro = await enginePromise;
    const o = await kro.run('s = "x"\nwhile (1) s = s + s');
    assert.deepStrictEqual([o.code, o.line, o.message], [4, 2, 'Not enough memory on line: 2 (runtime error)']);
    const next = await kro.run(moderateRecursion);
    assert.deepStrictEqual([next.code, next.result.value], [0, 200]);
});

test('the version is the header\'s', async () => {
    const kro = await enginePromise;
    const header = require('fs').readFileSync(path.join(__dirname, '../../include/kro.h'), 'utf8');
    const part = (name) => header.match(new RegExp('#define KRO_VERSION_' + name + ' (\\d+)'))[1];
    assert.strictEqual(kro.version, [part('MAJOR'), part('MINOR'), part('PATCH')].join('.'));
});

// A trap: the JavaScript engine's stack runs out inside a run. node runs this file with a
// stack far smaller than a browser's (--stack-size), on which a run well inside the nesting
// bound overflows it. That run ends with 70 and no line, and the next run works on a fresh
// instance, instead of every later run answering 71 ("Interpreter is busy").
// Run as: node --stack-size=200 trap_test.js BUILD_DIR
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');

const KRO = require(path.join(path.resolve(process.argv[2]), 'kro_api.js'));
const deepEval = 'n = 0; s = "n = n + 1; if (n < 310) eval(s)"\neval(s); n';
const recursion = 'function r(n) {\n  if (n == 0) return 0\n  return 1 + r(n - 1)\n}\nr(50)';

test('a run that traps ends with 70, and the next run works', async () => {
    const kro = await KRO.create({ dir: path.resolve(process.argv[2]) });
    for (let i = 0; i < 3; i++) {
        const trapped = await kro.run('print("before")\n' + deepEval);
        assert.deepStrictEqual([trapped.code, trapped.line, trapped.column, trapped.message, trapped.result.kind],
            [70, null, null, 'Nesting too deep', 'error']);
        const next = await kro.run(recursion);
        assert.deepStrictEqual([next.code, next.result.value, next.message], [0, 50, 'Ok']);
    }
});

// kro_api.js - KRO as a JavaScript library: runs of script texts in the WebAssembly
// module, with host functions written in JavaScript, and their outcome (output, result,
// error code, line, column and message). Loads in node (require) and in a page or a Web
// Worker (a script beside kro_module.js and kro_module.wasm, which defines KRO).
//
//   const kro = await KRO.create();
//   const o = await kro.run('print("sum ", add(2, 3))', { functions: { add: (a, b) => a + b } });
//   // o.output "sum 5.000000\n", o.result { kind: 'end', value: null }, o.code 0, o.message "Ok"
(function (root, factory) {
    if (typeof module === 'object' && module.exports) module.exports = factory();
    else root.KRO = factory();
})(typeof self !== 'undefined' ? self : this, function () {
    'use strict';

    const NONE = 0xFFFFFFFF;  // no line, no column
    const VT_NUMBER = 1, VT_STRING = 2;
    const KINDS = { 0: 'end', 1: 'error', 4: 'number', 5: 'string', 6: 'ref' };
    const TYPES = { 3: 'function', 4: 'object', 5: 'host function' };
    const ERR_NESTING = 70;

    const inNode = typeof process === 'object' && process.versions && process.versions.node &&
        typeof window === 'undefined' && typeof importScripts !== 'function';

    // The module's loader and bytes. The bytes are handed over (never left to the loader's
    // own fetch, which a current node has but cannot use on a path); they are compiled once.
    async function loadModule(options) {
        if (options.factory && options.wasm) return { factory: options.factory, compiled: await WebAssembly.compile(options.wasm) };
        if (inNode) {
            const path = require('path');
            const dir = options.dir || __dirname;
            const factory = require(path.join(dir, 'kro_module.js'));
            return { factory, compiled: await WebAssembly.compile(require('fs').readFileSync(path.join(dir, 'kro_module.wasm'))) };
        }
        const base = options.base || '';
        if (typeof createKroModule !== 'function') importScripts(base + 'kro_module.js');
        const response = await fetch(base + 'kro_module.wasm');
        if (!response.ok) throw new Error('KRO: kro_module.wasm could not be loaded (' + response.status + ')');
        return { factory: createKroModule, compiled: await WebAssembly.compile(await response.arrayBuffer()) };
    }

    class Engine {
        constructor(loaded) {
            this._loaded = loaded;
            this._instance = null;  // made before a run when there is none
            this._pending = null;
            this._sink = null;  // where the running run's output goes
            this._functions = new Map();  // a JavaScript function -> its entry in the module's table
        }

        // A fresh instance: its memory and its state are new, whatever the last one left.
        async _fresh() {
            const { factory, compiled } = this._loaded;
            const m = await factory({
                instantiateWasm(imports, receive) {
                    WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
                    return {};
                },
                kroEmit: (text) => { if (this._sink) this._sink(text); },
                print: () => {},
                printErr: () => {},
            });
            this._functions = new Map();
            this.version = m.UTF8ToString(m._KroWebVersion());
            return m;
        }

        async _ready() {
            while (!this._instance) {
                if (!this._pending) this._pending = this._fresh().then((m) => { this._instance = m; this._pending = null; });
                await this._pending;
            }
            return this._instance;
        }

        // The table entry through which the module calls fn as a host function.
        _hostFunction(m, fn) {
            let entry = this._functions.get(fn);
            if (entry !== undefined) return entry;
            const context = {
                write: (text) => { if (this._sink) this._sink(String(text)); },
                setError: (code) => m._KRO_SetErrorNum(code | 0),
            };
            entry = m.addFunction((nArgs, pArgs) => {
                const args = [];
                for (let i = 0; i < nArgs; i++) {
                    const type = m._KroWebParam(i, pArgs);
                    const p = m._KroWebParamText();
                    const text = p ? m.UTF8ToString(p) : null;
                    if (type === VT_NUMBER) args.push(m._KroWebParamNumber());
                    else if (type === VT_STRING) args.push(text);
                    else args.push({ type: TYPES[type] || type, text });
                }
                try {
                    deliver(m, fn.apply(context, args));
                } catch (e) {
                    // The library ends the run with 72 ("Host callback failed") on the
                    // running line, as for a C++ host function that throws.
                    m._KroWebThrow();
                }
                return 0;
            }, 'iii');
            this._functions.set(fn, entry);
            return entry;
        }

        // Runs one script. options.functions: host functions by name (dotted names make
        // members, as KRO_AddExtrFunction does); the built-in write and print collect into
        // output, or are handed piece by piece to options.onOutput when that is given (the
        // outcome's output is then empty). Each function gets the script's arguments
        // (numbers, strings, or { type, text } for functions and objects), its this has
        // write(text) and setError(code); it returns a number, a string, a boolean (1 or 0)
        // or nothing. The run starts at once when an instance is there (a promise is
        // returned all the same), so it runs on its caller's stack.
        run(script, options = {}) {
            if (!this._instance) return this._ready().then((m) => this._run(m, script, options));
            try {
                return Promise.resolve(this._run(this._instance, script, options));
            } catch (e) {
                return Promise.reject(e);
            }
        }

        _run(m, script, options) {
            script = String(script);
            // The library reads a script up to its first NUL; the rest would be lost
            // unseen. A NUL is refused as a file holding one is, where it stands.
            const nul = script.indexOf('\0');
            if (nul >= 0) return refusedCharacter(script.slice(0, nul));
            const output = [];
            this._sink = options.onOutput || ((text) => output.push(text));
            try {
                if (!m._KroWebAddOutput()) throw new Error('KRO: write and print could not be registered');
                for (const [name, fn] of Object.entries(options.functions || {})) {
                    if (typeof fn !== 'function') throw new TypeError('KRO: host function ' + name + ' is not a function');
                    const entry = this._hostFunction(m, fn);
                    if (!withText(m, name, (p) => m._KRO_AddExtrFunction(p, entry))) {
                        const code = m._KroWebError();
                        withText(m, '', (p) => m._KroWebRun(p));  // the registrations made go with it
                        throw new Error('KRO: host function ' + name + ' could not be registered (error ' + code + ')');
                    }
                }
                try {
                    withText(m, script, (p) => m._KroWebRun(p));
                } catch (e) {
                    // A trap leaves the module's state in the middle of a run: the next run
                    // gets a fresh instance. The JavaScript engine's stack ran out first
                    // when nesting was too deep for it.
                    this._instance = null;
                    if (!(e instanceof RangeError)) throw e;
                    return { output: output.join(''), result: { kind: 'error', value: null }, code: ERR_NESTING,
                        line: null, column: null, message: 'Nesting too deep' };
                }
                return outcome(m, output.join(''));
            } finally {
                this._sink = null;
            }
        }
    }

    // Hands text to the module as a NUL-terminated UTF-8 copy for the length of one call.
    function withText(m, text, call) {
        const size = m.lengthBytesUTF8(text) + 1;
        const p = m._malloc(size);
        if (!p) throw new Error('KRO: out of memory');
        try {
            m.stringToUTF8(text, p, size);
            return call(p);
        } finally {
            m._free(p);
        }
    }

    // ERR_INPUT_CHAR after the text before, its line and column counted as the library
    // counts them (carriage returns are dropped first).
    function refusedCharacter(before) {
        const lines = before.replace(/\r/g, '').split('\n');
        const line = lines.length, column = lines[lines.length - 1].length + 1;
        return { output: '', result: { kind: 'error', value: null }, code: 2, line, column,
            message: 'Invalid input character on line: ' + line + '  column: ' + column };
    }

    function deliver(m, value) {
        if (value === undefined || value === null) return;
        if (typeof value === 'boolean') value = value ? 1 : 0;
        if (typeof value === 'number') m._KRO_SetResult(0, value, VT_NUMBER);
        else withText(m, String(value), (p) => m._KRO_SetResult(p, 0, VT_STRING));
    }

    function outcome(m, output) {
        const kind = KINDS[m._KroWebResultKind()] || 'error';
        let value = null;
        if (kind === 'number') value = m._KroWebResultNumber();
        else if (kind === 'string' || kind === 'ref') value = m.UTF8ToString(m._KroWebResultText());
        const code = m._KroWebError();
        const line = m._KroWebErrorLine() >>> 0, column = m._KroWebErrorColumn() >>> 0;
        return {
            output, result: { kind, value }, code,
            line: line === NONE ? null : line, column: column === NONE ? null : column,
            message: m.UTF8ToString(m._KroWebErrorMessage()),
        };
    }

    // options: { dir } in node, { base } (a URL prefix) in a page or worker, or
    // { factory, wasm } to hand both over.
    async function create(options = {}) {
        const engine = new Engine(await loadModule(options));
        await engine._ready();
        return engine;
    }

    return { create };
});

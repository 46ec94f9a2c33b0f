// Prepended to the programs built for node (kro.js, KRO_exe.js): hands the loader the
// module's bytes. Left to itself, Emscripten 3.1.6's loader would fetch the file, and
// a current node has a fetch that cannot read a path.
if (typeof process === 'object' && typeof require === 'function') {
    Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
}

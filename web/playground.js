// playground.js - the page: the editor, Run and Stop, the examples of the language page,
// the script kept in the address (#code=TEXT as encodeURIComponent writes it, &run=1 to
// run it at once), and what a run gives: output, result, and the error with its line and
// column marked in the text. Runs go to a Web Worker (worker.js), which is ended and made
// anew to stop a script that does not end.
'use strict';
(function () {
    const TIME_LIMIT_SECONDS = 10;
    const $ = (id) => document.getElementById(id);
    const code = $('code'), runButton = $('run'), stopButton = $('stop'), examples = $('examples');
    const output = $('output'), result = $('result'), error = $('error'), marked = $('marked'), status = $('status');
    $('limit').textContent = String(TIME_LIMIT_SECONDS);

    let worker = null, ready = false, running = false, timer = null, runAfterLoad = false;

    function setStatus(text, state) {
        status.textContent = text;
        document.body.dataset.state = state;
    }

    function startWorker() {
        ready = false;
        worker = new Worker('worker.js');
        worker.onmessage = (event) => {
            const m = event.data;
            if (m.type === 'ready') {
                ready = true;
                $('version').textContent = 'KRO ' + m.version;
                runButton.disabled = false;
                setStatus('Ready', 'ready');
                if (runAfterLoad) {
                    runAfterLoad = false;
                    run();
                }
            } else if (m.type === 'failed') {
                setStatus('The engine could not be loaded: ' + m.message, 'failed');
            } else if (m.type === 'output') {
                output.textContent += m.text;
            } else if (m.type === 'done') {
                finish(m.outcome, m.cut);
            }
        };
        worker.onerror = (event) => {
            event.preventDefault();
            if (running) finish(null, false, 'The engine failed: ' + event.message);
            else setStatus('The engine failed: ' + event.message, 'failed');
        };
    }

    function clearOutcome() {
        output.textContent = '';
        result.textContent = '';
        error.textContent = '';
        delete error.dataset.code;
        delete error.dataset.line;
        delete error.dataset.column;
        marked.hidden = true;
        marked.textContent = '';
    }

    function run() {
        if (!ready) {
            runAfterLoad = true;
            return;
        }
        if (running) return;
        clearOutcome();
        running = true;
        runButton.disabled = true;
        stopButton.disabled = false;
        setStatus('Running…', 'running');
        timer = setTimeout(() => stop('Stopped after ' + TIME_LIMIT_SECONDS + ' seconds'), TIME_LIMIT_SECONDS * 1000);
        worker.postMessage({ script: code.value });
    }

    // Ends the worker in the middle of the run and starts a fresh one.
    function stop(why) {
        if (!running) return;
        worker.terminate();
        finish(null, false, why || 'Stopped');
        startWorker();
    }

    function finish(outcome, cut, stoppedWhy) {
        clearTimeout(timer);
        running = false;
        stopButton.disabled = true;
        runButton.disabled = !ready;
        if (cut) output.textContent += '\n[the output was cut here]';
        if (!outcome) {
            error.textContent = stoppedWhy;
            setStatus(stoppedWhy, 'stopped');
            return;
        }
        const r = outcome.result;
        result.textContent = r.kind === 'number' || r.kind === 'string' ? String(r.value)
            : r.kind === 'ref' ? r.value + ' (a function or object)' : r.kind === 'end' ? '(no value)' : '(error)';
        result.dataset.kind = r.kind;
        error.dataset.code = String(outcome.code);
        if (outcome.code === 0) {
            error.textContent = 'none';
            setStatus('Done', 'done');
            return;
        }
        error.textContent = 'Error ' + outcome.code + ': ' + outcome.message;
        if (outcome.line !== null) error.dataset.line = String(outcome.line);
        if (outcome.column !== null) error.dataset.column = String(outcome.column);
        markError(outcome.line, outcome.column);
        setStatus('Ended with error ' + outcome.code, 'error');
    }

    // The error's line under the editor with a mark under its column (columns count from
    // 1), and the same place selected in the editor.
    function markError(line, column) {
        if (line === null) return;
        const lines = code.value.split('\n');
        if (line < 1 || line > lines.length) return;
        const text = lines[line - 1].replace(/\r$/, '');
        marked.textContent = 'line ' + line + (column !== null ? ', column ' + column : '') + ':\n' + text +
            (column !== null ? '\n' + ' '.repeat(Math.max(0, column - 1)) + '^' : '');
        marked.hidden = false;
        let start = 0;
        for (let i = 0; i < line - 1; i++) start += lines[i].length + 1;
        const at = column !== null ? Math.min(start + column - 1, start + text.length) : start;
        code.focus();
        code.setSelectionRange(at, column !== null ? Math.min(at + 1, start + text.length) : start + text.length);
    }

    // The address holds the script: #code=TEXT, with &run=1 to run it when the page opens.
    function readAddress() {
        const hash = location.hash.replace(/^#/, '');
        let script = null, autoRun = false;
        for (const part of hash.split('&')) {
            const eq = part.indexOf('=');
            const key = eq < 0 ? part : part.slice(0, eq), value = eq < 0 ? '' : part.slice(eq + 1);
            try {
                if (key === 'code') script = decodeURIComponent(value);
            } catch (e) {
                setStatus('The address holds no readable script', 'failed');
            }
            if (key === 'run' && value === '1') autoRun = true;
        }
        if (script !== null) code.value = script;
        return autoRun;
    }

    function writeAddress() {
        history.replaceState(null, '', '#code=' + encodeURIComponent(code.value));
    }

    for (const [i, e] of (window.KRO_EXAMPLES || []).entries()) {
        const option = document.createElement('option');
        option.value = String(i);
        option.textContent = e.title;
        examples.appendChild(option);
    }
    examples.addEventListener('change', () => {
        const e = (window.KRO_EXAMPLES || [])[Number(examples.value)];
        if (!e || examples.value === '') return;
        code.value = e.script;
        writeAddress();
        clearOutcome();
    });
    runButton.addEventListener('click', run);
    stopButton.addEventListener('click', () => stop('Stopped'));
    code.addEventListener('input', writeAddress);
    code.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            run();
        }
    });
    window.addEventListener('hashchange', () => {
        if (readAddress()) run();
    });

    runAfterLoad = readAddress();
    startWorker();
})();

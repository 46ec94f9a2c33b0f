// examples.js - the examples of a page of the docs: each ```js block with the ```text block
// after it (blank lines between are allowed), titled by the heading above. Run by the
// build, it writes those of docs/language.md as the script the playground loads:
// KRO_EXAMPLES, a list of { section, title, script, output }.
//   node examples.js PAGE OUT
'use strict';
const fs = require('fs');

function readExamples(page) {
    const lines = fs.readFileSync(page, 'utf8').replace(/\r\n/g, '\n').split('\n');
    const examples = [];
    let heading = '';
    // The block that starts at lines[i] (a fence line), and the line after its closing fence.
    const block = (i) => {
        const text = [];
        for (i++; i < lines.length && !lines[i].startsWith('```'); i++) text.push(lines[i] + '\n');
        return { text: text.join(''), next: i + 1 };
    };
    for (let i = 0; i < lines.length;) {
        if (/^#+ /.test(lines[i])) heading = lines[i].replace(/^#+ /, '');
        if (lines[i] !== '```js') {
            i++;
            continue;
        }
        const script = block(i);
        let j = script.next;
        while (j < lines.length && lines[j] === '') j++;
        let output = null;
        if (lines[j] === '```text') {
            const b = block(j);
            output = b.text;
            j = b.next;
        }
        const count = examples.filter((e) => e.section === heading).length;
        examples.push({ section: heading, title: heading + (count ? ' (' + (count + 1) + ')' : ''), script: script.text, output });
        i = output === null ? script.next : j;
    }
    return examples;
}

if (require.main === module) {
    const [page, out] = process.argv.slice(2);
    fs.writeFileSync(out, '// The examples of the language page, made by the build.\nvar KRO_EXAMPLES = ' +
        JSON.stringify(readExamples(page), null, 1) + ';\nif (typeof module === "object") module.exports = KRO_EXAMPLES;\n');
} else {
    module.exports = readExamples;
}

// words-to-numbers over the English address cases, in its own process: prints
// one line per case ("category<TAB>output") and then the time per string.
//   node run.js cases.tsv [repetitions]
'use strict';
const fs = require('fs');
const { wordsToNumbers } = require('words-to-numbers');

const [casesPath, reps = '200'] = process.argv.slice(2);
const cases = fs.readFileSync(casesPath, 'utf8').split('\n')
  .filter((l) => l && !l.startsWith('#'))
  .map((l) => l.split('\t'));

for (const [category, text] of cases) {
  process.stdout.write(`${category}\t${String(wordsToNumbers(text))}\n`);
}

const repetitions = Number(reps);
let sink = 0;
const start = process.hrtime.bigint();
for (let r = 0; r < repetitions; r++) {
  for (const [, text] of cases) sink += String(wordsToNumbers(text)).length;
}
const ns = Number(process.hrtime.bigint() - start) / (repetitions * cases.length);
process.stdout.write(`ns_per_string\t${ns.toFixed(1)}\t${sink > 0 ? 'ok' : ''}\n`);

// any-ascii over one name per line, in its own process: with --out, writes the
// outputs (one per line); then prints the in-process time per name, the median
// of the repetitions, so node's start-up and the file read are not counted.
//   node run.js NAMES_FILE [repetitions] [--out]
'use strict';
const fs = require('fs');
const anyAscii = require('any-ascii').default || require('any-ascii');

const args = process.argv.slice(2);
const writeOut = args.includes('--out');
const [namesPath, reps = '5'] = args.filter((a) => a !== '--out');
const names = fs.readFileSync(namesPath, 'utf8').split('\n').filter((l) => l.length > 0);

if (writeOut) process.stdout.write(names.map((n) => anyAscii(n)).join('\n') + '\n');

let sink = 0;
for (const n of names) sink += anyAscii(n).length; // warm-up: the JIT and the tables
const times = [];
for (let r = 0; r < Number(reps); r++) {
  const start = process.hrtime.bigint();
  for (const n of names) sink += anyAscii(n).length;
  times.push(Number(process.hrtime.bigint() - start) / names.length);
}
times.sort((a, b) => a - b);
process.stdout.write(`ns_per_name\t${times[Math.floor(times.length / 2)].toFixed(1)}\t${sink > 0 ? 'ok' : ''}\n`);

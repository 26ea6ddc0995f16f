'use strict';
// One device of the approval race: a toy host of its own on the shared folder, pausing 0 to 3 ms
// (a real sleep) before each request it performs. Plays the machine it is sent ("approve" unless
// told) and answers each round with the end it reached.
const { ToyHost } = require('./toy-host');

const cell = new Int32Array(new SharedArrayBuffer(4));
const pause = () => Atomics.wait(cell, 0, 0, Math.floor(Math.random() * 4));

process.on('message', ({ root, input, machine = 'approve' }) => {
  try {
    const run = new ToyHost(root).run(machine, input, { pause, limit: 5000 });
    process.send({ end: run.end });
  } catch (e) {
    process.send({ error: String(e && e.stack) });
  }
});

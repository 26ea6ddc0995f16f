#!/usr/bin/env node
// `morvid`: the engine from the command line, for host developers and support staff.
// Exit status: 0 success, 1 a refused call or a failed run, 2 bad usage.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Command, CommanderError, InvalidArgumentError } = require('commander');
const cliProgress = require('cli-progress');

const EXIT_REFUSED = 1;
const EXIT_USAGE = 2;
// A conversation longer than this is a machine that does not end; stop instead of spinning.
const MAX_REQUESTS = 100000;

class UsageError extends Error {}
class RunFailure extends Error {}

let engineCache;
function engine() {
  engineCache ??= require('..');
  return engineCache;
}

// An argument given as JSON text, or as @file holding JSON text.
function jsonArg(text, what) {
  let source = text;
  if (text.startsWith('@')) {
    const file = text.slice(1);
    try {
      source = fs.readFileSync(file, 'utf8');
    } catch (err) {
      throw new UsageError(`${what}: cannot read ${file} (${err.code || err.message})`);
    }
  }
  try {
    return JSON.parse(source);
  } catch (err) {
    throw new UsageError(`${what}: not JSON text (${err.message})`);
  }
}

function print(value) {
  process.stdout.write(`${JSON.stringify(value)}\n`);
}

function ruleNames() {
  return JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'lib', 'rule-names.json'), 'utf8'));
}

function cmdCall(name, args) {
  const values = args.map((a, i) => jsonArg(a, `argument ${i + 1}`));
  const outcome = engine().rulesCall(name, values);
  print(outcome);
  if (!outcome.ok) throw new RunFailure(`${name}: ${outcome.error ? 'error' : 'skip'} ${outcome.error || outcome.skip}`);
}

// Answers by request kind, each kind's answers used in order: { "open": ["ok", ...], ... }.
function readAnswers(file) {
  const answers = jsonArg(`@${file}`, 'answers');
  if (answers === null || typeof answers !== 'object' || Array.isArray(answers)) {
    throw new UsageError('answers: must be an object of arrays, one per request kind');
  }
  for (const [kind, list] of Object.entries(answers)) {
    if (!Array.isArray(list)) throw new UsageError(`answers: "${kind}" must be an array of answers`);
  }
  return answers;
}

function machineName(name) {
  const base = name.replace(/(Next|Replay)$/, '');
  const next = `${base}Next`;
  if (!ruleNames().includes(next)) throw new UsageError(`${name}: no step machine of that name`);
  return next;
}

function cmdDrive(name, inputText, opts) {
  const rule = machineName(name);
  const input = jsonArg(inputText, 'input');
  const answers = readAnswers(opts.answers);
  const used = {};
  const trace = [];
  const writeTrace = () => {
    if (opts.trace) fs.writeFileSync(opts.trace, `${JSON.stringify(trace, null, 2)}\n`);
  };
  for (let n = 0; n < MAX_REQUESTS; n++) {
    const outcome = engine().rulesCall(rule, [input, trace]);
    if (!outcome.ok) {
      writeTrace();
      throw new RunFailure(`${rule}: ${outcome.error ? 'error' : 'skip'} ${outcome.error || outcome.skip}`);
    }
    const step = outcome.value;
    if (step && step.done) {
      print({ done: step.done });
      writeTrace();
      return;
    }
    if (!step || !step.next) {
      writeTrace();
      throw new RunFailure(`${rule}: the trace no longer matches the machine (${JSON.stringify(step)})`);
    }
    const { k, a } = step.next;
    print({ next: { k, a } });
    const i = used[k] ?? 0;
    const list = answers[k];
    if (!list || i >= list.length) {
      writeTrace();
      throw new RunFailure(`no answer left for request "${k}" (pending: ${JSON.stringify(step.next)})`);
    }
    used[k] = i + 1;
    print({ answer: list[i] });
    trace.push({ k, a, o: list[i] });
  }
  writeTrace();
  throw new RunFailure(`${rule}: no end after ${MAX_REQUESTS} requests`);
}

function parseCount(text) {
  if (!/^[0-9]+$/.test(text) || Number(text) < 1 || !Number.isSafeInteger(Number(text))) {
    throw new InvalidArgumentError('must be a whole number of at least 1');
  }
  return Number(text);
}

// The report's own failure ({"ok":false,"error":...}) is a failed run.
function reportOf(wrapped) {
  const report = JSON.parse(wrapped).result;
  if (!report.ok) throw new RunFailure(report.error || 'the run failed');
  return report;
}

function table(rows) {
  const width = Math.max(...rows.map(([k]) => k.length));
  return rows.map(([k, v]) => `${k.padEnd(width)}  ${v}`).join('\n');
}

// A figure as a person reads it: whole numbers as they are, fractions to four significant digits
// (0.5101730000000001 prints as 0.5102), large fractions to whole units.
function figure(v) {
  if (typeof v !== 'number' || !Number.isFinite(v) || Number.isInteger(v)) return String(v);
  return Math.abs(v) >= 1000 ? v.toFixed(0) : String(Number(v.toPrecision(4)));
}

function flatten(obj, prefix = '') {
  const rows = [];
  for (const [k, v] of Object.entries(obj)) {
    if (v && typeof v === 'object') rows.push(...flatten(v, `${prefix}${k}.`));
    else rows.push([`${prefix}${k}`, figure(v)]);
  }
  return rows;
}

// Runs an asynchronous store job with a progress display: on a terminal one line with the phase
// and the elapsed time, otherwise plain lines. The engine reports only "started", never a
// fraction done, so the display shows no percentage.
async function withProgress(label, run) {
  const tty = process.stderr.isTTY;
  const started = Date.now();
  const elapsed = () => ((Date.now() - started) / 1000).toFixed(1);
  let bar;
  let timer;
  const onProgress = (text) => {
    if (!tty) {
      process.stderr.write(`${label}: ${text}\n`);
      return;
    }
    bar = new cliProgress.SingleBar(
      { format: `${label}: {state} {secs} s`, stream: process.stderr, hideCursor: true },
      cliProgress.Presets.shades_classic,
    );
    bar.start(1, 0, { state: text, secs: '0.0' });
    timer = setInterval(() => bar.update(0, { state: 'running', secs: elapsed() }), 100);
  };
  try {
    return await run(onProgress);
  } finally {
    if (timer) clearInterval(timer);
    if (bar) {
      bar.update(1, { state: 'done', secs: elapsed() });
      bar.stop();
    } else if (!tty) {
      process.stderr.write(`${label}: done\n`);
    }
  }
}

function writableDir(dir) {
  try {
    fs.accessSync(dir, fs.constants.W_OK);
  } catch (err) {
    throw new RunFailure(`${dir}: not a writable directory (${err.code || err.message})`);
  }
}

async function cmdSpike(opts) {
  writableDir(opts.dir);
  const wrapped = await withProgress('spike', (progress) =>
    engine().runSpikeAsync(opts.dir, opts.count, os.platform(), progress),
  );
  if (opts.json) process.stdout.write(`${JSON.stringify(JSON.parse(wrapped).result)}\n`);
  const report = reportOf(wrapped);
  if (!opts.json) process.stdout.write(`${table(flatten(report.result))}\n`);
}

async function cmdSelftest(opts) {
  writableDir(opts.dir);
  const wrapped = await withProgress('selftest', async (progress) => {
    progress('started');
    return engine().selftestAsync(opts.dir);
  });
  if (opts.json) process.stdout.write(`${JSON.stringify(JSON.parse(wrapped).result)}\n`);
  const report = reportOf(wrapped);
  if (!opts.json) process.stdout.write(`${table(flatten(report.result))}\n`);
}

function program() {
  const p = new Command('morvid')
    .description('The morvid engine from the command line')
    .version(require('../package.json').version, '-V, --version', 'print the package version')
    .exitOverride()
    .configureOutput({ outputError: (text, write) => write(text.split('\n')[0] + '\n') });
  p.command('rules').description('list the rule names').action(() => {
    for (const name of ruleNames()) process.stdout.write(`${name}\n`);
  });
  p.command('call')
    .description('run one rule and print its outcome')
    .argument('<name>', 'the rule name')
    .argument('[args...]', 'arguments, each JSON text or @file.json')
    .action(cmdCall);
  p.command('drive')
    .description('play a step-machine conversation, answering requests from a file')
    .argument('<name>', 'the machine, e.g. createLibrary or createLibraryNext')
    .argument('<input>', 'the machine input, JSON text or @file.json')
    .requiredOption('--answers <file>', 'JSON object: request kind -> answers in order')
    .option('--trace <out>', 'write the trace the host would have kept')
    .action(cmdDrive);
  p.command('spike')
    .description('run the event store benchmark')
    .option('--count <n>', 'events to ingest', parseCount, 200000)
    .option('--dir <dir>', 'directory for the database', os.tmpdir())
    .option('--json', 'print the raw report line')
    .action(cmdSpike);
  p.command('selftest')
    .description('run the event store self-test')
    .option('--dir <dir>', 'directory for the database', os.tmpdir())
    .option('--json', 'print the raw report line')
    .action(cmdSelftest);
  p.command('version').description('print the engine version and build information').action(() => {
    process.stdout.write(`${engine().engineVersion()}\n`);
    print(engine().rulesInfo());
  });
  return p;
}

async function main(argv) {
  try {
    await program().parseAsync(argv, { from: 'user' });
    return 0;
  } catch (err) {
    if (err instanceof CommanderError) {
      // Help and version output end the program successfully; the rest is bad usage.
      return err.exitCode === 0 ? 0 : EXIT_USAGE;
    }
    if (err instanceof UsageError) {
      process.stderr.write(`morvid: ${err.message}\n`);
      return EXIT_USAGE;
    }
    process.stderr.write(`morvid: ${err.message}\n`);
    return EXIT_REFUSED;
  }
}

main(process.argv.slice(2)).then((code) => {
  process.exitCode = code;
});

'use strict';
// A toy host for the step machines: it drives "<machine>Next" through rulesCall exactly as the
// desktop host does (the trace kept as JSON text, one request performed per call) and performs
// every request on a real temporary library folder with `fs`, so that tests can look at the
// files afterwards.
//
// The folder layout is this toy's own model of a library (the real host may differ):
//   doc.json                          the tip: the current version's document
//   <id>.json                         other version files beside the tip (children, siblings)
//   .archive/<lineage>/<id>.json      archive slots, one per version id
//   .tmp/                             temporaries; a finished operation leaves none behind
//   .bin/                             the bin, for removed files kept on request
//   held/<id>.json                    held drafts written by the version holds
//   waiting/<id>.json                 an SOP waiting for approval, with beside it
//   waiting/<id>.claim                  the claim of the device working on it, {"op", "at"},
//                                       made by an exclusive open (EEXIST when taken)
//   waiting/<id>.done, <id>.waiting     the approval-done and waiting-for-review markers
//   lib/<stem>.json                   the shared library approval lands in; lib/.tmp-* are its
//                                     temporaries
// Documents are JSON objects carrying "id", "lineage_id", "parent_version_id", "version" and a
// "body" (the content that must never be lost).
//
// Requests map onto plain file operations: copies are copyFileSync, publishing into an empty
// slot is linkSync (EEXIST when the slot is taken), replacing is renameSync, removing is
// unlinkSync, link checks are lstatSync, "digests" compare SHA-256 of the bytes, and "mint"
// gives fresh tokens. A request the test chooses to fail is not performed and is answered
// "error", as the host answers a failed operation.
//
// Each machine's requests are defined in a table of handlers, `define(machine, handlers)`; a
// handler gets (args, ctx) where ctx holds the host, the machine input and per-conversation
// scratch state, and returns the answer. Further machines add their own tables.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { engine } = require('./support');

const machines = new Map();

// Registers the request handlers of a machine ("archive" for "archiveNext").
function define(machine, handlers) {
  machines.set(machine, handlers);
}

// The request handlers registered for a machine, for a machine that shares some of them.
function handlersOf(machine) {
  return machines.get(machine);
}

class ToyHost {
  constructor(root = fs.mkdtempSync(path.join(os.tmpdir(), 'morvid-toy-'))) {
    this.root = root;
    this.minted = 0;
  }

  // --- the folder --------------------------------------------------------------------------
  p(...parts) { return path.join(this.root, ...parts); }
  tipPath() { return this.p('doc.json'); }
  filePath(id) { return this.p(`${id}.json`); }
  slotDir(lineage) { return this.p('.archive', lineage); }
  slotPath(lineage, id) { return this.p('.archive', lineage, `${id}.json`); }
  tmpPath(name) { return this.p('.tmp', name); }
  binPath(name) { return this.p('.bin', name); }

  exists(file) {
    try { fs.lstatSync(file); return true; } catch { return false; }
  }
  read(file) { return JSON.parse(fs.readFileSync(file, 'utf8')); }
  write(file, doc) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, JSON.stringify(doc));
  }
  digest(file) { return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'); }
  mint(prefix = 'm') { this.minted += 1; return `${prefix}${this.minted}`; }
  // Every document in the folder, by relative path (temporaries included).
  files() {
    const out = {};
    const walk = (dir) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, e.name);
        if (e.isDirectory()) walk(full);
        else out[path.relative(this.root, full)] = this.read(full);
      }
    };
    walk(this.root);
    return out;
  }
  // The bodies held outside the temporaries.
  bodies() {
    const out = new Set();
    for (const [rel, doc] of Object.entries(this.files())) {
      if (!rel.startsWith(`.tmp${path.sep}`)) out.add(doc.body);
    }
    return out;
  }
  temporaries() {
    return this.exists(this.p('.tmp')) ? fs.readdirSync(this.p('.tmp')) : [];
  }
  // The file of a version: the tip, a file beside it, or its archive slot.
  versionPath(lineage, id) {
    if (this.exists(this.tipPath()) && this.read(this.tipPath()).id === id) return this.tipPath();
    if (this.exists(this.filePath(id))) return this.filePath(id);
    return this.slotPath(lineage, id);
  }
  remove() { fs.rmSync(this.root, { recursive: true, force: true }); }

  // --- the conversation --------------------------------------------------------------------
  // Plays `machine` on `input` from an empty trace. `fail` is the index (from 0) of a request
  // to fail: it is not performed and answered "error". Returns { end, kinds, trace, failed }
  // where `failed` is the kind of the failed request; a diverged stop gives end
  // {end: "diverged"} and `diverged` true.
  // `pause`, when given, is called before each request is performed (races between hosts).
  run(machine, input, { fail = -1, limit = 500, pause } = {}) {
    const handlers = machines.get(machine);
    if (!handlers) throw new Error(`no handlers for ${machine}`);
    const ctx = { host: this, input, state: {} };
    let stored = '[]';
    const kinds = [];
    let failed;
    for (let n = 0; n <= limit; n++) {
      const out = engine.rulesCall(`${machine}Next`, [input, stored]);
      if (!out.ok) throw new Error(`${machine}Next refused: ${JSON.stringify(out)}`);
      if (out.value.done) return { end: out.value.done, kinds, trace: JSON.parse(stored), failed };
      // A machine that cannot use an answer stops; the end is Replay's marker for it.
      if (out.value.error === 'diverged') return { end: { end: 'diverged' }, diverged: true, kinds, trace: JSON.parse(stored), failed };
      if (!out.value.next) throw new Error(`${machine}Next: ${JSON.stringify(out.value)}`);
      const { k, a } = out.value.next;
      const handler = handlers[k];
      if (!handler) throw new Error(`${machine}: no handler for "${k}"`);
      if (pause) pause();
      let o;
      if (n === fail) {
        o = 'error';
        failed = k;
      } else {
        o = handler(a, ctx);
      }
      kinds.push(k);
      const trace = JSON.parse(stored);
      trace.push(a === undefined ? { k, o } : { k, a, o });
      stored = JSON.stringify(trace);
    }
    throw new Error(`${machine} did not finish in ${limit} requests`);
  }
}

// An operation that succeeded or failed on the disk.
function attempt(fn) {
  try {
    const r = fn();
    return r === undefined ? 'ok' : r;
  } catch {
    return 'error';
  }
}

// --- archive, advance, commit ---------------------------------------------------------------

function tipOf(ctx) {
  if (!ctx.state.tip) {
    ctx.state.tip = ctx.input.tip || ctx.host.read(ctx.host.tipPath());
  }
  return ctx.state.tip;
}

const archiveHandlers = {
  'tip-read': (a, ctx) => attempt(() => { ctx.state.tip = ctx.host.read(ctx.host.tipPath()); return ctx.state.tip; }),
  'root-real': (a, { host }) => (fs.statSync(host.root).isDirectory() ? 'ok' : 'error'),
  mkdir: (a, ctx) => attempt(() => { fs.mkdirSync(ctx.host.slotDir(tipOf(ctx).lineage_id), { recursive: true }); }),
  reconfine: (a, ctx) => {
    const real = fs.realpathSync(ctx.host.slotDir(tipOf(ctx).lineage_id));
    return real.startsWith(fs.realpathSync(ctx.host.root) + path.sep) ? 'ok' : 'error';
  },
  'is-link': (a, ctx) => {
    const slot = ctx.host.slotPath(tipOf(ctx).lineage_id, tipOf(ctx).id);
    return ctx.host.exists(slot) && fs.lstatSync(slot).isSymbolicLink();
  },
  'slot-stat': (a, ctx) => {
    const slot = ctx.host.slotPath(tipOf(ctx).lineage_id, tipOf(ctx).id);
    return ctx.host.exists(slot) && fs.lstatSync(slot).isFile() ? 'file' : 'missing';
  },
  'slot-read': (a, ctx) => attempt(() => ctx.host.read(ctx.host.slotPath(tipOf(ctx).lineage_id, tipOf(ctx).id))),
  digests: (a, ctx) => {
    const { host } = ctx;
    const slot = host.slotPath(tipOf(ctx).lineage_id, tipOf(ctx).id);
    return host.digest(slot) === host.digest(host.tipPath()) ? 'same' : 'differ';
  },
  'kept-mint': (a, { host }) => host.mint('k'),
  'kept-copy': (a, ctx) => attempt(() => {
    const tip = tipOf(ctx);
    fs.mkdirSync(ctx.host.p('.tmp'), { recursive: true });
    fs.copyFileSync(ctx.host.slotPath(tip.lineage_id, tip.id), ctx.host.tmpPath('kept.json'));
  }),
  'kept-stamp': (stamp, { host }) => attempt(() => {
    const file = host.tmpPath('kept.json');
    host.write(file, { ...host.read(file), ...stamp });
  }),
  'kept-read': (a, { host }) => attempt(() => host.read(host.tmpPath('kept.json')).id),
  'kept-publish': (a, ctx) => attempt(() => {
    const { host } = ctx;
    const kept = host.read(host.tmpPath('kept.json'));
    fs.linkSync(host.tmpPath('kept.json'), host.slotPath(tipOf(ctx).lineage_id, kept.id));
    fs.unlinkSync(host.tmpPath('kept.json'));
    ctx.state.kept = kept.id;
  }),
  'kept-drop-temp': (a, { host }) => attempt(() => fs.rmSync(host.tmpPath('kept.json'), { force: true })),
  // The tip now descends from the kept earlier copy of its version.
  'tip-repoint': (keptId, { host }) => attempt(() => {
    host.write(host.tipPath(), { ...host.read(host.tipPath()), parent_version_id: keptId });
  }),
  'kept-remove': (a, ctx) => attempt(() => {
    ctx.host.write(ctx.host.tipPath(), { ...ctx.host.read(ctx.host.tipPath()), parent_version_id: tipOf(ctx).parent_version_id });
    fs.unlinkSync(ctx.host.slotPath(tipOf(ctx).lineage_id, ctx.state.kept));
  }),
  'copy-temp': (a, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('.tmp'), { recursive: true });
    fs.copyFileSync(ctx.host.tipPath(), ctx.host.tmpPath('archive.json'));
  }),
  sizes: (a, { host }) => fs.statSync(host.tmpPath('archive.json')).size === fs.statSync(host.tipPath()).size,
  // Into an empty slot by an exclusive link; over the kept earlier copy by a rename.
  publish: (a, ctx) => attempt(() => {
    const { host } = ctx;
    const slot = host.slotPath(tipOf(ctx).lineage_id, tipOf(ctx).id);
    if (ctx.state.kept) {
      fs.renameSync(host.tmpPath('archive.json'), slot);
    } else {
      fs.linkSync(host.tmpPath('archive.json'), slot);
      fs.unlinkSync(host.tmpPath('archive.json'));
    }
  }),
  'drop-temp': (a, { host }) => attempt(() => fs.rmSync(host.tmpPath('archive.json'), { force: true })),
  mint: (a, { host }) => host.mint('n'),
  stamp: (stamp, { host }) => attempt(() => host.write(host.tipPath(), { ...host.read(host.tipPath()), ...stamp })),
  'prior-history': () => [],
  'stamp-commit': (fields, { host }) => attempt(() => host.write(host.tipPath(), { ...host.read(host.tipPath()), ...fields })),
};
define('archive', archiveHandlers);
define('advance', archiveHandlers);
define('commit', archiveHandlers);

// --- delete-tip -----------------------------------------------------------------------------

define('deleteTip', {
  'prior-resolve': (id, ctx) => (ctx.host.exists(ctx.host.slotPath(ctx.input.tip.lineage_id, id)) ? 'ok' : 'error'),
  'prior-read': (a, ctx) => attempt(() => ctx.host.read(ctx.host.slotPath(ctx.input.tip.lineage_id, ctx.input.tip.parent_version_id))),
  children: (a, ctx) => attempt(() => fs.readdirSync(ctx.host.root)
    .filter((f) => f.endsWith('.json') && f !== 'doc.json')
    .map((f) => ctx.host.read(ctx.host.p(f)))
    .filter((d) => d.parent_version_id === ctx.input.tip.id)
    .map((d) => d.id)
    .sort()),
  relink: (child, ctx) => attempt(() => {
    const file = ctx.host.filePath(child);
    ctx.host.write(file, { ...ctx.host.read(file), parent_version_id: ctx.input.tip.parent_version_id });
  }),
  unrelink: (child, ctx) => attempt(() => {
    const file = ctx.host.filePath(child);
    ctx.host.write(file, { ...ctx.host.read(file), parent_version_id: ctx.input.tip.id });
  }),
  'bin-dir': (a, { host }) => attempt(() => { fs.mkdirSync(host.p('.bin'), { recursive: true }); }),
  'bin-copy': (a, { host }) => attempt(() => {
    fs.mkdirSync(host.p('.tmp'), { recursive: true });
    fs.copyFileSync(host.tipPath(), host.tmpPath('bin.json'));
  }),
  'bin-trash': (a, ctx) => attempt(() => fs.renameSync(ctx.host.tmpPath('bin.json'), ctx.host.binPath(`${ctx.input.tip.id}.json`))),
  'bin-clean': (a, { host }) => attempt(() => fs.rmSync(host.tmpPath('bin.json'), { force: true })),
  'promote-copy': (a, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('.tmp'), { recursive: true });
    fs.copyFileSync(ctx.host.slotPath(ctx.input.tip.lineage_id, ctx.input.tip.parent_version_id), ctx.host.tmpPath('promote.json'));
  }),
  sizes: (a, ctx) => fs.statSync(ctx.host.tmpPath('promote.json')).size
    === fs.statSync(ctx.host.slotPath(ctx.input.tip.lineage_id, ctx.input.tip.parent_version_id)).size,
  'promote-publish': (a, { host }) => attempt(() => fs.renameSync(host.tmpPath('promote.json'), host.tipPath())),
  'drop-temp': (a, { host }) => attempt(() => fs.rmSync(host.tmpPath('promote.json'), { force: true })),
  // The parent is the tip now; its archived copy goes.
  'unlink-prior': (a, ctx) => attempt(() => fs.unlinkSync(ctx.host.slotPath(ctx.input.tip.lineage_id, ctx.input.tip.parent_version_id))),
});

// --- delete-prior ---------------------------------------------------------------------------

// Every version of the lineage: the tip, the files beside it and the archive slots.
function versions(host, lineage) {
  const out = new Map();
  const add = (file) => { const d = host.read(file); if (!out.has(d.id)) out.set(d.id, { doc: d, file }); };
  if (host.exists(host.tipPath())) add(host.tipPath());
  for (const f of fs.readdirSync(host.root)) if (f.endsWith('.json') && f !== 'doc.json') add(host.p(f));
  if (host.exists(host.slotDir(lineage))) {
    for (const f of fs.readdirSync(host.slotDir(lineage))) add(host.p('.archive', lineage, f));
  }
  return out;
}

function priorTarget(ctx) {
  const { host, input } = ctx;
  const all = versions(host, ctx.state.lineage);
  return all.get(input.versionId);
}

define('deletePrior', {
  lineage: (a, ctx) => attempt(() => {
    const { host, input } = ctx;
    const tip = host.read(host.tipPath());
    ctx.state.lineage = tip.lineage_id;
    const all = versions(host, tip.lineage_id);
    const target = all.get(input.versionId);
    if (!target) return { target: null, current: tip.id, children: [] };
    ctx.state.file = target.file;
    ctx.state.parent = target.doc.parent_version_id;
    const children = [...all.values()].filter((v) => v.doc.parent_version_id === input.versionId).map((v) => v.doc.id).sort();
    return { target: { isTip: target.file === host.tipPath() }, current: tip.id, children };
  }),
  relink: (child, ctx) => attempt(() => {
    const file = ctx.host.versionPath(ctx.state.lineage, child);
    ctx.host.write(file, { ...ctx.host.read(file), parent_version_id: ctx.state.parent });
  }),
  resolve: (a, ctx) => (priorTarget(ctx) && ctx.state.file.startsWith(ctx.host.root + path.sep) ? 'ok' : 'error'),
  bin: (a, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('.bin'), { recursive: true });
    fs.renameSync(ctx.state.file, ctx.host.binPath(`${ctx.input.versionId}.json`));
  }),
  unlink: (a, ctx) => attempt(() => fs.unlinkSync(ctx.state.file)),
  'tip-history': () => 'ok',
});

// --- reconcile ------------------------------------------------------------------------------

// The version files of the folder in a fixed order: the tip first, then the others by name.
function siblingFiles(host) {
  return ['doc.json', ...fs.readdirSync(host.root).filter((f) => f.endsWith('.json') && f !== 'doc.json').sort()];
}

define('reconcilePlan', {
  read: (a, ctx) => attempt(() => {
    const { host } = ctx;
    const tip = host.read(host.tipPath());
    ctx.state.lineage = tip.lineage_id;
    const nodes = [...versions(host, tip.lineage_id).values()].map(({ doc }) => ({ id: doc.id, parent: doc.parent_version_id }));
    return { lineageId: tip.lineage_id, current: { id: tip.id, parent: tip.parent_version_id, archived: false }, nodes };
  }),
  sibling: (i, ctx) => attempt(() => {
    const { host } = ctx;
    const file = siblingFiles(host)[i];
    if (file === undefined) return null;
    const doc = host.read(host.p(file));
    const slot = host.slotPath(ctx.state.lineage, doc.id);
    return { id: doc.id, current: file === 'doc.json', archived: host.exists(slot) ? { id: host.read(slot).id } : false };
  }),
  digests: (id, ctx) => {
    const { host } = ctx;
    const live = host.read(host.tipPath()).id === id ? host.tipPath() : host.filePath(id);
    return host.digest(live) === host.digest(host.slotPath(ctx.state.lineage, id)) ? 'same' : 'differ';
  },
});

// The apply's requests after the first carry no arguments: the action in progress is kept. The
// machine takes the actions it knows in order, each starting with "from" or "paths".
const APPLIED = new Set(['archive', 'drop-stale-prearchive', 'drop-duplicate']);
function applyAction(ctx, id) {
  const actions = ctx.input.actions;
  let i = ctx.state.next || 0;
  while (!(actions[i] && APPLIED.has(actions[i].kind))) i += 1;
  ctx.state.next = i + 1;
  ctx.state.kind = actions[i].kind;
  ctx.state.id = id;
  ctx.state.lineage = ctx.input.lineageId;
}
const inRoot = (host, file) => path.dirname(file) === host.root;

define('reconcileApply', {
  from: (id, ctx) => {
    applyAction(ctx, id);
    const file = ctx.host.filePath(id);
    return { confined: file.startsWith(ctx.host.root + path.sep), inArchive: !inRoot(ctx.host, file) };
  },
  'from-read': (a, ctx) => attempt(() => ctx.host.read(ctx.host.filePath(ctx.state.id))),
  archive: (a, ctx) => {
    try {
      fs.mkdirSync(ctx.host.slotDir(ctx.state.lineage), { recursive: true });
      fs.linkSync(ctx.host.filePath(ctx.state.id), ctx.host.slotPath(ctx.state.lineage, ctx.state.id));
      return 'ok';
    } catch (e) {
      return e.code === 'EEXIST' ? 'taken' : 'error';
    }
  },
  'archive-check': (a, ctx) => attempt(() => ctx.host.read(ctx.host.slotPath(ctx.state.lineage, ctx.state.id)).id),
  // The live file and its slot copy for a stale-copy drop; the visible victim and the keeper in
  // the slot for a duplicate drop.
  paths: (id, ctx) => {
    applyAction(ctx, id);
    const { host } = ctx;
    const tip = host.read(host.tipPath());
    const live = tip.id === id ? host.tipPath() : host.filePath(id);
    const slot = host.slotPath(ctx.state.lineage, id);
    ctx.state.live = live;
    ctx.state.slot = slot;
    return {
      confined: true,
      same: live === slot,
      liveInArchive: !inRoot(host, live),
      snapInArchive: !inRoot(host, slot),
      keeperInArchive: !inRoot(host, slot),
      victimInArchive: !inRoot(host, live),
    };
  },
  reads: (a, ctx) => {
    const { host } = ctx;
    const read = (file) => (host.exists(file) ? host.read(file) : null);
    const live = read(ctx.state.live);
    const slot = read(ctx.state.slot);
    return { live, snap: slot, keeper: slot, victim: live };
  },
  digests: (a, ctx) => attempt(() => (ctx.host.digest(ctx.state.live) === ctx.host.digest(ctx.state.slot) ? 'same' : 'differ')),
  // The visible file after an archive or for a duplicate; the stale slot copy otherwise.
  unlink: (a, ctx) => attempt(() => {
    const { host, state } = ctx;
    fs.unlinkSync(state.kind === 'drop-stale-prearchive' ? state.slot : host.filePath(state.id));
  }),
});

define('deleteArchive', {
  root: (a, { host }) => (host.exists(host.root) ? 'ok' : 'error'),
  dir: (a, ctx) => (ctx.host.exists(ctx.host.slotDir(ctx.input.lineageId)) ? 'ok' : 'missing'),
  confined: (a, ctx) => fs.realpathSync(ctx.host.slotDir(ctx.input.lineageId)).startsWith(fs.realpathSync(ctx.host.root) + path.sep),
  bin: (a, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('.bin'), { recursive: true });
    fs.renameSync(ctx.host.slotDir(ctx.input.lineageId), ctx.host.binPath(`archive-${ctx.input.lineageId}`));
  }),
  remove: (a, ctx) => attempt(() => fs.rmSync(ctx.host.slotDir(ctx.input.lineageId), { recursive: true })),
});


// --- version holds --------------------------------------------------------------------------

const holdHandlers = {
  'tip-find': (a, { host }) => (host.exists(host.tipPath()) ? 'found' : 'missing'),
  'tip-resolve': (a, ctx) => attempt(() => { ctx.state.tip = ctx.host.read(ctx.host.tipPath()); return ctx.state.tip; }),
  'tip-hydrate': () => 'ok',
  'tip-sha': (a, { host }) => attempt(() => host.digest(host.tipPath())),
  'held-dir': (a, { host }) => attempt(() => { fs.mkdirSync(host.p('held'), { recursive: true }); }),
  'mint-id': (a, { host }) => host.mint('h'),
  'is-link': (id, { host }) => host.exists(host.p('held', `${id}.json`)) && fs.lstatSync(host.p('held', `${id}.json`)).isSymbolicLink(),
  'prior-history': (a, ctx) => (ctx.state.tip && ctx.state.tip.version_history) || [],
  // The draft: the tip's content with the given fields set; never over an existing file.
  'seal-held': (fields, ctx) => attempt(() => {
    const file = ctx.host.p('held', `${fields.id}.json`);
    fs.writeFileSync(file, JSON.stringify({ ...ctx.host.read(ctx.host.tipPath()), ...fields }), { flag: 'wx' });
  }),
  'record-folder': () => 'ok',
  'owner-name': () => 'ok',
};
define('holdVersion', holdHandlers);
define('holdEdit', holdHandlers);

// --- approval -------------------------------------------------------------------------------

function waitingPath(host, id, ext = 'json') { return host.p('waiting', `${id}.${ext}`); }
function libPath(host, name) { return host.p('lib', `${name}.json`); }
// Temporaries are named per process, so that hosts racing on one folder never share one.
function approvalTemp(ctx) { return ctx.host.p('lib', `.tmp-${ctx.input.id}-${process.pid}-${ctx.state.tmpSerial}`); }
function realWait(ms) {
  const until = Date.now() + Math.min(Number(ms) || 0, 5);
  while (Date.now() < until) { /* a short real wait */ }
}

const approveHandlers = {
  find: (a, ctx) => (ctx.host.exists(waitingPath(ctx.host, ctx.input.id)) ? 'found' : 'missing'),
  refind: (a, ctx) => (ctx.host.exists(waitingPath(ctx.host, ctx.input.id)) ? 'found' : 'missing'),
  'dest-find': (a, ctx) => (ctx.host.exists(waitingPath(ctx.host, ctx.input.id)) ? 'found' : 'missing'),
  'held-find': (a, ctx) => (ctx.host.exists(waitingPath(ctx.host, ctx.input.id)) ? 'found' : 'missing'),
  'held-gone': (a, ctx) => (ctx.host.exists(waitingPath(ctx.host, ctx.input.id)) ? 'present' : 'gone'),
  'read-done': (a, ctx) => {
    const file = waitingPath(ctx.host, ctx.input.id, 'done');
    return ctx.host.exists(file) ? attempt(() => ctx.host.read(file)) : null;
  },
  'claim-create': (a, ctx) => {
    try {
      const fd = fs.openSync(waitingPath(ctx.host, ctx.input.id, 'claim'), 'wx');
      fs.writeSync(fd, JSON.stringify({ op: 'approve', at: ctx.input.now }));
      fs.closeSync(fd);
      return 'ok';
    } catch (e) {
      return e.code === 'EEXIST' ? 'EEXIST' : 'error';
    }
  },
  'claim-read': (a, ctx) => attempt(() => ctx.host.read(waitingPath(ctx.host, ctx.input.id, 'claim'))),
  'claim-remove': (a, ctx) => attempt(() => fs.rmSync(waitingPath(ctx.host, ctx.input.id, 'claim'), { force: true })),
  release: (a, ctx) => attempt(() => fs.rmSync(waitingPath(ctx.host, ctx.input.id, 'claim'), { force: true })),
  'write-waiting': (a, ctx) => attempt(() => ctx.host.write(waitingPath(ctx.host, ctx.input.id, 'waiting'), { at: ctx.input.now })),
  folder: (a, { host }) => (host.exists(host.p('lib')) ? 'ok' : 'gone'),
  dest: () => 'ok',
  mkdir: (a, { host }) => attempt(() => { fs.mkdirSync(host.p('lib'), { recursive: true }); }),
  'held-read': (a, ctx) => attempt(() => ({ ...ctx.host.read(waitingPath(ctx.host, ctx.input.id)), stem: ctx.input.id })),
  confine: (a, { host }) => attempt(() => (fs.realpathSync(host.p('lib')).startsWith(fs.realpathSync(host.root) + path.sep) ? 'ok' : 'error')),
  exists: (name, { host }) => host.exists(libPath(host, name)),
  mint: (a, { host }) => host.mint('n'),
  'is-link': (name, { host }) => host.exists(libPath(host, name)) && fs.lstatSync(libPath(host, name)).isSymbolicLink(),
  copy: (name, ctx) => attempt(() => {
    ctx.state.tmpSerial = (ctx.state.tmpSerial || 0) + 1;
    fs.copyFileSync(waitingPath(ctx.host, ctx.input.id), approvalTemp(ctx));
  }),
  verify: (a, ctx) => attempt(() => ctx.host.digest(approvalTemp(ctx)) === ctx.host.digest(waitingPath(ctx.host, ctx.input.id))),
  link: (name, ctx) => {
    try {
      fs.linkSync(approvalTemp(ctx), libPath(ctx.host, name));
      ctx.state.placed = name;
      return 'ok';
    } catch (e) {
      return e.code === 'EEXIST' ? 'EEXIST' : 'error';
    }
  },
  access: (name, { host }) => (host.exists(libPath(host, name)) ? 'exists' : 'missing'),
  rename: (name, ctx) => attempt(() => { fs.renameSync(approvalTemp(ctx), libPath(ctx.host, name)); ctx.state.placed = name; }),
  'drop-temp': (a, ctx) => attempt(() => { if (ctx.state.tmpSerial) fs.rmSync(approvalTemp(ctx), { force: true }); }),
  trash: (a, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('.bin'), { recursive: true });
    fs.renameSync(waitingPath(ctx.host, ctx.input.id), ctx.host.binPath(`${ctx.input.id}.json`));
  }),
  'unlink-src': (a, ctx) => attempt(() => fs.unlinkSync(waitingPath(ctx.host, ctx.input.id))),
  undo: (name, { host }) => attempt(() => fs.unlinkSync(libPath(host, name))),
  finish: (a, ctx) => attempt(() => {
    const file = libPath(ctx.host, ctx.state.placed);
    ctx.host.write(file, { ...ctx.host.read(file), version_pending: false });
    return 'finalized';
  }),
  sleep: (ms) => { realWait(ms); return 'ok'; },
  'record-done': (a, ctx) => attempt(() => ctx.host.write(waitingPath(ctx.host, ctx.input.id, 'done'), { at: ctx.input.now })),
  'clear-markers': (a, ctx) => attempt(() => fs.rmSync(waitingPath(ctx.host, ctx.input.id, 'waiting'), { force: true })),
  'local-tidy': () => 'ok',
};
define('approve', approveHandlers);

// The save router on its review route holds the edit or the version.
define('save', holdHandlers);

// --- discard --------------------------------------------------------------------------------

// The held file is moved aside to .aside/<id>.json before it goes to the bin or is removed.
function asidePath(ctx) { return ctx.host.p('.aside', `${ctx.input.id}.json`); }
function ownClaim(ctx, op) {
  const file = waitingPath(ctx.host, ctx.input.id, 'claim');
  try {
    const c = ctx.host.read(file);
    return c.op === op && c.at === ctx.input.now;
  } catch {
    return false;
  }
}
// Claims made with the machine's op; releasing removes only a claim still this device's.
function claimHandlers(op) {
  return {
    'claim-create': (a, ctx) => {
      try {
        const fd = fs.openSync(waitingPath(ctx.host, ctx.input.id, 'claim'), 'wx');
        fs.writeSync(fd, JSON.stringify({ op, at: ctx.input.now }));
        fs.closeSync(fd);
        return 'ok';
      } catch (e) {
        return e.code === 'EEXIST' ? 'EEXIST' : 'error';
      }
    },
    release: (a, ctx) => attempt(() => {
      if (ownClaim(ctx, op)) fs.rmSync(waitingPath(ctx.host, ctx.input.id, 'claim'), { force: true });
    }),
  };
}

define('discard', {
  find: approveHandlers.find,
  'read-done': approveHandlers['read-done'],
  'claim-read': approveHandlers['claim-read'],
  'claim-remove': approveHandlers['claim-remove'],
  ...claimHandlers('discard'),
  'still-mine': (a, ctx) => ownClaim(ctx, 'discard'),
  'read-claim': approveHandlers['claim-read'],
  'held-find': approveHandlers['held-find'],
  'is-held': (a, ctx) => {
    try {
      const doc = ctx.host.read(waitingPath(ctx.host, ctx.input.id));
      return doc.id === ctx.input.id && doc.version_pending === true;
    } catch {
      return false;
    }
  },
  'rename-aside': (a, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('.aside'), { recursive: true });
    fs.renameSync(waitingPath(ctx.host, ctx.input.id), asidePath(ctx));
  }),
  'put-back': (a, ctx) => attempt(() => {
    if (ctx.host.exists(asidePath(ctx))) fs.linkSync(asidePath(ctx), waitingPath(ctx.host, ctx.input.id));
    fs.unlinkSync(asidePath(ctx));
  }),
  trash: (a, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('.bin'), { recursive: true });
    fs.renameSync(asidePath(ctx), ctx.host.binPath(`${ctx.input.id}.json`));
  }),
  remove: (a, ctx) => attempt(() => fs.unlinkSync(asidePath(ctx))),
  'record-done': approveHandlers['record-done'],
  'clear-markers': approveHandlers['clear-markers'],
  'local-tidy': () => 'ok',
  'leave-processes': () => 'ok',
});

// --- process approval -----------------------------------------------------------------------

// A held process group is waiting/<id>.process.json, {"id", "members", "readOnly"?}, with its
// member SOPs waiting beside it; it is saved as lib/<id>.process.json. Each member is approved
// by a whole approval conversation of its own, with the process input's "land".
function processPath(ctx) { return waitingPath(ctx.host, ctx.input.id, 'process.json'); }

define('approveProcess', {
  'process-find': (a, ctx) => (ctx.host.exists(processPath(ctx)) ? attempt(() => ctx.host.read(processPath(ctx))) : 'missing'),
  'read-done': approveHandlers['read-done'],
  'claim-read': approveHandlers['claim-read'],
  'claim-remove': approveHandlers['claim-remove'],
  ...claimHandlers('approve'),
  'process-members': (a, ctx) => {
    try {
      return ctx.host.read(processPath(ctx)).members;
    } catch {
      return 'error';
    }
  },
  'member-approve': ({ id, finalize }, ctx) => {
    const member = { id, now: ctx.input.now, land: ctx.input.land, finalize };
    const { end } = ctx.host.run('approve', member, { limit: 5000 });
    return { ok: end.end === 'landed' || end.end === 'waiting', unfinished: end.unfinished === true };
  },
  'process-folder': approveHandlers.folder,
  'save-process': (dest, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('lib'), { recursive: true });
    const record = ctx.host.read(processPath(ctx));
    fs.writeFileSync(ctx.host.p('lib', `${ctx.input.id}.process.json`), JSON.stringify({ ...record, dest }), { flag: 'wx' });
  }),
  'remove-held-process': (a, ctx) => attempt(() => fs.unlinkSync(processPath(ctx))),
  'record-done': approveHandlers['record-done'],
  'clear-markers': approveHandlers['clear-markers'],
  'write-waiting': approveHandlers['write-waiting'],
});

module.exports = { ToyHost, define, handlersOf, attempt, versions };

'use strict';
// A small host for the merge and unmerge machines: it keeps an SOP's version nodes in memory,
// answers the reads from them, writes every stamp into them and answers "ok" to the file work
// it does not model. Shared by the merge property test and the long-conversation benchmark.

// Chain order: "created_at" ascending by code units, then "id" descending.
function chainBefore(a, b) {
  if (a.created_at !== b.created_at) return a.created_at < b.created_at ? -1 : 1;
  if (a.id === b.id) return 0;
  return a.id > b.id ? -1 : 1;
}

// Version nodes of one lineage, chained parent to parent in chain order, numbered 1.0, 1.1, ...
function chained(lineageId, nodes) {
  return nodes.slice().sort(chainBefore).map((n, i, all) => ({
    id: n.id,
    lineage_id: lineageId,
    parent_version_id: i === 0 ? null : all[i - 1].id,
    version_seq: i + 1,
    created_at: n.created_at,
    version: `1.${i}`,
  }));
}

// Two lineages "K" (keeper) and "O" of nK and nO versions, interleaved by time: keeper nodes at
// even instants, the others at odd ones (ids "k<i>" and "o<i>").
function interleavedLineages(nK, nO) {
  const at = (t) => `2024-01-01T00:${String(Math.floor(t / 60)).padStart(4, '0')}:${String(t % 60).padStart(2, '0')}`;
  const keeper = [];
  const other = [];
  for (let i = 0; i < nK; i++) keeper.push({ id: `k${i}`, created_at: at(2 * i) });
  for (let i = 0; i < nO; i++) other.push({ id: `o${i}`, created_at: at(2 * i + 1) });
  return [...chained('K', keeper), ...chained('O', other)];
}

const FIXED = {
  'root-real': 'ok', 'dest-real': 'ok', 'arch-dir': 'ok', 'arch-link': false, 'arch-slot': 'none',
  'arch-copy': 'ok', 'arch-sizes': true, 'arch-publish': 'ok', 'arch-drop-temp': 'ok', history: 'ok',
  'derive-origin': 'ok', 'mint-record': 'ok', 'unlink-visible': 'ok', 'drop-archive': 'ok',
  'target-link': false, copy: 'ok', name: 'ok', unlink: 'ok', 'drop-dir': 'ok', derive: 'array',
};

class Ledger {
  // `nodes`: version nodes with "id" and "lineage_id"; the last of each lineage in chain order
  // is its tip.
  constructor(nodes) {
    this.nodes = new Map(nodes.map((n) => [n.id, { ...n }]));
    this.tips = new Map();
    for (const n of nodes.slice().sort(chainBefore)) this.tips.set(n.lineage_id, n.id);
  }

  // What a read of one lineage answers: its nodes, the tip marked.
  read(lineageId) {
    const nodes = [];
    for (const n of this.nodes.values()) {
      if (n.lineage_id === lineageId) nodes.push({ ...n, isTip: this.tips.get(lineageId) === n.id });
    }
    return { lineage: lineageId, nodes };
  }

  // The manifest of a lineage's tip, as the host hands it to the machines.
  tipManifest(lineageId) {
    const tip = this.nodes.get(this.tips.get(lineageId));
    return tip.merge_layers ? { id: tip.id, merge_layers: tip.merge_layers } : { id: tip.id };
  }

  mergeInput(keeper, other) {
    return { keeper: { lineage_id: keeper, tip: this.tipManifest(keeper), origin: true }, other: { lineage_id: other } };
  }

  unmergeInput(keeper) {
    return { tip: this.tipManifest(keeper) };
  }

  stamp(a) {
    const n = this.nodes.get(a.id);
    if (!n) throw new Error(`stamp of an unknown node ${a.id}`);
    const fields = [['lineage_id', 'lineage_id'], ['parent_version_id', 'parent'], ['version_seq', 'seq'],
      ['prior_lineage_id', 'prior'], ['pre_merge_parent_version_id', 'pre_parent'], ['version', 'version']];
    for (const [key, from] of fields) if (Object.hasOwn(a, from)) n[key] = a[from];
    if (a.clear) delete n.merge_layers;
    const tipRole = a.role === 'popped-tip' || a.role === 'keeper-tip';
    if ((a.role === undefined && a.clear === false) || tipRole) this.tips.set(n.lineage_id, n.id);
  }

  // The answer function for one conversation of `machine` ("merge" or "unmerge").
  host(keeper, other) {
    return (k, a) => {
      if (k === 'read-keeper' || k === 'read') return this.read(keeper);
      if (k === 'read-other') return this.read(other);
      if (k === 'stamp') { this.stamp(a); return 'ok'; }
      if (k === 'stamp-tip') {
        const tip = this.nodes.get(this.tips.get(keeper));
        tip.merge_layers = [...(tip.merge_layers || []), { consumed_lineage_id: other, consumed_title: '' }];
        return 'ok';
      }
      if (Object.hasOwn(FIXED, k)) return FIXED[k];
      throw new Error(`unexpected request ${k}`);
    };
  }
}

// Plays `machine` from an empty trace through "<machine>Next", answering with `answer`. `form`
// chooses how the trace travels: 'array' or 'json' (text). Returns the final trace, the
// requests in order, the end and (with keepTraces) every trace handed over.
function play(engine, machine, input, answer, { form = 'array', keepTraces = false } = {}) {
  const trace = [];
  const requests = [];
  const traces = [];
  for (;;) {
    const sent = form === 'json' ? JSON.stringify(trace) : trace;
    if (keepTraces) traces.push(form === 'json' ? sent : trace.slice());
    const out = engine.rulesCall(`${machine}Next`, [input, sent]);
    if (!out.ok) throw new Error(`${machine}Next: ${JSON.stringify(out)}`);
    if (out.value.done) return { trace, requests, end: out.value.done, traces };
    if (out.value.error) throw new Error(`${machine}Next: ${out.value.error}`);
    const { k, a } = out.value.next;
    requests.push(out.value.next);
    const o = answer(k, a);
    trace.push(a === undefined ? { k, o } : { k, a, o });
  }
}

module.exports = { chainBefore, chained, interleavedLineages, Ledger, play };

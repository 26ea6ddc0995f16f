'use strict';
// The library fold as a JavaScript developer would write it straight from its description:
// Maps, arrays and objects, no tuning. The benchmarks time the engine's fold against it, after
// checking that both give the same view.

function stringOf(v) {
  if (v === null) return 'null';
  if (typeof v === 'boolean' || typeof v === 'number' || typeof v === 'string') return String(v);
  return 'undefined';
}

const nonEmptyString = (v) => typeof v === 'string' && v !== '';
const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);

function accept(records, dropped) {
  const accepted = [];
  if (!Array.isArray(records)) return accepted;
  const seen = new Set();
  for (const r of records) {
    const isObj = r !== null && typeof r === 'object';
    if (!r || !isObj || !nonEmptyString(r.hash)) {
      dropped.push({ hash: null, reason: 'no-hash' });
      continue;
    }
    if (r.subject === null || typeof r.subject !== 'object') {
      dropped.push({ hash: r.hash, reason: 'no-subject' });
      continue;
    }
    if (typeof r.lc !== 'number' || !Number.isInteger(r.lc) || r.lc < 0) {
      dropped.push({ hash: r.hash, reason: 'bad-lc' });
      continue;
    }
    if (seen.has(r.hash)) continue;
    seen.add(r.hash);
    accepted.push(r);
  }
  accepted.sort((a, b) => {
    if (a.lc !== b.lc) return a.lc - b.lc;
    return a.hash < b.hash ? -1 : a.hash > b.hash ? 1 : 0;
  });
  return accepted;
}

function plainFold(records) {
  const dropped = [];
  const nodes = [];
  const lineages = [];
  const lineageIndex = new Map();
  const versionIndex = new Map();
  const devices = [];
  const folders = [];
  const folderSet = new Set();
  const merges = [];
  const unmerged = new Set();
  const batches = [];
  const splits = [];
  const deadVersions = new Set();
  const deadLineages = new Set();
  let maxLc = 0;

  const lineageOf = (id) => {
    if (lineageIndex.has(id)) return lineageIndex.get(id);
    lineages.push({ id, entries: [], byId: new Map(), absorbed: [], mergedInto: null, placement: null,
      current: null, leaves: [], pending: [], tombstoned: false, branched: false });
    lineageIndex.set(id, lineages.length - 1);
    return lineages.length - 1;
  };

  for (const r of accept(records, dropped)) {
    const s = r.subject;
    if (r.lc > maxLc) maxLc = r.lc;
    switch (r.type) {
      case 'device.hello': {
        const id = stringOf(s.device_id);
        const info = { app_version: s.app_version ? stringOf(s.app_version) : '', lc: r.lc };
        const known = devices.find((d) => d[0] === id);
        if (known) known[1] = info;
        else devices.push([id, info]);
        break;
      }
      case 'version': {
        if (!nonEmptyString(s.lineage_id) || !nonEmptyString(s.version_id)) {
          dropped.push({ hash: r.hash, reason: 'version-missing-ids' });
          break;
        }
        const line = lineages[lineageOf(s.lineage_id)];
        if (line.byId.has(s.version_id)) break;
        nodes.push({ id: s.version_id, hash: r.hash,
          parent: s.parent_version_id === null ? null : stringOf(s.parent_version_id),
          content: typeof s.content_sha256 === 'string' ? s.content_sha256 : null,
          effectiveParent: null, device: r.device_id,
          seq: isFiniteNumber(s.seq) ? s.seq : 1, lc: r.lc });
        const pos = nodes.length - 1;
        line.entries.push({ id: s.version_id, pos });
        line.byId.set(s.version_id, pos);
        if (!versionIndex.has(s.version_id)) versionIndex.set(s.version_id, []);
        versionIndex.get(s.version_id).push(pos);
        break;
      }
      case 'placement':
        if (nonEmptyString(s.lineage_id)) {
          const part = (v) => (v === undefined || v === null ? '' : stringOf(v));
          lineages[lineageOf(s.lineage_id)].placement = { folder: part(s.folder), stem: part(s.stem) };
        }
        break;
      case 'merge':
        merges.push({ hash: r.hash, keeper: stringOf(s.keeper_lineage), consumed: stringOf(s.consumed_lineage) });
        if (Array.isArray(s.edges)) batches.push({ hash: r.hash, kind: 'merge', edges: s.edges });
        break;
      case 'unmerge':
        unmerged.add(stringOf(s.merge_record));
        if (Array.isArray(s.edges)) batches.push({ hash: r.hash, kind: 'unmerge', edges: s.edges });
        break;
      case 'split':
        if (nonEmptyString(s.new_lineage_id)) lineageOf(s.new_lineage_id);
        if (typeof s.version_id === 'string' && typeof s.source_lineage === 'string' && Array.isArray(s.edges)) {
          splits.push({ source: s.source_lineage, version: s.version_id });
        }
        if (Array.isArray(s.edges)) batches.push({ hash: r.hash, kind: 'split', edges: s.edges });
        break;
      case 'folder.create':
        if (nonEmptyString(s.folder) && !folderSet.has(s.folder)) {
          folderSet.add(s.folder);
          folders.push(s.folder);
        }
        break;
      case 'tombstone': {
        const id = stringOf(s.target_id);
        if (s.target_kind === 'version') deadVersions.add(id);
        else if (s.target_kind === 'lineage') deadLineages.add(id);
        break;
      }
      default:
        dropped.push({ hash: r.hash, reason: `unhandled-type:${stringOf(r.type)}` });
    }
  }

  for (const m of merges) {
    if (unmerged.has(m.hash)) continue;
    if (!lineageIndex.has(m.keeper) || !lineageIndex.has(m.consumed)) continue;
    const keeper = lineages[lineageIndex.get(m.keeper)];
    const consumed = lineages[lineageIndex.get(m.consumed)];
    if (keeper === consumed) continue;
    for (const e of consumed.entries) {
      if (keeper.byId.has(e.id)) continue;
      keeper.entries.push(e);
      keeper.byId.set(e.id, e.pos);
    }
    consumed.mergedInto = keeper.id;
    keeper.absorbed.push(consumed.id);
  }

  const overrides = new Map();
  for (const b of batches) {
    if (b.kind === 'merge' && unmerged.has(b.hash)) continue;
    for (const e of b.edges) {
      if (e && typeof e === 'object' && nonEmptyString(e.version_id)) overrides.set(e.version_id, e);
    }
  }
  for (const [id, e] of overrides) {
    for (const pos of versionIndex.get(id) || []) {
      nodes[pos].parent = nonEmptyString(e.parent_version_id) ? e.parent_version_id : null;
      if (Number.isInteger(e.seq) && e.seq >= 1) nodes[pos].seq = e.seq;
    }
  }

  for (const sp of splits) {
    if (!lineageIndex.has(sp.source)) continue;
    const line = lineages[lineageIndex.get(sp.source)];
    line.entries = line.entries.filter((e) => e.id !== sp.version);
    line.byId.delete(sp.version);
  }

  for (const line of lineages) {
    line.tombstoned = deadLineages.has(line.id);
    const live = line.entries.filter((e) => !deadVersions.has(e.id));
    for (const e of live) {
      const node = nodes[e.pos];
      let eff = null;
      if (node.parent !== null) {
        let c = node.parent;
        let steps = 0;
        for (;;) {
          if (c === '' || !deadVersions.has(c) || steps === line.entries.length + 1) {
            eff = c;
            break;
          }
          const found = line.byId.get(c);
          if (found === undefined || nodes[found].parent === null) {
            eff = null;
            break;
          }
          c = nodes[found].parent;
          steps++;
        }
      }
      node.effectiveParent = eff;
    }
    const named = new Set();
    for (const e of live) {
      const eff = nodes[e.pos].effectiveParent;
      if (eff !== null && eff !== '') named.add(eff);
    }
    const liveById = new Map(live.map((e) => [e.id, e]));
    const leaves = live.filter((e) => !named.has(e.id));
    leaves.sort((a, b) => {
      const x = nodes[a.pos];
      const y = nodes[b.pos];
      if (x.seq !== y.seq) return y.seq - x.seq;
      if (x.lc !== y.lc) return y.lc - x.lc;
      return x.hash < y.hash ? -1 : x.hash > y.hash ? 1 : 0;
    });
    const connected = [];
    const pending = [];
    for (const leaf of leaves) {
      let cur = leaf;
      let steps = 0;
      let ok = false;
      for (;;) {
        const eff = nodes[cur.pos].effectiveParent;
        if (eff === null || eff === '') {
          ok = true;
          break;
        }
        if (steps > live.length + 1) break;
        const next = liveById.get(eff);
        if (next === undefined) break;
        cur = next;
        steps++;
      }
      (ok ? connected : pending).push(leaf);
    }
    line.current = connected.length ? connected[0].id : null;
    line.branched = connected.length > 1;
    line.leaves = leaves.map((e) => e.id);
    line.pending = pending.map((e) => e.id);
  }

  return {
    lineages: lineages.map((line) => ({
      lineage_id: line.id,
      versions: line.entries.map((e) => {
        const n = nodes[e.pos];
        return { id: n.id, parent: n.parent, seq: n.seq, content: n.content, lc: n.lc, hash: n.hash,
          device: n.device, effectiveParent: n.effectiveParent };
      }),
      current: line.current,
      leaves: line.leaves,
      pending: line.pending,
      placement: line.placement,
      mergedInto: line.mergedInto,
      absorbed: line.absorbed,
      tombstoned: line.tombstoned,
      branched: line.branched,
    })),
    devices,
    folders,
    maxLc,
    dropped,
  };
}

module.exports = { plainFold };

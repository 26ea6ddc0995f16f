/*
 * Builds the library view: `fold_full` lets `fold_tables` fill integer `Tables` from the records,
 * then `ViewWriter` turns those tables into nested `JsVal` objects and arrays. Every id, hash,
 * folder and version in the tables is a symbol that `t_.text` resolves back to its text. Version
 * lists and the "leaves" and "pending" lists hold node positions, which are read through
 * `t_.nodes`. The writer holds only a reference, so the tables must outlive it.
 */
#include "fold/fold.hpp"

#include "documents/sop_doc.hpp"
#include "fold/fold_tables.hpp"

namespace morvid {

namespace {

using fold::kNone;
using fold::Lineage;
using fold::Node;
using fold::Tables;

// The view as JsVal, written from the tables in one pass.
class ViewWriter {
 public:
  // Keeps a reference, not a copy: the `Tables` must stay alive until `view()` returns.
  explicit ViewWriter(const Tables& t) : t_(t) {}

  // Each `put` appends, so the keys come out in call order: lineages, devices, folders, maxLc,
  // dropped.
  JsVal view() {
    Array lineages;
    lineages.reserve(t_.lineages.size());
    for (const Lineage& line : t_.lineages) lineages.push_back(lineage(line));
    Array devices;
    devices.reserve(t_.devices.size());
    // Each device is written as a two-element array: [id, {app_version, lc}].
    for (const fold::Device& d : t_.devices) {
      Object info;
      info.reserve(2);
      put(info, "app_version", str(d.app_version));
      put(info, "lc", JsVal::number(d.lc));
      Array pair;
      pair.reserve(2);
      pair.push_back(str(d.id));
      pair.push_back(JsVal::object(std::move(info)));
      devices.push_back(JsVal::array(std::move(pair)));
    }
    Array folders;
    folders.reserve(t_.folders.size());
    for (std::uint32_t f : t_.folders) folders.push_back(str(f));
    Array dropped;
    dropped.reserve(t_.dropped.size());
    for (const fold::Dropped& d : t_.dropped) {
      Object o;
      o.reserve(2);
      // A record dropped for having no hash carries `kNone`, written as null.
      put(o, "hash", d.hash == kNone ? JsVal::null() : str(d.hash));
      put(o, "reason", JsVal::string(fold::reason_text(t_, d)));
      dropped.push_back(JsVal::object(std::move(o)));
    }
    Object view;
    view.reserve(5);
    put(view, "lineages", JsVal::array(std::move(lineages)));
    put(view, "devices", JsVal::array(std::move(devices)));
    put(view, "folders", JsVal::array(std::move(folders)));
    put(view, "maxLc", JsVal::number(t_.max_lc));
    put(view, "dropped", JsVal::array(std::move(dropped)));
    return JsVal::object(std::move(view));
  }

 private:
  // No duplicate check: the caller's order of `put` calls is the key order of the object.
  static void put(Object& o, std::string_view key, JsVal v) {
    o.push_back(Entry{ascii_units(key), std::move(v)});
  }
  JsVal str(std::uint32_t sym) const { return JsVal::string(t_.text(sym)); }
  JsVal str_or_null(std::uint32_t sym) const { return sym == kNone ? JsVal::null() : str(sym); }

  // `list` holds node positions; each is written as that node's version id.
  JsVal ids(const std::vector<std::uint32_t>& list) const {
    Array a;
    a.reserve(list.size());
    for (std::uint32_t pos : list) a.push_back(str(t_.nodes[pos].id));
    return JsVal::array(std::move(a));
  }

  JsVal version(const Node& n) const {
    Object o;
    o.reserve(8);
    put(o, sop::kId, str(n.id));
    put(o, "parent", str_or_null(n.parent));
    put(o, "seq", JsVal::number(n.seq));
    // `content` points to the record's String, or is null when the field was not a String; null is
    // written then.
    put(o, "content", n.content ? JsVal::string(*n.content) : JsVal::null());
    put(o, "lc", JsVal::number(n.lc));
    put(o, "hash", str(n.hash));
    // A version with no device pointer gets a default-constructed `JsVal`.
    put(o, "device", n.device ? *n.device : JsVal());
    put(o, "effectiveParent", str_or_null(n.effective));
    return JsVal::object(std::move(o));
  }

  JsVal lineage(const Lineage& line) const {
    Array versions;
    versions.reserve(line.entries.size());
    for (std::uint32_t pos : line.entries) versions.push_back(version(t_.nodes[pos]));
    Object o;
    o.reserve(10);
    put(o, sop::kLineageId, str(line.id));
    put(o, "versions", JsVal::array(std::move(versions)));
    // `current` is a node position, written as that node's version id, or null when `kNone`.
    put(o, "current", line.current == kNone ? JsVal::null() : str(t_.nodes[line.current].id));
    put(o, "leaves", ids(line.leaves));
    put(o, "pending", ids(line.pending));
    // An unplaced lineage still has a "placement" key, with null.
    if (line.placed) {
      Object p;
      p.reserve(2);
      put(p, "folder", str(line.folder));
      put(p, "stem", str(line.stem));
      put(o, "placement", JsVal::object(std::move(p)));
    } else {
      put(o, "placement", JsVal::null());
    }
    put(o, "mergedInto", str_or_null(line.merged_into));
    Array absorbed;
    absorbed.reserve(line.absorbed.size());
    for (std::uint32_t id : line.absorbed) absorbed.push_back(str(id));
    put(o, "absorbed", JsVal::array(std::move(absorbed)));
    put(o, "tombstoned", JsVal::boolean(line.tombstoned));
    put(o, "branched", JsVal::boolean(line.branched));
    return JsVal::object(std::move(o));
  }

  const Tables& t_;
};

}  // namespace

// `t` is filled first and then only read by the writer and the copy loop.
FoldOut fold_full(const JsVal& records) {
  Tables t;
  fold::fold_tables(records, t);
  FoldOut out;
  out.view = ViewWriter(t).view();
  out.tombstoned_versions.reserve(t.tombstoned_versions.size());
  // Kept in `t.tombstoned_versions` order, which is the order of first tombstone.
  for (std::uint32_t id : t.tombstoned_versions) out.tombstoned_versions.emplace_back(t.text(id));
  return out;
}

}  // namespace morvid

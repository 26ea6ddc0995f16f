/*
 * Holds the shared lineage steps: read_of turns a host answer into a LineageRead, NodeIndex maps
 * String ids to nodes of a list it borrows, with returns an updated copy of a node, and
 * archive_into drives one version's archive through a fixed series of host requests, stopping at
 * the first answer that is not the expected one.
 */
#include "lineage/plan_steps.hpp"

#include "documents/ident.hpp"

namespace morvid::lineage_steps {

using machine_ends::is_error;
using machine_ends::is_ok;

LineageRead read_of(JsVal answer) {
  LineageRead read;
  // The error String or any falsy answer fails before the Object is looked at, so syncing, lineage
  // and nodes keep their defaults.
  if (is_error(answer) || !truthy(answer)) {
    read.failed = true;
    return read;
  }
  if (answer.is_object()) {
    read.syncing = truthy(get(answer, "syncing"));
    read.lineage = get(answer, "lineage");
    // The nodes Array is moved out of the answer, which this function owns by value.
    if (JsVal* nodes = find(answer, "nodes"); nodes && nodes->is_array())
      read.nodes = std::move(nodes->as_array());
  }
  return read;
}

NodeIndex::NodeIndex(const Array& nodes) {
  by_id_.reserve(nodes.size());
  for (const JsVal& n : nodes)
    if (const Units* id = get(n, "id").if_string()) by_id_.emplace(*id, &n);  // first one stays
}

const JsVal* NodeIndex::find(const JsVal& id) const {
  const Units* s = id.if_string();
  if (!s) return nullptr;
  auto it = by_id_.find(*s);
  return it == by_id_.end() ? nullptr : it->second;
}

JsVal with(JsVal node, std::string_view key, const JsVal& value) {
  // An existing key is overwritten where it stands, so its position among the Object's entries is
  // kept.
  if (JsVal* slot = morvid::find(node, key)) {
    *slot = value;
    return node;
  }
  if (Object* o = node.if_object()) {
    o->push_back(Entry{ascii_units(key), value});
    return node;
  }
  return obj({{key, value}});
}

Archive archive_into(Io& io, const JsVal& lineage, const JsVal& version) {
  constexpr Archive kFailed{Archive::Status::Failed, {}};
  if (!is_valid_id(lineage) || !is_valid_id(version)) return kFailed;
  if (!asked_ok(io, "arch-dir", version)) return kFailed;
  if (is_true(io.ask("arch-link"))) return kFailed;
  const JsVal slot = io.ask("arch-slot");
  // Only the exact String "none" means the slot is free; every other answer is judged as an
  // existing record or a failure.
  if (!is_string_eq(slot, "none")) {
    if (!truthy(slot)) return kFailed;
    if (strict_eq(get(slot, "id"), version)) return {Archive::Status::AlreadyThere, {}};
    return kFailed;
  }
  if (!asked_ok(io, "arch-copy")) return {Archive::Status::Threw, "arch-copy"};
  if (!is_true(io.ask("arch-sizes"))) {
    // Sizes that do not check out drop the temporary copy before failing, whatever that request
    // answers.
    io.ask("arch-drop-temp");
    return kFailed;
  }
  if (!asked_ok(io, "arch-publish")) return {Archive::Status::Threw, "arch-publish"};
  return {Archive::Status::Archived, {}};
}

}  // namespace morvid::lineage_steps

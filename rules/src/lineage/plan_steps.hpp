// The pieces the lineage-surgery machines share: reading a lineage from the host's answer,
// archiving one version, and looking nodes up by id.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::lineage_steps {

// Whether the host answered `kind` (asked with `args`) with exactly "ok".
inline bool asked_ok(Io& io, std::string_view kind, JsVal args = JsVal()) {
  return machine_ends::is_ok(io.ask(kind, std::move(args)));
}

// A lineage as the host read it.
struct LineageRead {
  bool failed = false;   // the String "error" or a falsy answer
  bool syncing = false;  // truthiness of the Object's "syncing"
  JsVal lineage;         // the Object's "lineage", any value; Undefined otherwise
  Array nodes;           // the Object's "nodes" when an Array; empty otherwise
};

// Decodes a read answer ("read-keeper", "read-other", "read"). Any other truthy value reads as a
// lineage that is not syncing, has no id and no nodes.
LineageRead read_of(JsVal answer);

// Nodes by their String "id", built once over a list that must outlive the index and not change:
// `find` answers the first node whose "id" is strictly equal to the id.
class NodeIndex {
 public:
  explicit NodeIndex(const Array& nodes);
  // The first node with that id; null when none (and for any id that is not a String).
  const JsVal* find(const JsVal& id) const;

 private:
  std::unordered_map<UnitsView, const JsVal*> by_id_;
};

// The copy of `node` with `key` set (replaced in place, else appended); a node that is not an
// Object becomes an Object holding only that key.
JsVal with(JsVal node, std::string_view key, const JsVal& value);

// How archiving one version went.
struct Archive {
  enum class Status { Archived, AlreadyThere, Failed, Threw } status;
  std::string_view at;  // Threw: the request whose answer failed
};

// Archives version `version` of lineage `lineage` (both safe tokens, else Failed before any
// request): asks "arch-dir" with the version ("ok", else Failed), "arch-link" (true: Failed),
// "arch-slot" ("none" goes on; a falsy answer is Failed; a record whose "id" is === the version is
// AlreadyThere and asks nothing more; any other record is Failed), "arch-copy" ("ok", else Threw),
// then "arch-sizes": true asks "arch-publish" ("ok" is Archived, else Threw); anything else asks
// "arch-drop-temp" (its answer unread) and is Failed.
Archive archive_into(Io& io, const JsVal& lineage, const JsVal& version);

}  // namespace morvid::lineage_steps

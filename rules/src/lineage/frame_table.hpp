// Frames found by their "original_path", as the merge and partition rules look them up.
#pragma once

#include <unordered_map>

#include "morvid/rules/val.hpp"

namespace morvid {

// Path -> frame over lists of frames that outlive the table. Only Objects with a non-empty
// String "original_path" are entered; a later frame with a path already present replaces the
// earlier one. (The host keeps the earlier one's place in its table, but its answers list frames
// in step order, so only which frame a path names is observable.)
class FrameTable {
 public:
  void add_all(const JsVal& frames) {
    const Array* list = frames.if_array();
    if (!list) return;
    for (const JsVal& f : *list) {
      const Units* path = get(f, "original_path").if_string();
      if (f.is_object() && path && !path->empty()) frames_[*path] = &f;
    }
  }
  // The frame entered under `path`, or null.
  const JsVal* find(UnitsView path) const {
    auto at = frames_.find(path);
    return at == frames_.end() ? nullptr : at->second;
  }

 private:
  std::unordered_map<UnitsView, const JsVal*> frames_;
};

}  // namespace morvid

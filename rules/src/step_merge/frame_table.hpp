// Frames found by their "original_path", as the merge and partition rules look them up.
#pragma once

#include <unordered_map>

#include "morvid/rules/val.hpp"

namespace morvid {

// Path -> frame. Only Objects with a non-empty String "original_path" are entered; a later frame
// with a path already present replaces the earlier one. (The host keeps the earlier one's place
// in its table, but its answers list frames in step order, so only which frame a path names is
// observable.) The table keeps its own copy of each path, so a frame that moves or gains a key
// while the table lives cannot leave a key dangling; the frames must outlive the table.
class FrameTable {
 public:
  struct Slot {
    const JsVal* frame = nullptr;
    JsVal* movable = nullptr;  // set when the caller owns the frame and it may be moved out
  };

  // Frames the caller only reads.
  void add_all(const JsVal& frames) {
    if (const Array* list = frames.if_array())
      for (const JsVal& f : *list) add(f, nullptr);
  }
  // Frames the caller owns: a user may move the frame out instead of copying it.
  void add_owned(Array& frames) {
    for (JsVal& f : frames) add(f, &f);
  }
  // The slot entered under `path`, or null.
  Slot* find(UnitsView path) {
    auto at = slots_.find(Units(path));
    return at == slots_.end() ? nullptr : &at->second;
  }

 private:
  void add(const JsVal& f, JsVal* movable) {
    const Units* path = get(f, "original_path").if_string();
    if (f.is_object() && path && !path->empty()) slots_[*path] = Slot{&f, movable};
  }
  std::unordered_map<Units, Slot> slots_;
};

}  // namespace morvid

// The archive, advance, commit and delete-tip machines.
#include "saving/version_advance.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "dispatch/machine.hpp"
#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "saving/changelog.hpp"
#include "saving/new_version.hpp"
#include "saving/versions.hpp"
#include "value/js.hpp"

namespace morvid {

namespace {

using machine_ends::is_ok;
using machine_ends::ended;
using machine_ends::failed;
using machine_ends::threw;

// Reads the "end" key of a machine's end object, so advance and commit can tell a successful
// archive or advance from one they must hand back unchanged.
bool ends_as(const JsVal& end, std::string_view what) {
  return is_string_eq(get(end, "end"), what);
}

// A minted id is written into a stamp as the version's identity: the host's failure marker, or
// anything that is not a safe token, must never become one.
bool usable_mint(const JsVal& answer) {
  return !is_string_eq(answer, "error") && is_valid_id(answer);
}

// The tip from the input, or read from the host when the input has none. Sets `end` instead
// when the read fails.
JsVal tip_of(const JsVal& input, Io& io, JsVal& end) {
  // A truthy tip in the input is used as it is, and no "tip-read" request is made.
  const JsVal& given = get(input, "tip");
  if (truthy(given)) return given;
  JsVal read = io.ask("tip-read");
  // The host's "error" marker ends the machine as threw, while a falsy answer means there is no
  // manifest to work from.
  if (is_string_eq(read, "error"))
    end = threw("tip-read");
  else if (!truthy(read))
    end = failed("no-manifest");
  // The read answer is returned even when `end` was set, so callers must check `end` before using
  // the tip.
  return read;
}

Units bumped(const JsVal& version, const JsVal& kind) {
  // A refusal is not turned into an end object: diverge() is called instead, and value() is
  // reached only for a successful bump.
  Result<Units> next = bump_version(version, kind);
  if (!next.ok()) diverge();
  return std::move(next).value();
}

// The copy of the tip into a slot already holding an earlier, different copy of its version:
// that copy is kept under a fresh id first, and the tip repointed at it.
JsVal archive_keeping(const JsVal& slot, Io& io) {
  // The kept id is minted and checked before any copy request, so a bad mint leaves the host's
  // files untouched.
  JsVal kept = io.ask("kept-mint");
  if (!usable_mint(kept)) return threw("kept-mint");

  const JsVal& slot_parent = get(slot, sop::kParentVersionId);
  // The kept copy inherits the slot's parent only when that parent is a valid id; anything else is
  // written as null.
  JsVal stamp =
      obj({{sop::kId, kept},
           {sop::kParentVersionId, is_valid_id(slot_parent) ? slot_parent : JsVal::null()},
           {sop::kVersionNote, JsVal::ascii("An earlier copy of this version, kept when "
                                            "the next version was made.")}});
  // Copy, stamp the new identity, read it back and publish, in that order. The read-back must be
  // strictly equal to the minted id, and && stops at the first step that fails.
  const bool kept_ok = is_ok(io.ask("kept-copy")) && is_ok(io.ask("kept-stamp", std::move(stamp))) &&
                       strict_eq(io.ask("kept-read"), kept) && is_ok(io.ask("kept-publish"));
  if (!kept_ok) {
    // Any failure before publishing leaves only a temporary copy, which is dropped before ending
    // stale-prearchive.
    io.ask("kept-drop-temp");
    return failed("stale-prearchive");
  }
  if (!is_ok(io.ask("tip-repoint", kept))) {
    // The kept copy is already published here, so it is removed again when the tip cannot be
    // repointed at it.
    io.ask("kept-remove");
    return failed("stale-prearchive");
  }
  // With the earlier copy now kept, the tip's own file is copied into the slot: copy, size check,
  // publish.
  const bool copied =
      is_ok(io.ask("copy-temp")) && is_true(io.ask("sizes")) && is_ok(io.ask("publish"));
  if (!copied) {
    io.ask("drop-temp");
    JsVal end = failed("unverified");
    // The tip was already repointed at the kept copy, so tipRestamped: true tells the caller that
    // change stands even though the archive failed.
    end.as_object().push_back({ascii_units("tipRestamped"), JsVal::boolean(true)});
    return end;
  }
  return obj({{"end", JsVal::ascii("archived-kept")}, {"kept", std::move(kept)}});
}

// Delete-tip's way out after a failed step: undo the relinks, the last one first.
JsVal undo_relinks(const std::vector<JsVal>& relinked, std::string_view why, Io& io) {
  double stuck = 0;
  // Undone in reverse order of relinking; each failed unrelink is counted, and the loop goes on
  // with the rest.
  for (auto child = relinked.rbegin(); child != relinked.rend(); ++child)
    if (!is_ok(io.ask("unrelink", *child))) ++stuck;
  JsVal end = failed(why);
  // "stuck" is added only when at least one unrelink failed, so a clean undo ends as a plain {end:
  // "failed", why}.
  if (stuck > 0) end.as_object().push_back({ascii_units("stuck"), JsVal::number(stuck)});
  return end;
}

}  // namespace

JsVal archive(const JsVal& tip, Io& io) {
  // These three checks make no request, so a tip without a usable id or lineage never reaches the
  // host.
  if (!truthy(tip)) return failed("no-manifest");
  if (!is_valid_id(get(tip, sop::kId))) return failed("no-id");
  if (!is_valid_id(get(tip, sop::kLineageId))) return failed("no-lineage");

  // Preparation checks run in this order, and each has its own failure reason; a slot that is a
  // link is refused.
  if (!is_ok(io.ask("root-real"))) return failed("root");
  if (!is_ok(io.ask("mkdir"))) return failed("mkdir");
  if (!is_ok(io.ask("reconfine"))) return failed("reconfine");
  if (is_true(io.ask("is-link"))) return failed("slot-link");

  // A slot that is already a file holds an earlier copy; it is accepted only when it records the
  // tip's own id.
  if (is_string_eq(io.ask("slot-stat"), "file")) {
    JsVal slot = io.ask("slot-read");
    if (!truthy(slot) || !strict_eq(get(slot, "id"), get(tip, sop::kId)))
      return failed("slot-taken");
    // Equal digests mean the slot already holds this exact copy, so the archive ends without
    // copying.
    if (is_string_eq(io.ask("digests"), "same")) return ended("archived");
    // Same id with different content: the earlier copy is kept under a new id before the slot is
    // overwritten.
    return archive_keeping(slot, io);
  }

  // Empty slot: a plain copy. Unlike the same steps in archive_keeping, a failed copy or publish
  // ends threw, not failed.
  if (!is_ok(io.ask("copy-temp"))) return threw("copy-temp");
  if (!is_true(io.ask("sizes"))) {
    io.ask("drop-temp");
    return failed("unverified");
  }
  return is_ok(io.ask("publish")) ? ended("archived") : threw("publish");
}

JsVal archive_machine(const JsVal& input, Io& io) {
  // Unlike advance and commit, no "tip-read" fallback is made here; a missing tip ends failed
  // "no-manifest" inside archive.
  return archive(get(input, "tip"), io);
}

JsVal advance(const JsVal& input, Io& io) {
  JsVal end;
  const JsVal tip = tip_of(input, io, end);
  if (!end.is_undefined()) return end;

  JsVal archived = archive(tip, io);
  // Both successful archive ends go on to minting; every other end is returned exactly as archive
  // produced it.
  if (!ends_as(archived, "archived") && !ends_as(archived, "archived-kept")) return archived;

  // The id is minted only after archiving, so a failed mint leaves the archived slot in place.
  JsVal id = io.ask("mint");
  if (!usable_mint(id)) return threw("mint");

  const JsVal& seq = get(tip, sop::kVersionSeq);
  // The new sequence is the tip's plus one, for example 3 becomes 4; a tip without a numeric
  // sequence counts as 1, giving 2.
  const double next_seq = seq.is_number() ? seq.as_number() + 1 : 2;

  const JsVal& kind = get(input, "versionKind");
  JsVal version;
  // The display version is bumped only for a non-blank String kind. Otherwise `version` stays
  // undefined, the stamp gets no version key, and the end carries undefined.
  if (const Units* k = kind.if_string(); k && !trim(*k).empty())
    version = JsVal::string(bumped(get(tip, sop::kVersion), kind));

  const JsVal& now = get(input, "now");
  JsVal stamp = obj({{sop::kId, id},
                     {sop::kParentVersionId, get(tip, sop::kId)},
                     {sop::kVersionSeq, JsVal::number(next_seq)}});
  if (!version.is_undefined()) set_key(stamp, sop::kVersion, version);
  // Both timestamps take the same input "now", and the kept-copy field is cleared on the new
  // version.
  set_key(stamp, sop::kCreatedAt, now);
  set_key(stamp, sop::kUpdatedAt, now);
  set_key(stamp, sop::kKeptCopy, JsVal::null());

  if (!is_ok(io.ask("stamp", std::move(stamp)))) return threw("stamp");
  return obj({{"end", JsVal::ascii("advanced")}, {"id", std::move(id)}, {"version", std::move(version)}});
}

JsVal commit(const JsVal& input, Io& io) {
  const JsVal& kind = get(input, "versionKind");
  // Kind and origin are checked before any request, so a bad value reaches no host operation.
  if (!is_string_eq(kind, "incremental") && !is_string_eq(kind, "replacement"))
    return failed("kind");
  const JsVal& origin = get(input, "origin");
  if (!is_string_eq(origin, "existing") && !is_string_eq(origin, "scratch"))
    return failed("origin");

  JsVal end;
  // The tip is resolved once here and passed to advance, so advance makes no second "tip-read".
  const JsVal tip = tip_of(input, io, end);
  if (!end.is_undefined()) return end;

  const JsVal& now = get(input, "now");
  JsVal advanced = advance(obj({{"tip", tip}, {"now", now}, {"versionKind", kind}}), io);
  if (!ends_as(advanced, "advanced")) return advanced;
  const JsVal& id = get(advanced, "id");

  // Bumps the same tip version with the same kind that advance received; the kind is always
  // non-blank here, so advance bumped it too.
  JsVal version = JsVal::string(bumped(get(tip, sop::kVersion), kind));
  JsVal change = chosen_change_text(get(input, "changeText"), origin, version);
  const JsVal& author = get(input, "author");
  JsVal fields =
      new_version_fields({tip, id, change, version, kind, now, author, get(input, "offsets")}, io);
  // The author is set and the body blanked, with a flag that is true only for the "scratch"
  // origin.
  set_author_and_blank_body(fields, author, is_string_eq(origin, "scratch"));

  if (!is_ok(io.ask("stamp-commit", std::move(fields)))) return threw("stamp-commit");
  return obj({{"end", JsVal::ascii("committed")},
              {"id", id},
              {"version", std::move(version)},
              {"change", std::move(change)}});
}

JsVal delete_tip(const JsVal& input, Io& io) {
  const JsVal& tip = get(input, "tip");
  // Nothing is asked of the host until the tip's id and its parent id are both valid; a tip with
  // no valid parent is the only version and cannot be deleted.
  if (!is_valid_id(get(tip, sop::kId))) return failed("no-id");
  const JsVal& parent_id = get(tip, sop::kParentVersionId);
  if (!is_valid_id(parent_id)) return failed("only-version");

  if (!is_ok(io.ask("prior-resolve", parent_id))) return failed("prior-unsafe");
  JsVal parent = io.ask("prior-read");
  // The "error" marker ends as prior-unavailable; a readable parent whose id is not strictly the
  // expected one ends as prior-unverified.
  if (is_string_eq(parent, "error")) return failed("prior-unavailable");
  if (!truthy(parent) || !strict_eq(get(parent, sop::kId), parent_id))
    return failed("prior-unverified");

  JsVal children = io.ask("children");
  if (is_string_eq(children, "error")) return failed("children");

  std::vector<JsVal> relinked;
  // Any answer that is not an Array and not "error" counts as having no children.
  if (const Array* list = children.if_array()) {
    for (const JsVal& child : *list) {
      // A child that is the parent itself is skipped and never relinked.
      if (strict_eq(child, parent_id)) continue;
      // The child that failed is not in `relinked` yet, so only the children relinked earlier are
      // undone.
      if (!is_ok(io.ask("relink", child))) return undo_relinks(relinked, "relink", io);
      relinked.push_back(child);
    }
  }

  // Binning runs only when "bin" is exactly true. Its cleanup runs after both success and a failed
  // copy or trash, but not when "bin-dir" fails.
  if (is_true(get(input, "bin"))) {
    if (!is_ok(io.ask("bin-dir"))) return undo_relinks(relinked, "bin", io);
    if (!is_ok(io.ask("bin-copy")) || !is_ok(io.ask("bin-trash"))) {
      JsVal end = undo_relinks(relinked, "bin", io);
      io.ask("bin-clean");
      return end;
    }
    io.ask("bin-clean");
  }

  // Each failure while promoting the parent drops the temporary copy and then undoes the relinks;
  // a size mismatch is reported as "unverified".
  if (!is_ok(io.ask("promote-copy"))) {
    io.ask("drop-temp");
    return undo_relinks(relinked, "promote", io);
  }
  if (!is_true(io.ask("sizes"))) {
    io.ask("drop-temp");
    return undo_relinks(relinked, "unverified", io);
  }
  if (!is_ok(io.ask("promote-publish"))) {
    io.ask("drop-temp");
    return undo_relinks(relinked, "promote", io);
  }

  // The answer to unlinking the old tip is not checked, so the machine ends "deleted" whatever it
  // is.
  io.ask("unlink-prior");
  const JsVal& version = get(parent, sop::kVersion);
  return obj({{"end", JsVal::ascii("deleted")},
              {"deleted", get(tip, sop::kId)},
              {"newTip", parent_id},
              {"version", truthy(version) ? version : JsVal::ascii("")}});
}

}  // namespace morvid

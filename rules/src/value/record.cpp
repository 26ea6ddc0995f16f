/*
 * Builds and checks library records. make_record validates the caller's fields, copies the
 * identity fields that kTypes lists for the type out of `subject`, adds normalised edges for types
 * that carry them, hashes the body with hash_record and names the file from lc and the hash.
 * parse_record reads stored text with parse_json, applies the matching checks, rebuilds the same
 * body shape from the stored fields and recomputes its hash. It compares that hash with the hash
 * part of the file name, then returns the stored object with the hash appended. Both paths draw on
 * kTypes, normalize_edges and the same body key order.
 */
#include "value/record.hpp"
#include "morvid/rules/codes.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "value/hash.hpp"
#include "value/js.hpp"
#include "morvid/rules/json.hpp"

namespace morvid {

namespace {

// `fields` always has five slots; `count` says how many are used, and fields_of returns only
// those. `edges` marks types whose subject may carry an edges list.
struct RecordType {
  std::string_view name;
  std::array<std::string_view, 5> fields;
  std::size_t count;
  bool edges;
};

// Identity fields in hash order.
constexpr std::array<RecordType, 8> kTypes = {{
    {"version", {"lineage_id", "version_id", "parent_version_id", "seq", "content_sha256"}, 5, false},
    {"placement", {"lineage_id", "folder", "stem"}, 3, false},
    {"merge", {"keeper_lineage", "consumed_lineage"}, 2, true},
    {"unmerge", {"merge_record"}, 1, true},
    {"split", {"source_lineage", "version_id", "new_lineage_id"}, 3, true},
    {"tombstone", {"target_kind", "target_id"}, 2, false},
    {"device.hello", {"device_id", "app_version"}, 2, false},
    {"folder.create", {"folder"}, 1, false},
}};

// Returns null for a type that is not a String or not in kTypes. Names must match exactly.
const RecordType* type_of(const JsVal& v) {
  const Units* s = v.if_string();
  if (!s) return nullptr;
  for (const RecordType& t : kTypes)
    if (equals_ascii(*s, t.name)) return &t;
  return nullptr;
}

std::span<const std::string_view> fields_of(const RecordType& t) {
  return std::span(t.fields.data(), t.count);
}

// A clock is a finite, non-negative whole number: 0 and 42 pass, but 1.5 and -1 do not.
bool is_clock(const JsVal& v) {
  const double* d = v.if_number();
  return d && std::isfinite(*d) && *d >= 0 && std::trunc(*d) == *d;
}

// `at` is kept only when it is a String; anything else becomes Null in the body.
JsVal at_of(const JsVal& v) { return v.is_string() ? v : JsVal::null(); }

JsVal fail(std::string_view reason) {
  return obj({{"ok", JsVal::boolean(false)}, {"reason", JsVal::ascii(reason)}});
}

// Null, Undefined, false and numbers that truthy() rejects. A String, even an empty one, is
// handled as a name by parse_record instead.
bool is_falsy_name(const JsVal& v) {
  return v.is_nullish() || (v.is_bool() && !v.as_bool()) ||
         (v.is_number() && !truthy(v));
}

// The name's hash part: a leading "<digits>-" and a trailing ".json" removed.
UnitsView name_hash_part(UnitsView name) {
  // '000000000042-abc.json' gives 'abc'. The dash counts only after at least one digit, so a name
  // without that prefix keeps its start, and 'x.json' gives 'x'.
  std::size_t i = 0;
  while (i < name.size() && name[i] >= u'0' && name[i] <= u'9') ++i;
  if (i > 0 && i < name.size() && name[i] == u'-') name.remove_prefix(i + 1);
  constexpr UnitsView kExt = u".json";
  if (name.size() >= kExt.size() && name.substr(name.size() - kExt.size()) == kExt)
    name.remove_suffix(kExt.size());
  return name;
}

}  // namespace

// Each element must be an Object with a non-empty String version_id, a parent that is nullish or a
// non-empty String, and a whole-number seq of at least 1. The first bad element fails the whole
// list, and other keys are dropped.
std::optional<JsVal> normalize_edges(const JsVal& v) {
  const Array* a = v.if_array();
  if (!a || a->size() > kMaxEdges) return std::nullopt;
  Array out;
  out.reserve(a->size());
  for (const JsVal& e : *a) {
    if (!e.is_object()) return std::nullopt;
    const JsVal& id = get(e, "version_id");
    const JsVal& parent = get(e, "parent_version_id");
    const JsVal& seq = get(e, "seq");
    if (!is_nonempty_string(id)) return std::nullopt;
    if (!parent.is_nullish() && !is_nonempty_string(parent)) return std::nullopt;
    const double* n = seq.if_number();
    if (!n || !std::isfinite(*n) || std::trunc(*n) != *n || *n < 1) return std::nullopt;
    out.push_back(obj({{"version_id", id},
                       {"parent_version_id", parent.is_undefined() ? JsVal::null() : parent},
                       {"seq", seq}}));
  }
  return JsVal::array(std::move(out));
}

// Pads on the left with zeros to 12 characters; a longer number is kept whole. lc 42 gives
// '000000000042-' followed by the hash and '.json'.
std::string record_file_name(double lc, const std::string& hash) {
  std::string digits = num_to_string(lc);
  if (digits.size() < 12) digits.insert(0, 12 - digits.size(), '0');
  return digits + "-" + hash + ".json";
}

// Any missing or invalid piece gives nullopt, with no reason. Each listed identity field must be
// present in `subject`, but its value is not checked, and it is copied in kTypes order whatever
// the caller's order.
std::optional<JsVal> make_record(const JsVal& fields) {
  if (!fields.is_object()) return std::nullopt;
  const RecordType* type = type_of(get(fields, "type"));
  if (!type) return std::nullopt;
  const JsVal& device = get(fields, "device_id");
  if (!is_nonempty_string(device)) return std::nullopt;
  const JsVal& lc = get(fields, "lc");
  if (!is_clock(lc)) return std::nullopt;
  const JsVal& subject = get(fields, "subject");
  Object identity;
  for (std::string_view f : fields_of(*type)) {
    const JsVal& v = get(subject, f);
    if (v.is_undefined()) return std::nullopt;
    identity.push_back(Entry{ascii_units(f), v});
  }
  // Edges are optional even for edge types; when present they are stored normalised.
  if (type->edges) {
    const JsVal& edges = get(subject, "edges");
    if (!edges.is_undefined()) {
      std::optional<JsVal> norm = normalize_edges(edges);
      if (!norm) return std::nullopt;
      identity.push_back(Entry{u"edges", std::move(*norm)});
    }
  }
  // v is 1 here, the only version parse_record accepts.
  JsVal body = obj({{"v", JsVal::number(1)},
                    {"type", get(fields, "type")},
                    {"device_id", device},
                    {"lc", lc},
                    {"at", at_of(get(fields, "at"))},
                    {"subject", JsVal::object(std::move(identity))}});
  std::string hash = hash_record(body);
  std::string name = record_file_name(lc.as_number(), hash);
  return obj({{"hash", JsVal::ascii(hash)},
              {"name", JsVal::ascii(name)},
              {"body", std::move(body)}});
}

Result<JsVal> parse_record(const JsVal& name, UnitsView text) {
  const Units* checked_name = name.if_string();
  // The name's type is checked before parsing, so a bad name is refused even when the text is
  // unreadable.
  if (!checked_name && !is_falsy_name(name)) return Refusal::skip(code::record_name_type);

  Result<JsVal> parsed = parse_json(text);
  if (!parsed.ok()) {
    // Size and depth refusals pass through as skips; a syntax error becomes the 'unparseable'
    // reason.
    if (parsed.refusal().is_skip()) return parsed.take_refusal();
    return fail("unparseable");
  }
  JsVal stored = std::move(parsed).value();
  if (stored.is_array()) return fail("unsupported-version");
  if (!stored.is_object()) return fail("not-an-object");
  // A stored body must not already hold a hash, because the computed one is appended at the end.
  for (const Entry& e : stored.as_object())
    if (equals_ascii(e.key, "hash")) return fail("body-carries-hash");
  const JsVal& v = get(stored, "v");
  if (!v.is_number() || v.as_number() != 1) return fail("unsupported-version");
  const RecordType* type = type_of(get(stored, "type"));
  if (!type) return fail("unknown-type");
  if (!is_nonempty_string(get(stored, "device_id"))) return fail("no-device");
  const JsVal& lc = get(stored, "lc");
  if (!is_clock(lc)) return fail("bad-lc");
  const JsVal& subject = get(stored, "subject");
  if (!subject.is_object() && !subject.is_array()) return fail("no-subject");
  Object identity;
  for (std::string_view f : fields_of(*type)) {
    const JsVal& fv = get(subject, f);
    if (fv.is_undefined()) return fail("missing-subject-field:" + std::string(f));
    identity.push_back(Entry{ascii_units(f), fv});
  }
  if (type->edges) {
    const JsVal& edges = get(subject, "edges");
    if (!edges.is_undefined()) {
      std::optional<JsVal> norm = normalize_edges(edges);
      // Unlike make_record, stored edges must already equal their normalised form, compared as
      // canonical JSON, and are kept as stored. An edge with extra keys makes the texts differ.
      if (!norm || canonical_json(*norm) != canonical_json(edges)) return fail("bad-edges");
      identity.push_back(Entry{u"edges", edges});
    }
  }
  // The body is rebuilt from the stored fields in make_record's key order. Subject fields outside
  // the identity list and extra top-level keys do not reach the hash.
  JsVal body = obj({{"v", v},
                    {"type", get(stored, "type")},
                    {"device_id", get(stored, "device_id")},
                    {"lc", lc},
                    {"at", at_of(get(stored, "at"))},
                    {"subject", JsVal::object(std::move(identity))}});
  std::string hash = hash_record(body);
  // A falsy non-String name skips the comparison, and so does a name whose hash part is empty,
  // such as an empty String.
  if (checked_name) {
    UnitsView part = name_hash_part(*checked_name);
    if (!part.empty() && !equals_ascii(part, hash)) return fail("hash-mismatch");
  }
  // The record returned is the stored object as read, extra keys included, with the computed hash
  // added last.
  stored.as_object().push_back(Entry{u"hash", JsVal::ascii(hash)});
  return obj({{"ok", JsVal::boolean(true)}, {"record", std::move(stored)}});
}

}  // namespace morvid

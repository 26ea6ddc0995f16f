// Reading and writing process files, and their rules.
#include "documents/process.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>

#include "documents/ident.hpp"
#include "value/js.hpp"
#include "morvid/rules/json.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

namespace {

using Keys = std::span<const std::string_view>;

constexpr std::string_view kSchemaPrefix = "morvid.process/";

constexpr std::array<std::string_view, 10> kDocKeys = {
    "schema", "id",         "title",      "intro",  "department",
    "steps",  "created_at", "updated_at", "author", "history"};
constexpr std::array<std::string_view, 2> kIntroKeys = {"heading", "body"};
constexpr std::array<std::string_view, 5> kSopKeys = {"type", "ref_lineage_id", "title_snapshot",
                                                      "version_snapshot", "added_at"};
constexpr std::array<std::string_view, 4> kTextKeys = {"type", "text_title", "text_body",
                                                       "added_at"};
constexpr std::array<std::string_view, 4> kEntryKeys = {"at", "author", "kind", "changes"};
// Written into views by this reader; never read back from a stored step.
constexpr std::array<std::string_view, 7> kMarkerKeys = {
    "_unsupported",  "_unsupportedIndex", "_newerFormat",  "_readOnly",
    "_tooManySteps", "_stepCount",        "_unsupportedAt"};

bool key_in(UnitsView key, Keys keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](std::string_view k) { return equals_ascii(key, k); });
}

bool is_marker(UnitsView key) {
  return key_in(key, kMarkerKeys);
}

const Entry* find_entry(const Object& o, UnitsView key) {
  auto it = std::find_if(o.begin(), o.end(), [&](const Entry& e) { return e.key == key; });
  return it == o.end() ? nullptr : &*it;
}

bool has_key(const Object& o, std::string_view key) {
  return std::any_of(o.begin(), o.end(), [&](const Entry& e) { return equals_ascii(e.key, key); });
}

JsVal text_or_empty(const JsVal& v) {
  return v.is_string() ? v : JsVal::string(Units());
}

bool is_empty_text(const JsVal& v) {
  return v.is_string() && v.as_string().empty();
}

// Whether a stored known field would be rewritten by normalising it.
bool differs(const JsVal& stored, const JsVal& normalised) {
  if (stored.is_array() || stored.is_object()) return true;
  return !(stored == normalised);
}

// The written form of a normalised object: its fields without marker keys, then the extras
// whose keys the fields do not hold, in the host's key order.
JsVal json_of(const JsVal& fields, Object extras) {
  Object out;
  const Object& f = fields.as_object();
  out.reserve(f.size() + extras.size());
  for (const Entry& e : f)
    if (!is_marker(e.key)) out.push_back(e);
  const std::size_t field_count = out.size();
  for (Entry& e : extras) {
    const bool taken =
        std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(field_count),
                    [&](const Entry& x) { return x.key == e.key; });
    if (!taken) out.push_back(std::move(e));
  }
  v8_order(out);
  return JsVal::object(std::move(out));
}

// A view and the value to write for one step or history entry.
struct Item {
  JsVal view;
  JsVal written;
};

// State of one read: whether the schema is newer, the first read-only reason, and the count of
// unsupported steps.
class Reader {
 public:
  explicit Reader(bool newer) : newer_(newer) {}

  bool newer() const { return newer_; }
  void read_only(std::string_view reason) {
    if (reason_.empty()) reason_ = reason;
  }
  std::string_view reason() const { return reason_; }

  // The keys of `o` outside `known`, among its first 1,000 keys (marker keys are not counted
  // when `without_markers`); more keys make the document read-only. The reader builds objects
  // in the host's key order, so the extras already are in it.
  Object extras_of(const Object& o, Keys known, bool without_markers) {
    Object extras;
    std::size_t seen = 0;
    for (const Entry& e : o) {
      if (without_markers && is_marker(e.key)) continue;
      if (++seen > kProcessMaxFields) {
        read_only("too-many-fields");
        break;
      }
      if (!key_in(e.key, known)) extras.push_back(e);
    }
    return extras;
  }

  // The placeholder of a step this reader cannot show; the stored value is written unchanged.
  Item unsupported_step(const JsVal& stored) {
    const JsVal& type = get(stored, "type");
    Object view;
    view.push_back({u"type", text_or_empty(type)});
    view.push_back({u"_unsupported", JsVal::boolean(true)});
    view.push_back({u"_unsupportedIndex", JsVal::number(static_cast<double>(unsupported_++))});
    const JsVal& title = get(stored, "title");
    if (title.is_string()) view.push_back({u"title", title});
    return Item{JsVal::object(std::move(view)), stored};
  }

  // A step's view and written form; none when a current-schema document drops it.
  std::optional<Item> step(const JsVal& stored) {
    const Object* o = stored.if_object();
    if (!o) return unsupported_step(stored);
    const JsVal& type = get(stored, "type");
    const bool text = is_string_eq(type, "text");
    if (has_key(*o, "type") && !text && !is_string_eq(type, "sop")) return unsupported_step(stored);

    Object extras = extras_of(*o, text ? Keys(kTextKeys) : Keys(kSopKeys), true);
    bool unsupported = false;
    JsVal fields;
    if (text) {
      fields = obj({{"type", JsVal::ascii("text")},
                    {"text_title", text_or_empty(get(stored, "text_title"))},
                    {"text_body", text_or_empty(get(stored, "text_body"))},
                    {"added_at", text_or_empty(get(stored, "added_at"))}});
      if (is_empty_text(get(fields, "text_title")) && is_empty_text(get(fields, "text_body")) &&
          extras.empty()) {
        if (!newer_) return std::nullopt;
        unsupported = true;
      }
    } else {
      const JsVal& ref = get(stored, "ref_lineage_id");
      const bool ref_ok = is_valid_id(ref);
      fields = obj({{"type", JsVal::ascii("sop")},
                    {"ref_lineage_id", ref_ok ? ref : JsVal::null()},
                    {"title_snapshot", text_or_empty(get(stored, "title_snapshot"))},
                    {"version_snapshot", text_or_empty(get(stored, "version_snapshot"))},
                    {"added_at", text_or_empty(get(stored, "added_at"))}});
      unsupported = newer_ && !ref_ok;
    }
    // A newer document is never rewritten where normalising would change a stored field.
    if (newer_ && !unsupported) {
      for (const Entry& f : fields.as_object()) {
        if (equals_ascii(f.key, "type")) continue;
        const Entry* s = find_entry(*o, f.key);
        if (s && differs(s->value, f.value)) {
          unsupported = true;
          break;
        }
      }
    }
    if (unsupported) return unsupported_step(stored);
    JsVal written = json_of(fields, std::move(extras));
    return Item{std::move(fields), std::move(written)};
  }

  // A history entry's view and written form; none when a current-schema document drops it.
  std::optional<Item> entry(const JsVal& stored) {
    const Object* o = stored.if_object();
    if (!o) {
      if (!newer_) return std::nullopt;
      JsVal placeholder = obj({{"at", JsVal::string(Units())},
                               {"author", JsVal::string(Units())},
                               {"kind", JsVal::ascii("edited")},
                               {"changes", JsVal::array()}});
      return Item{std::move(placeholder), stored};
    }
    Object extras = extras_of(*o, kEntryKeys, false);
    const JsVal& stored_changes = get(stored, "changes");
    Array changes;
    // Changes this reader would drop: a non-String element, or a value that is not an Array.
    bool lossy_changes = has_key(*o, "changes") && !stored_changes.is_array();
    if (const Array* list = stored_changes.if_array()) {
      for (const JsVal& c : *list) {
        if (c.is_string())
          changes.push_back(c);
        else
          lossy_changes = true;
      }
    }
    JsVal fields =
        obj({{"at", text_or_empty(get(stored, "at"))},
             {"author", text_or_empty(get(stored, "author"))},
             {"kind",
              JsVal::ascii(is_string_eq(get(stored, "kind"), "created") ? "created" : "edited")},
             {"changes", JsVal::array(std::move(changes))}});
    if (newer_) {
      bool keep = lossy_changes;
      for (std::string_view key : {"at", "author", "kind"})
        keep = keep || (has_key(*o, key) && differs(get(stored, key), get(fields, key)));
      if (keep) return Item{std::move(fields), stored};
    }
    JsVal written = json_of(fields, std::move(extras));
    return Item{std::move(fields), std::move(written)};
  }

 private:
  bool newer_;
  std::string_view reason_;
  std::size_t unsupported_ = 0;
};

JsVal threw() {
  return obj({{"threw", JsVal::boolean(true)}});
}

// Views and written forms of one list of the document.
struct Lists {
  Array views, written;
};

// At most `limit` elements of an Array through `read`; a longer list makes the document
// read-only for `reason`.
template <class Read>
Lists read_capped(const JsVal& list, std::size_t limit, std::string_view reason, Reader& r,
                  Read read) {
  Lists out;
  const Array* items = list.if_array();
  if (!items) return out;
  if (items->size() > limit) r.read_only(reason);
  const std::size_t count = std::min(items->size(), limit);
  out.views.reserve(count);
  out.written.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::optional<Item> item = read((*items)[i])) {
      out.views.push_back(std::move(item->view));
      out.written.push_back(std::move(item->written));
    }
  }
  return out;
}

// The intro's view and written form: both null unless it is an Object holding something.
Item read_intro(const JsVal& stored, Reader& r) {
  Item out{JsVal::null(), JsVal::null()};
  const Object* intro = stored.if_object();
  if (!intro) return out;
  Object extras = r.extras_of(*intro, kIntroKeys, false);
  JsVal heading = text_or_empty(get(stored, "heading"));
  JsVal body = text_or_empty(get(stored, "body"));
  if (is_empty_text(heading) && is_empty_text(body) && extras.empty()) return out;
  out.view = obj({{"heading", std::move(heading)}, {"body", std::move(body)}});
  out.written = json_of(out.view, std::move(extras));
  return out;
}

// The document's known fields, in order, with the given intro, steps and history.
Object document_of(const JsVal& doc, JsVal intro, Array steps, Array history) {
  return Object{
      {u"schema", get(doc, "schema")},
      {u"id", get(doc, "id")},
      {u"title", text_or_empty(get(doc, "title"))},
      {u"intro", std::move(intro)},
      {u"department", text_or_empty(get(doc, "department"))},
      {u"steps", JsVal::array(std::move(steps))},
      {u"created_at", text_or_empty(get(doc, "created_at"))},
      {u"updated_at", text_or_empty(get(doc, "updated_at"))},
      {u"author", text_or_empty(get(doc, "author"))},
      {u"history", JsVal::array(std::move(history))},
  };
}

// The view: the document's fields, then the markers of a newer or read-only document, in the
// host's key order.
JsVal marked_view(Object view, const Reader& r, const JsVal& stored_steps) {
  if (r.newer()) view.push_back({u"_newerFormat", JsVal::boolean(true)});
  const std::string_view reason = r.reason();
  if (!reason.empty()) {
    view.push_back({u"_readOnly", JsVal::ascii(reason)});
    if (reason == "too-many-steps") {
      const double count = static_cast<double>(stored_steps.as_array().size());
      view.push_back({u"_tooManySteps", JsVal::boolean(true)});
      view.push_back({u"_stepCount", JsVal::number(count)});
    }
  }
  v8_order(view);
  return JsVal::object(std::move(view));
}

// The text to store: the written fields and the document's extras as pretty JSON and a line
// feed.
JsVal stored_text(Object known, Object extras) {
  std::string out = stringify_pretty(json_of(JsVal::object(std::move(known)), std::move(extras)));
  out.push_back('\n');
  return JsVal::utf8(out);
}

}  // namespace

bool is_process_file(const JsVal& v) {
  const Units* s = v.if_string();
  constexpr std::string_view kExt = ".mdproc";
  return s && s->size() >= kExt.size() && starts_with_at(*s, s->size() - kExt.size(), kExt);
}

double schema_version(const JsVal& v) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Units* s = v.if_string();
  if (!s || !starts_with_at(*s, 0, kSchemaPrefix)) return kNaN;
  const UnitsView digits = UnitsView(*s).substr(kSchemaPrefix.size());
  if (digits.empty() || digits.size() > 6) return kNaN;
  if (!std::all_of(digits.begin(), digits.end(), [](char16_t u) { return u >= u'0' && u <= u'9'; }))
    return kNaN;
  return parse_int_digits(digits);
}

Result<JsVal> parse_process(UnitsView text) {
  Result<JsVal> parsed = parse_json(text);
  if (!parsed.ok()) {
    if (parsed.refusal().is_skip()) return parsed.take_refusal();  // a reader limit
    return threw();
  }
  const JsVal& doc = parsed.value();
  const Object* fields = doc.if_object();
  const JsVal& schema = get(doc, "schema");
  if (!fields || !schema.is_string() || !starts_with_at(schema.as_string(), 0, kSchemaPrefix) ||
      !is_valid_id(get(doc, "id")))
    return threw();

  // The reads run in this order: the first read-only reason found is the one kept.
  Reader r(schema_version(schema) > kProcessSchema);
  const JsVal& stored_steps = get(doc, "steps");
  Lists steps = read_capped(stored_steps, kProcessMaxSteps, "too-many-steps", r,
                            [&](const JsVal& s) { return r.step(s); });
  Lists history = read_capped(get(doc, "history"), kProcessMaxHistory, "too-many-history-entries",
                              r, [&](const JsVal& e) { return r.entry(e); });
  Object doc_extras = r.extras_of(*fields, kDocKeys, false);
  Item intro = read_intro(get(doc, "intro"), r);

  JsVal view = marked_view(
      document_of(doc, std::move(intro.view), std::move(steps.views), std::move(history.views)), r,
      stored_steps);
  JsVal written =
      !r.reason().empty()
          ? obj({{"code", JsVal::ascii("PROCESS_READ_ONLY")}})
          : stored_text(document_of(doc, std::move(intro.written), std::move(steps.written),
                                    std::move(history.written)),
                        std::move(doc_extras));
  return obj({{"threw", JsVal::boolean(false)},
              {"value", std::move(view)},
              {"written", std::move(written)}});
}

}  // namespace morvid

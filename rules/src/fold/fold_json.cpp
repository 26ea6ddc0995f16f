// The fold's view as exact JSON text, written straight from the tables: the text the host's
// JSON.parse turns into the view, with no view value built, copied or freed on the way.
#include <cmath>

#include "fold/fold.hpp"
#include "fold/fold_tables.hpp"
#include "morvid/rules/json.hpp"
#include "value/js.hpp"
#include "value/json_exact.hpp"

namespace morvid {

namespace {

using fold::kNone;

// Writes the view with its keys in a fixed order. Every step returns false at the first part that
// cannot be written exactly, and whatever was already appended stays in out_.
class JsonWriter {
 public:
  // kind_ holds one cache byte per symbol, sized to the interner when the writer is made.
  JsonWriter(const fold::Tables& t, Units& out) : t_(t), out_(out), kind_(t.texts.size(), kUnknown) {}

  bool view() {
    std::size_t entries = 0;
    for (const fold::Lineage& line : t_.lineages) entries += line.entries.size();
    // A capacity guess of about 400 units per version and 200 per lineage. Output is correct
    // whatever it reserves.
    out_.reserve(out_.size() + entries * 400 + t_.lineages.size() * 200);
    lit(u"{\"lineages\":[");
    for (std::size_t i = 0; i < t_.lineages.size(); ++i) {
      if (i) lit(u",");
      if (!lineage(t_.lineages[i])) return false;
    }
    lit(u"],\"devices\":[");
    for (std::size_t i = 0; i < t_.devices.size(); ++i) {
      const fold::Device& d = t_.devices[i];
      // Each device is written as a pair: [id, {"app_version", "lc"}].
      lit(i ? u",[" : u"[");
      if (!text(d.id)) return false;
      lit(u",{\"app_version\":");
      if (!text(d.app_version)) return false;
      lit(u",\"lc\":");
      if (!number(d.lc)) return false;
      lit(u"}]");
    }
    lit(u"],\"folders\":[");
    for (std::size_t i = 0; i < t_.folders.size(); ++i) {
      if (i) lit(u",");
      if (!text(t_.folders[i])) return false;
    }
    lit(u"],\"maxLc\":");
    if (!number(t_.max_lc)) return false;
    lit(u",\"dropped\":[");
    for (std::size_t i = 0; i < t_.dropped.size(); ++i) {
      const fold::Dropped& d = t_.dropped[i];
      lit(i ? u",{\"hash\":" : u"{\"hash\":");
      if (!text_or_null(d.hash)) return false;
      lit(u",\"reason\":");
      // The reason text is built for each dropped record and written with whatever escapes it
      // needs.
      if (!write_exact_text(fold::reason_text(t_, d), out_)) return false;
      lit(u"}");
    }
    lit(u"]}");
    return true;
  }

 private:
  void lit(std::u16string_view s) { out_.append(s); }
  // Most texts need no escapes; which interned ones do is found once per text.
  bool text(std::uint32_t sym) {
    // The first call for a symbol decides plain or escaped, and every later call for it reuses
    // that.
    std::uint8_t& k = kind_[sym];
    if (k == kUnknown) k = plain(t_.text(sym)) ? kPlain : kEscaped;
    if (k == kEscaped) return write_exact_text(t_.text(sym), out_);
    as_is(t_.text(sym));
    return true;
  }
  bool quoted(UnitsView s) {
    if (!plain(s)) return write_exact_text(s, out_);
    as_is(s);
    return true;
  }
  void as_is(UnitsView s) {
    out_.push_back(u'"');
    out_.append(s);
    out_.push_back(u'"');
  }
  // No unit that JSON escapes and no surrogate; written without branches so that it vectorises.
  static bool plain(UnitsView s) {
    unsigned bad = 0;
    for (char16_t u : s)
      bad |= static_cast<unsigned>(u < 0x20) | static_cast<unsigned>(u == u'"') |
             static_cast<unsigned>(u == u'\\') | static_cast<unsigned>((u & 0xF800) == 0xD800);
    return bad == 0;
  }
  bool text_or_null(std::uint32_t sym) {
    if (sym != kNone) return text(sym);
    lit(u"null");
    return true;
  }
  // As write_exact_json writes a Number; whole numbers, the usual case, without the general
  // formatter.
  bool number(double d) {
    // Infinities, NaN and negative zero are refused, which fails the whole view.
    if (!std::isfinite(d) || (d == 0 && std::signbit(d))) return false;
    // Whole numbers below 2^53 are written digit by digit from the end of the buffer. For example,
    // 1200 gives "1200". Sixteen digits fit easily in 20 chars.
    if (d >= 0 && d < 9007199254740992.0 && std::trunc(d) == d) {
      char buf[20];
      char* p = buf + sizeof buf;
      auto n = static_cast<std::uint64_t>(d);
      do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n);
      append_ascii(out_, std::string_view(p, static_cast<std::size_t>(buf + sizeof buf - p)));
      return true;
    }
    // Negative, fractional and larger numbers go through num_to_string.
    append_ascii(out_, num_to_string(d));
    return true;
  }
  bool ids(const std::vector<std::uint32_t>& list) {
    lit(u"[");
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) lit(u",");
      // The list holds version-table positions, and each is written as its node's id.
      if (!text(t_.nodes[list[i]].id)) return false;
    }
    lit(u"]");
    return true;
  }

  bool version(const fold::Node& n) {
    lit(u"{\"id\":");
    if (!text(n.id)) return false;
    lit(u",\"parent\":");
    if (!text_or_null(n.parent)) return false;
    lit(u",\"seq\":");
    if (!number(n.seq)) return false;
    lit(u",\"content\":");
    if (!n.content) lit(u"null");
    else if (!quoted(*n.content)) return false;
    lit(u",\"lc\":");
    if (!number(n.lc)) return false;
    lit(u",\"hash\":");
    if (!text(n.hash)) return false;
    lit(u",\"device\":");
    // A missing device fails the view. A String device is quoted directly, and any other value is
    // written as exact JSON.
    if (!n.device) return false;
    if (const Units* d = n.device->if_string()) {
      if (!quoted(*d)) return false;
    } else if (!write_exact_json(*n.device, out_)) {
      return false;
    }
    lit(u",\"effectiveParent\":");
    if (!text_or_null(n.effective)) return false;
    lit(u"}");
    return true;
  }

  bool lineage(const fold::Lineage& line) {
    lit(u"{\"lineage_id\":");
    if (!text(line.id)) return false;
    lit(u",\"versions\":[");
    for (std::size_t i = 0; i < line.entries.size(); ++i) {
      if (i) lit(u",");
      if (!version(t_.nodes[line.entries[i]])) return false;
    }
    lit(u"],\"current\":");
    // The current version's table position is written as that node's id, or as null.
    if (!text_or_null(line.current == kNone ? kNone : t_.nodes[line.current].id)) return false;
    lit(u",\"leaves\":");
    if (!ids(line.leaves)) return false;
    lit(u",\"pending\":");
    if (!ids(line.pending)) return false;
    lit(u",\"placement\":");
    // placement is an object only for a placed lineage, and null otherwise.
    if (line.placed) {
      lit(u"{\"folder\":");
      if (!text(line.folder)) return false;
      lit(u",\"stem\":");
      if (!text(line.stem)) return false;
      lit(u"}");
    } else {
      lit(u"null");
    }
    lit(u",\"mergedInto\":");
    if (!text_or_null(line.merged_into)) return false;
    lit(u",\"absorbed\":[");
    for (std::size_t i = 0; i < line.absorbed.size(); ++i) {
      if (i) lit(u",");
      if (!text(line.absorbed[i])) return false;
    }
    lit(line.tombstoned ? u"],\"tombstoned\":true" : u"],\"tombstoned\":false");
    lit(line.branched ? u",\"branched\":true}" : u",\"branched\":false}");
    return true;
  }

  enum : std::uint8_t { kUnknown, kPlain, kEscaped };

  const fold::Tables& t_;
  Units& out_;
  std::vector<std::uint8_t> kind_;  // by symbol
};

}  // namespace

// Folds into fresh tables and writes from them; the tables end with the call. The texts are views
// into `records`, which is alive throughout. Returns false when any part could not be written.
bool fold_json(const JsVal& records, Units& out) {
  fold::Tables t;
  fold::fold_tables(records, t);
  return JsonWriter(t, out).view();
}

}  // namespace morvid

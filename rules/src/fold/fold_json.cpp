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

class JsonWriter {
 public:
  JsonWriter(const fold::Tables& t, Units& out) : t_(t), out_(out) {}

  bool view() {
    std::size_t entries = 0;
    for (const fold::Lineage& line : t_.lineages) entries += line.entries.size();
    out_.reserve(out_.size() + entries * 400 + t_.lineages.size() * 200);
    lit("{\"lineages\":[");
    for (std::size_t i = 0; i < t_.lineages.size(); ++i) {
      if (i) lit(",");
      if (!lineage(t_.lineages[i])) return false;
    }
    lit("],\"devices\":[");
    for (std::size_t i = 0; i < t_.devices.size(); ++i) {
      const fold::Device& d = t_.devices[i];
      lit(i ? ",[" : "[");
      if (!text(d.id)) return false;
      lit(",{\"app_version\":");
      if (!text(d.app_version)) return false;
      lit(",\"lc\":");
      if (!number(d.lc)) return false;
      lit("}]");
    }
    lit("],\"folders\":[");
    for (std::size_t i = 0; i < t_.folders.size(); ++i) {
      if (i) lit(",");
      if (!text(t_.folders[i])) return false;
    }
    lit("],\"maxLc\":");
    if (!number(t_.max_lc)) return false;
    lit(",\"dropped\":[");
    for (std::size_t i = 0; i < t_.dropped.size(); ++i) {
      const fold::Dropped& d = t_.dropped[i];
      lit(i ? ",{\"hash\":" : "{\"hash\":");
      if (!text_or_null(d.hash)) return false;
      lit(",\"reason\":");
      if (!write_exact_text(fold::reason_text(t_, d), out_)) return false;
      lit("}");
    }
    lit("]}");
    return true;
  }

 private:
  void lit(std::string_view ascii) { append_ascii(out_, ascii); }
  bool text(std::uint32_t sym) { return write_exact_text(t_.text(sym), out_); }
  bool text_or_null(std::uint32_t sym) {
    if (sym != kNone) return text(sym);
    lit("null");
    return true;
  }
  // As write_exact_json writes a Number; whole numbers, the usual case, without the general
  // formatter.
  bool number(double d) {
    if (!std::isfinite(d) || (d == 0 && std::signbit(d))) return false;
    if (d >= 0 && d < 9007199254740992.0 && std::trunc(d) == d) {
      char buf[20];
      char* p = buf + sizeof buf;
      auto n = static_cast<std::uint64_t>(d);
      do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n);
      lit(std::string_view(p, static_cast<std::size_t>(buf + sizeof buf - p)));
      return true;
    }
    lit(num_to_string(d));
    return true;
  }
  bool ids(const std::vector<std::uint32_t>& list) {
    lit("[");
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) lit(",");
      if (!text(t_.nodes[list[i]].id)) return false;
    }
    lit("]");
    return true;
  }

  bool version(const fold::Node& n) {
    lit("{\"id\":");
    if (!text(n.id)) return false;
    lit(",\"parent\":");
    if (!text_or_null(n.parent)) return false;
    lit(",\"seq\":");
    if (!number(n.seq)) return false;
    lit(",\"content\":");
    if (!text_or_null(n.content)) return false;
    lit(",\"lc\":");
    if (!number(n.lc)) return false;
    lit(",\"hash\":");
    if (!text(n.hash)) return false;
    lit(",\"device\":");
    if (!n.device || !write_exact_json(*n.device, out_)) return false;
    lit(",\"effectiveParent\":");
    if (!text_or_null(n.effective)) return false;
    lit("}");
    return true;
  }

  bool lineage(const fold::Lineage& line) {
    lit("{\"lineage_id\":");
    if (!text(line.id)) return false;
    lit(",\"versions\":[");
    for (std::size_t i = 0; i < line.entries.size(); ++i) {
      if (i) lit(",");
      if (!version(t_.nodes[line.entries[i]])) return false;
    }
    lit("],\"current\":");
    if (!text_or_null(line.current == kNone ? kNone : t_.nodes[line.current].id)) return false;
    lit(",\"leaves\":");
    if (!ids(line.leaves)) return false;
    lit(",\"pending\":");
    if (!ids(line.pending)) return false;
    lit(",\"placement\":");
    if (line.placed) {
      lit("{\"folder\":");
      if (!text(line.folder)) return false;
      lit(",\"stem\":");
      if (!text(line.stem)) return false;
      lit("}");
    } else {
      lit("null");
    }
    lit(",\"mergedInto\":");
    if (!text_or_null(line.merged_into)) return false;
    lit(",\"absorbed\":[");
    for (std::size_t i = 0; i < line.absorbed.size(); ++i) {
      if (i) lit(",");
      if (!text(line.absorbed[i])) return false;
    }
    lit(line.tombstoned ? "],\"tombstoned\":true" : "],\"tombstoned\":false");
    lit(line.branched ? ",\"branched\":true}" : ",\"branched\":false}");
    return true;
  }

  const fold::Tables& t_;
  Units& out_;
};

}  // namespace

bool fold_json(const JsVal& records, Units& out) {
  fold::Tables t;
  fold::fold_tables(records, t);
  return JsonWriter(t, out).view();
}

}  // namespace morvid

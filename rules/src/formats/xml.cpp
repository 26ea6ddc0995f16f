#include "formats/xml.hpp"

#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "formats/fail.hpp"
#include "morvid/rules/codes.hpp"

namespace morvid::xml {

namespace {

constexpr std::size_t kMaxText = 0xFFFFFFF0u;
// Past this many attributes on one element, duplicates are found with a hash set.
constexpr std::size_t kLinearAttrs = 16;

bool is_ws(char16_t c) noexcept {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}
bool is_letter(char16_t c) noexcept {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool is_digit(char16_t c) noexcept {
  return c >= u'0' && c <= u'9';
}
bool name_start(char16_t c) noexcept {
  return is_letter(c) || c == u'_';
}
bool name_char(char16_t c) noexcept {
  return is_letter(c) || is_digit(c) || c == u'_' || c == u'-' || c == u'.';
}
bool is_high(char16_t c) noexcept {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low(char16_t c) noexcept {
  return c >= 0xDC00 && c <= 0xDFFF;
}
// A valid character that is a single unit (surrogate pairs are checked by the callers).
bool valid_unit(char16_t c) noexcept {
  return c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD);
}
bool valid_code_point(std::uint32_t cp) noexcept {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

}  // namespace

// ---- Doc accessors ---------------------------------------------------------------------------

UnitsView Doc::local_name(NodeId n) const {
  const UnitsView q = qname(n);
  const std::size_t colon = q.find(u':');
  return colon == UnitsView::npos ? q : q.substr(colon + 1);
}

std::optional<UnitsView> Doc::prefix(NodeId n) const {
  const UnitsView q = qname(n);
  const std::size_t colon = q.find(u':');
  if (colon == UnitsView::npos) return std::nullopt;
  return q.substr(0, colon);
}

bool Doc::is(NodeId n, UnitsView ns_name, UnitsView local) const {
  if (!is_element(n)) return false;
  const std::optional<UnitsView> own = ns(n);
  return own && *own == ns_name && local_name(n) == local;
}

std::span<const Attr> Doc::attributes(NodeId n) const {
  const Node& e = node(n);
  if (e.kind != Kind::Element) return {};
  if (e.attr_begin > e.attr_end || e.attr_end > attrs_.size())
    throw std::out_of_range("xml attributes");
  return std::span<const Attr>(attrs_).subspan(e.attr_begin, e.attr_end - e.attr_begin);
}

UnitsView Doc::attr_local_name(const Attr& a) const {
  const UnitsView q = attr_qname(a);
  const std::size_t colon = q.find(u':');
  return colon == UnitsView::npos ? q : q.substr(colon + 1);
}

std::optional<UnitsView> Doc::attribute(NodeId n, UnitsView q) const {
  for (const Attr& a : attributes(n))
    if (attr_qname(a) == q) return value(a);
  return std::nullopt;
}

std::optional<UnitsView> Doc::attribute_ns(NodeId n, UnitsView ns_name, UnitsView local) const {
  for (const Attr& a : attributes(n)) {
    const std::optional<UnitsView> own = attr_ns(a);
    if (own && *own == ns_name && attr_local_name(a) == local) return value(a);
  }
  return std::nullopt;
}

UnitsView Doc::text(NodeId n) const {
  const Node& t = node(n);
  return t.kind == Kind::Text ? view(t.text()) : UnitsView();
}

std::optional<NodeId> Doc::first_child(NodeId n) const {
  const Node& p = node(n);
  if (p.end <= n + 1) return std::nullopt;
  return n + 1;
}

std::optional<NodeId> Doc::next_sibling(NodeId parent, NodeId child) const {
  const NodeId next = node(child).end;
  if (next >= node(parent).end) return std::nullopt;
  return next;
}

std::vector<NodeId> Doc::element_children(NodeId n) const {
  std::vector<NodeId> out;
  for (std::optional<NodeId> c = first_child(n); c; c = next_sibling(n, *c))
    if (is_element(*c)) out.push_back(*c);
  return out;
}

std::optional<UnitsView> Doc::ns_text(std::uint32_t id) const {
  if (id == 0) return std::nullopt;
  return UnitsView(names_.at(id));
}

UnitsView Doc::view(const Span& s) const {
  const Units& from = s.pooled ? pool_ : source_;
  if (s.offset > from.size() || s.length > from.size() - s.offset)
    throw std::out_of_range("xml text span");
  return UnitsView(from).substr(s.offset, s.length);
}

std::vector<NodeId> descendants(const Doc& doc, NodeId n) {
  std::vector<NodeId> out;
  const NodeId end = doc.node(n).end;
  for (NodeId i = n + 1; i < end; ++i)
    if (doc.is_element(i)) out.push_back(i);
  return out;
}

Units text_content(const Doc& doc, NodeId n) {
  Units out;
  const NodeId end = doc.node(n).end;
  for (NodeId i = n + 1; i < end; ++i)
    if (doc.kind(i) == Kind::Text) out.append(doc.text(i));
  return out;
}

// ---- Reader ----------------------------------------------------------------------------------

class Reader {
 public:
  explicit Reader(Doc& doc) : d_(doc), s_(doc.source_) {
    d_.names_.emplace_back();  // id 0: none
    views_.emplace_back();
    xmlns_ = intern(u"xmlns");
    // "xml" is bound everywhere ("xmlns:xml" is refused, so this binding is never shadowed).
    bindings_.push_back(Binding{intern(u"xml"), intern(kXmlNamespace)});
    xmlns_ns_ = intern(kXmlnsNamespace);
  }

  std::optional<Refusal> run();

 private:
  struct Binding {
    std::uint32_t prefix;  // interned prefix; 0: the default namespace
    std::uint32_t ns;      // interned namespace name; 0: none
  };
  struct Open {
    NodeId node;
    std::uint32_t name;
    std::size_t bindings;  // bindings in scope before this element
  };

  bool at_end() const noexcept { return pos_ >= s_.size(); }
  char16_t at(std::size_t i) const noexcept { return i < s_.size() ? s_[i] : 0; }
  bool starts(std::size_t i, std::u16string_view lit) const noexcept {
    return i <= s_.size() && UnitsView(s_).substr(i, lit.size()) == lit;
  }
  std::size_t skip_ws() noexcept {
    const std::size_t from = pos_;
    while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
    return pos_ - from;
  }

  std::uint32_t intern(UnitsView text);
  std::optional<Refusal> qname(UnitsView& out);
  std::optional<Refusal> declaration();
  std::optional<Refusal> misc();  // whitespace, comments and processing instructions
  std::optional<Refusal> comment(bool attach);
  std::optional<Refusal> pi(bool attach);
  std::optional<Refusal> reference(Units& out);
  std::optional<Refusal> start_tag(std::size_t depth, bool& empty);
  std::optional<Refusal> attribute();
  std::optional<Refusal> namespaces(NodeId element, std::size_t first_attr);
  std::optional<Refusal> content();
  std::optional<Refusal> cdata();
  std::optional<Refusal> end_tag();
  // The innermost binding of an interned prefix (0: the default namespace), or kUnbound.
  std::uint32_t lookup(std::uint32_t prefix) const noexcept;
  // The interned prefix of an interned qualified name (0: none).
  std::uint32_t prefix_of(std::uint32_t name);
  void add_other();
  void add_text(Span span);
  // Appends a node of that kind (with no subtree yet) and gives it for filling in.
  Node& add_node(Kind kind);

  Doc& d_;
  const Units& s_;
  std::size_t pos_ = 0;
  static constexpr std::size_t kRecent = 256;
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
  static constexpr std::uint32_t kUnbound = 0xFFFFFFFFu;
  std::unordered_map<UnitsView, std::uint32_t> ids_;
  std::vector<UnitsView> views_;          // by id, the interned texts
  std::vector<std::uint32_t> prefixes_;   // by id, prefix_of() once known
  std::uint32_t recent_[kRecent] = {};
  std::uint32_t xmlns_ = 0;
  std::unordered_set<std::uint32_t> attr_names_;  // duplicate check past kLinearAttrs
  std::vector<Binding> bindings_;
  std::vector<Open> open_;
  std::uint32_t xmlns_ns_ = 0;
};

std::uint32_t Reader::intern(UnitsView text) {
  if (text.empty()) return 0;
  // Parts repeat a few names very often: a small direct-mapped cache answers most lookups.
  const std::size_t slot = (text.size() * 31 + text[0] * 7 + text.back()) & (kRecent - 1);
  const std::uint32_t cached = recent_[slot];
  if (cached != 0 && views_[cached] == text) return cached;
  std::uint32_t id;
  const auto it = ids_.find(text);
  if (it != ids_.end()) {
    id = it->second;
  } else {
    d_.names_.emplace_back(text);
    id = static_cast<std::uint32_t>(d_.names_.size() - 1);
    views_.push_back(UnitsView(d_.names_.back()));
    ids_.emplace(views_.back(), id);
  }
  recent_[slot] = id;
  return id;
}

std::uint32_t Reader::prefix_of(std::uint32_t name) {
  if (name >= prefixes_.size()) prefixes_.resize(views_.size(), kUnknown);
  std::uint32_t& p = prefixes_[name];
  if (p == kUnknown) {
    const UnitsView q = views_[name];
    const std::size_t colon = q.find(u':');
    const std::uint32_t found = colon == UnitsView::npos ? 0 : intern(q.substr(0, colon));
    // intern() may have grown the tables; index again.
    if (name >= prefixes_.size()) prefixes_.resize(views_.size(), kUnknown);
    prefixes_[name] = found;
    return found;
  }
  return p;
}

Node& Reader::add_node(Kind kind) {
  const auto id = static_cast<NodeId>(d_.nodes_.size());
  Node& n = d_.nodes_.emplace_back();
  n.kind = kind;
  n.end = id + 1;
  return n;
}

void Reader::add_other() {
  add_node(Kind::Other);
}

void Reader::add_text(Span span) {
  Node& n = add_node(Kind::Text);
  n.name = span.offset;
  n.ns = span.length;
  n.pooled = span.pooled;
}

// A qualified name at pos_: ASCII letter or "_", then letters, digits, "_", "-", "."; at most
// one ":", which must be followed by a letter or "_".
std::optional<Refusal> Reader::qname(UnitsView& out) {
  const std::size_t from = pos_;
  if (!name_start(at(pos_))) return fail(code::xml_name);
  ++pos_;
  bool colon = false;
  while (pos_ < s_.size()) {
    const char16_t c = s_[pos_];
    if (name_char(c)) {
      ++pos_;
    } else if (c == u':' && !colon) {
      if (!name_start(at(pos_ + 1))) return fail(code::xml_name);
      colon = true;
      pos_ += 2;
    } else {
      break;
    }
  }
  if (pos_ < s_.size() && s_[pos_] > 0x7F) return fail(code::xml_name);
  out = UnitsView(s_).substr(from, pos_ - from);
  return std::nullopt;
}

std::optional<Refusal> Reader::declaration() {
  pos_ = 5;  // after "<?xml"
  // One pseudo-attribute: whitespace, its name, "=", a quoted value.
  auto pseudo = [&](std::u16string_view name, UnitsView& value) -> bool {
    if (skip_ws() == 0 || !starts(pos_, name)) return false;
    pos_ += name.size();
    skip_ws();
    if (at(pos_) != u'=') return false;
    ++pos_;
    skip_ws();
    const char16_t q = at(pos_);
    if (q != u'"' && q != u'\'') return false;
    const std::size_t close = s_.find(q, pos_ + 1);
    if (close == Units::npos) return false;
    value = UnitsView(s_).substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    return true;
  };
  // Whether the next pseudo-attribute (after whitespace) is called `name`.
  auto next_is = [&](std::u16string_view name) {
    std::size_t i = pos_;
    while (i < s_.size() && is_ws(s_[i])) ++i;
    return starts(i, name);
  };
  UnitsView v;
  if (!pseudo(u"version", v)) return fail(code::xml_decl);
  if (v.size() < 3 || v[0] != u'1' || v[1] != u'.') return fail(code::xml_decl);
  for (std::size_t i = 2; i < v.size(); ++i)
    if (!is_digit(v[i])) return fail(code::xml_decl);
  if (next_is(u"encoding")) {
    if (!pseudo(u"encoding", v) || v.empty() || !is_letter(v[0])) return fail(code::xml_decl);
    for (char16_t c : v)
      if (!is_letter(c) && !is_digit(c) && c != u'.' && c != u'_' && c != u'-')
        return fail(code::xml_decl);
  }
  if (next_is(u"standalone")) {
    if (!pseudo(u"standalone", v) || (v != u"yes" && v != u"no")) return fail(code::xml_decl);
  }
  skip_ws();
  if (!starts(pos_, u"?>")) return fail(code::xml_decl);
  pos_ += 2;
  return std::nullopt;
}

std::optional<Refusal> Reader::misc() {
  for (;;) {
    skip_ws();
    if (starts(pos_, u"<!--")) {
      if (auto r = comment(true)) return r;
    } else if (starts(pos_, u"<?")) {
      if (auto r = pi(true)) return r;
    } else {
      return std::nullopt;
    }
  }
}

// At "<!--".
std::optional<Refusal> Reader::comment(bool attach) {
  const std::size_t from = pos_ + 4;
  const std::size_t dashes = s_.find(u"--", from);
  if (dashes == Units::npos) return fail(code::xml_comment);
  for (std::size_t i = from; i < dashes; ++i) {
    const char16_t c = s_[i];
    if (valid_unit(c)) continue;
    if (is_high(c) && i + 1 < dashes && is_low(s_[i + 1])) {
      ++i;
      continue;
    }
    return fail(code::xml_char);
  }
  if (at(dashes + 2) != u'>') return fail(code::xml_comment);
  pos_ = dashes + 3;
  if (attach) add_other();
  return std::nullopt;
}

// At "<?".
std::optional<Refusal> Reader::pi(bool attach) {
  pos_ += 2;
  UnitsView target;
  if (auto r = qname(target)) return r;
  if (target.size() == 3 && (target[0] | 0x20) == u'x' && (target[1] | 0x20) == u'm' &&
      (target[2] | 0x20) == u'l')
    return fail(code::xml_pi);
  if (target.find(u':') != UnitsView::npos) return fail(code::xml_pi);
  const std::size_t close = s_.find(u"?>", pos_);
  if (close == Units::npos) return fail(code::xml_pi);
  if (close != pos_ && !is_ws(s_[pos_])) return fail(code::xml_pi);
  for (std::size_t i = pos_; i < close; ++i) {
    const char16_t c = s_[i];
    if (valid_unit(c)) continue;
    if (is_high(c) && i + 1 < close && is_low(s_[i + 1])) {
      ++i;
      continue;
    }
    return fail(code::xml_char);
  }
  pos_ = close + 2;
  if (attach) add_other();
  return std::nullopt;
}

// At "&": appends the reference's text to `out` and moves past ";".
std::optional<Refusal> Reader::reference(Units& out) {
  const std::size_t from = pos_ + 1;
  std::size_t semi = from;
  while (semi < s_.size() && semi - from <= 15 && s_[semi] != u';') ++semi;
  if (semi >= s_.size() || s_[semi] != u';' || semi - from > 15) return fail(code::xml_entity);
  const UnitsView name = UnitsView(s_).substr(from, semi - from);
  pos_ = semi + 1;
  if (name == u"lt") {
    out.push_back(u'<');
  } else if (name == u"gt") {
    out.push_back(u'>');
  } else if (name == u"amp") {
    out.push_back(u'&');
  } else if (name == u"apos") {
    out.push_back(u'\'');
  } else if (name == u"quot") {
    out.push_back(u'"');
  } else if (name.size() >= 2 && name[0] == u'#') {
    const bool hex = name[1] == u'x';
    const UnitsView digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return fail(code::xml_entity);
    std::uint32_t cp = 0;
    for (char16_t c : digits) {
      std::uint32_t v;
      if (is_digit(c)) {
        v = c - u'0';
      } else if (hex && c >= u'a' && c <= u'f') {
        v = c - u'a' + 10;
      } else if (hex && c >= u'A' && c <= u'F') {
        v = c - u'A' + 10;
      } else {
        return fail(code::xml_entity);
      }
      // 8 hexadecimal digits fill 32 bits exactly; 8 decimal digits stay below 10^8.
      cp = cp * (hex ? 16 : 10) + v;
    }
    if (!valid_code_point(cp)) return fail(code::xml_char);
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  } else {
    return fail(code::xml_entity);
  }
  return std::nullopt;
}

// One attribute, at its name; appended to the attribute table with its namespace unresolved.
std::optional<Refusal> Reader::attribute() {
  UnitsView name;
  if (auto r = qname(name)) return r;
  skip_ws();
  if (at(pos_) != u'=') return fail(code::xml_attr);
  ++pos_;
  skip_ws();
  const char16_t q = at(pos_);
  if (q != u'"' && q != u'\'') return fail(code::xml_attr);
  ++pos_;
  const std::size_t from = pos_;
  // The value stays a range of the source until something in it changes.
  Units decoded;
  bool changed = false;
  std::size_t clean_from = from;
  auto to_pool = [&]() {
    if (!changed) decoded.assign(s_, from, pos_ - from);
    else decoded.append(s_, clean_from, pos_ - clean_from);
    changed = true;
  };
  for (;;) {
    if (pos_ >= s_.size()) return fail(code::xml_attr);
    const char16_t c = s_[pos_];
    if (c == q) break;
    if (c == u'<') return fail(code::xml_attr);
    if (c == u'&') {
      to_pool();
      if (auto r = reference(decoded)) return r;
      clean_from = pos_;
    } else if (c == u'\t' || c == u'\n' || c == u'\r') {
      to_pool();
      decoded.push_back(u' ');
      pos_ += (c == u'\r' && at(pos_ + 1) == u'\n') ? 2 : 1;
      clean_from = pos_;
    } else if (valid_unit(c)) {
      ++pos_;
    } else if (is_high(c) && pos_ + 1 < s_.size() && is_low(s_[pos_ + 1])) {
      pos_ += 2;
    } else {
      return fail(code::xml_char);
    }
  }
  Span value;
  if (changed) {
    decoded.append(s_, clean_from, pos_ - clean_from);
    value = Span{static_cast<std::uint32_t>(d_.pool_.size()),
                 static_cast<std::uint32_t>(decoded.size()), true};
    d_.pool_.append(decoded);
  } else {
    value = Span{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(pos_ - from), false};
  }
  ++pos_;  // the closing quote
  d_.attrs_.push_back(Attr{intern(name), 0, value});
  return std::nullopt;
}

std::uint32_t Reader::lookup(std::uint32_t prefix) const noexcept {
  for (std::size_t i = bindings_.size(); i-- > 0;)
    if (bindings_[i].prefix == prefix) return bindings_[i].ns;
  return kUnbound;
}

// Applies the namespace declarations among the element's attributes, then resolves the
// namespaces of the element and its attributes.
std::optional<Refusal> Reader::namespaces(NodeId element, std::size_t first_attr) {
  const std::size_t last_attr = d_.attrs_.size();
  for (std::size_t i = first_attr; i < last_attr; ++i) {
    const Attr& a = d_.attrs_[i];
    if (a.name == xmlns_) {
      bindings_.push_back(Binding{0, intern(d_.view(a.value))});
    } else if (prefix_of(a.name) == xmlns_) {
      const UnitsView local = d_.attr_local_name(a);
      const UnitsView value = d_.view(a.value);
      if (value.empty() || local == u"xmlns" || local == u"xml") return fail(code::xml_namespace);
      bindings_.push_back(Binding{intern(local), intern(value)});
    }
  }

  Node& e = d_.nodes_[element];
  const std::uint32_t prefix = prefix_of(e.name);
  const std::uint32_t ns = lookup(prefix);
  if (ns == kUnbound && prefix != 0) return fail(code::xml_namespace);
  e.ns = ns == kUnbound ? 0 : ns;

  std::size_t qualified = 0;
  for (std::size_t i = first_attr; i < last_attr; ++i) {
    Attr& a = d_.attrs_[i];
    const std::uint32_t p = prefix_of(a.name);
    if (a.name == xmlns_ || p == xmlns_) {
      a.ns = xmlns_ns_;
    } else if (p != 0) {
      const std::uint32_t bound = lookup(p);
      if (bound == kUnbound) return fail(code::xml_namespace);
      a.ns = bound;
    }
    if (a.ns != 0) ++qualified;
  }
  // Two attributes in one namespace with one local name. (Unqualified ones were compared by
  // their qualified names already.)
  if (qualified < 2) return std::nullopt;
  if (qualified <= kLinearAttrs) {
    for (std::size_t i = first_attr; i < last_attr; ++i) {
      const Attr& a = d_.attrs_[i];
      if (a.ns == 0) continue;
      for (std::size_t j = first_attr; j < i; ++j)
        if (d_.attrs_[j].ns == a.ns && d_.attr_local_name(d_.attrs_[j]) == d_.attr_local_name(a))
          return fail(code::xml_attr_duplicate);
    }
    return std::nullopt;
  }
  std::unordered_set<Units> seen;
  for (std::size_t i = first_attr; i < last_attr; ++i) {
    const Attr& a = d_.attrs_[i];
    if (a.ns == 0) continue;
    // The namespace's id in two units, then the local name.
    Units key{static_cast<char16_t>(a.ns >> 16), static_cast<char16_t>(a.ns & 0xFFFF)};
    key.append(d_.attr_local_name(a));
    if (!seen.insert(std::move(key)).second) return fail(code::xml_attr_duplicate);
  }
  return std::nullopt;
}

// At "<" of a start tag, with `depth` open elements above it.
std::optional<Refusal> Reader::start_tag(std::size_t depth, bool& empty) {
  if (depth + 1 > static_cast<std::size_t>(kMaxDepth)) return fail(code::xml_depth);
  ++pos_;
  UnitsView name;
  if (auto r = qname(name)) return r;
  const std::uint32_t name_id = intern(name);
  const auto id = static_cast<NodeId>(d_.nodes_.size());
  {
    Node& n = add_node(Kind::Element);
    n.name = name_id;
    n.attr_begin = n.attr_end = static_cast<std::uint32_t>(d_.attrs_.size());
  }
  const std::size_t first_attr = d_.attrs_.size();
  if (!attr_names_.empty()) attr_names_.clear();
  for (;;) {
    const std::size_t ws = skip_ws();
    if (starts(pos_, u"/>")) {
      pos_ += 2;
      empty = true;
      break;
    }
    if (at(pos_) == u'>') {
      ++pos_;
      empty = false;
      break;
    }
    if (ws == 0) return fail(code::xml_syntax);
    if (auto r = attribute()) return r;
    // Same qualified name twice.
    const std::size_t count = d_.attrs_.size() - first_attr;
    const std::uint32_t added = d_.attrs_.back().name;
    if (count <= kLinearAttrs) {
      for (std::size_t i = first_attr; i + 1 < d_.attrs_.size(); ++i)
        if (d_.attrs_[i].name == added) return fail(code::xml_attr_duplicate);
    } else {
      if (attr_names_.empty())
        for (std::size_t i = first_attr; i + 1 < d_.attrs_.size(); ++i)
          attr_names_.insert(d_.attrs_[i].name);
      if (!attr_names_.insert(added).second) return fail(code::xml_attr_duplicate);
    }
  }
  d_.nodes_[id].attr_end = static_cast<std::uint32_t>(d_.attrs_.size());
  open_.push_back(Open{id, name_id, bindings_.size()});
  if (auto r = namespaces(id, first_attr)) return r;
  if (empty) {
    bindings_.resize(open_.back().bindings);
    open_.pop_back();
  }
  return std::nullopt;
}

// At "</" of the innermost open element.
std::optional<Refusal> Reader::end_tag() {
  pos_ += 2;
  UnitsView name;
  if (auto r = qname(name)) return r;
  if (name != d_.name_text(open_.back().name)) return fail(code::xml_syntax);
  skip_ws();
  if (at(pos_) != u'>') return fail(code::xml_syntax);
  ++pos_;
  const Open closed = open_.back();
  open_.pop_back();
  d_.nodes_[closed.node].end = static_cast<std::uint32_t>(d_.nodes_.size());
  bindings_.resize(closed.bindings);
  return std::nullopt;
}

// At "<![CDATA[".
std::optional<Refusal> Reader::cdata() {
  const std::size_t from = pos_ + 9;
  const std::size_t close = s_.find(u"]]>", from);
  if (close == Units::npos) return fail(code::xml_cdata);
  bool has_cr = false;
  for (std::size_t i = from; i < close; ++i) {
    const char16_t c = s_[i];
    if (c == u'\r') has_cr = true;
    if (valid_unit(c)) continue;
    if (is_high(c) && i + 1 < close && is_low(s_[i + 1])) {
      ++i;
      continue;
    }
    return fail(code::xml_char);
  }
  if (!has_cr) {
    add_text(Span{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(close - from), false});
  } else {
    const auto start = static_cast<std::uint32_t>(d_.pool_.size());
    for (std::size_t i = from; i < close; ++i) {
      if (s_[i] == u'\r') {
        d_.pool_.push_back(u'\n');
        if (i + 1 < close && s_[i + 1] == u'\n') ++i;
      } else {
        d_.pool_.push_back(s_[i]);
      }
    }
    add_text(Span{start, static_cast<std::uint32_t>(d_.pool_.size() - start), true});
  }
  pos_ = close + 3;
  return std::nullopt;
}

// Content of the open elements, until the root element's end tag.
std::optional<Refusal> Reader::content() {
  // The text gathered since the last markup: a source range while unchanged (`run_from` to
  // pos_), else in `decoded`.
  std::size_t run_from = pos_;
  bool changed = false;
  Units decoded;
  auto to_decoded = [&]() {
    if (!changed) decoded.clear();
    decoded.append(s_, run_from, pos_ - run_from);
    changed = true;
  };
  auto flush = [&]() {
    if (changed) {
      decoded.append(s_, run_from, pos_ - run_from);
      if (!decoded.empty()) {
        const auto start = static_cast<std::uint32_t>(d_.pool_.size());
        d_.pool_.append(decoded);
        add_text(Span{start, static_cast<std::uint32_t>(decoded.size()), true});
      }
    } else if (pos_ > run_from) {
      add_text(Span{static_cast<std::uint32_t>(run_from),
                    static_cast<std::uint32_t>(pos_ - run_from), false});
    }
    changed = false;
  };
  while (!open_.empty()) {
    if (pos_ >= s_.size()) return fail(code::xml_syntax);
    const char16_t c = s_[pos_];
    if (c == u'<') {
      flush();
      const char16_t next = at(pos_ + 1);
      if (next == u'/') {
        if (auto r = end_tag()) return r;
      } else if (next == u'?') {
        if (auto r = pi(true)) return r;
      } else if (next != u'!') {
        bool empty = false;
        if (auto r = start_tag(open_.size(), empty)) return r;
      } else if (starts(pos_, u"<!--")) {
        if (auto r = comment(true)) return r;
      } else if (starts(pos_, u"<![CDATA[")) {
        if (auto r = cdata()) return r;
      } else {
        return fail(code::xml_markup);
      }
      run_from = pos_;
    } else if (c == u'&') {
      to_decoded();
      if (auto r = reference(decoded)) return r;
      run_from = pos_;
    } else if (c == u'\r') {
      to_decoded();
      decoded.push_back(u'\n');
      pos_ += at(pos_ + 1) == u'\n' ? 2 : 1;
      run_from = pos_;
    } else if (c == u']' && starts(pos_, u"]]>")) {
      return fail(code::xml_syntax);
    } else if (valid_unit(c)) {
      ++pos_;
    } else if (is_high(c) && pos_ + 1 < s_.size() && is_low(s_[pos_ + 1])) {
      pos_ += 2;
    } else {
      return fail(code::xml_char);
    }
  }
  return std::nullopt;
}

std::optional<Refusal> Reader::run() {
  if (s_.size() >= kMaxText) return fail(code::too_large);
  // Room for one node per four units (the size of "<a/>"); pages never touched cost nothing,
  // and no growth copies the table for most texts.
  d_.nodes_.reserve(s_.size() / 4 + 16);
  add_other();  // the document node
  if (starts(0, u"<?xml") && (is_ws(at(5)) || at(5) == u'?')) {
    if (auto r = declaration()) return r;
  }
  if (auto r = misc()) return r;
  if (at(pos_) != u'<' || pos_ >= s_.size() || at(pos_ + 1) == u'!' || at(pos_ + 1) == u'?')
    return fail(code::xml_root);
  bool empty = false;
  if (auto r = start_tag(0, empty)) return r;
  if (!empty) {
    if (auto r = content()) return r;
  }
  if (auto r = misc()) return r;
  if (pos_ < s_.size()) return fail(code::xml_trailing);
  d_.nodes_[0].end = static_cast<std::uint32_t>(d_.nodes_.size());
  return std::nullopt;
}

Result<Doc> parse(Units text) {
  Doc doc;
  doc.source_ = std::move(text);
  {
    Reader reader(doc);
    if (std::optional<Refusal> r = reader.run()) return std::move(*r);
  }
  return doc;
}

bool is_syntax_code(std::string_view code) noexcept {
  static constexpr EitherCode kCodes[] = {
      code::xml_decl,      code::xml_root,      code::xml_trailing,       code::xml_name,
      code::xml_syntax,    code::xml_attr,      code::xml_attr_duplicate, code::xml_namespace,
      code::xml_depth,     code::xml_char,      code::xml_entity,         code::xml_comment,
      code::xml_cdata,     code::xml_markup,    code::xml_pi};
  for (const EitherCode& c : kCodes)
    if (c == code) return true;
  return false;
}

}  // namespace morvid::xml

#include "formats/xml.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <deque>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "morvid/rules/codes.hpp"
#include "value/utf8.hpp"

namespace morvid::xml {

namespace {

constexpr std::size_t kMaxText = 0xFFFFFFF0u;
// Past this many attributes in namespaces on one element, duplicates are found by sorting.
constexpr std::size_t kLinearAttrs = 16;

// Node words: the kind in the top two bits of `b`; an element's subtree end in the low 31 bits
// of `a` and whether it has attributes in the top one.
constexpr std::uint32_t kTagElement = 0;
constexpr std::uint32_t kTagText = 1u << 30;
constexpr std::uint32_t kTagPooled = 2u << 30;
constexpr std::uint32_t kTagOther = 3u << 30;
constexpr std::uint32_t kTagMask = 3u << 30;
constexpr std::uint32_t kLengthMask = (1u << 30) - 1;  // also: "the length is in long_texts_"
constexpr std::uint32_t kHasAttrs = 1u << 31;
constexpr std::uint32_t kEndMask = kHasAttrs - 1;

// The one test of which characters a document may hold.
constexpr bool valid_code_point(std::uint32_t cp) noexcept {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Byte classes, for the scanning loops.
enum : std::uint8_t {
  kNameStart = 1,
  kNameChar = 2,
  kSpace = 4,
  kTextStop = 8,   // ends a plain run of element content
  kValueStop = 16, // ends a plain run of an attribute value
  kCharStop = 32,  // not a valid character on its own: a control byte or a multi-byte sequence
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint8_t c = 0;
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    const bool digit = b >= '0' && b <= '9';
    if (letter || b == '_') c |= kNameStart;
    if (letter || digit || b == '_' || b == '-' || b == '.') c |= kNameChar;
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') c |= kSpace;
    if (b >= 0x80 || !valid_code_point(b)) c |= kCharStop | kTextStop | kValueStop;
    if (b == '<' || b == '&' || b == '\r' || b == ']') c |= kTextStop;
    if (b == '<' || b == '&' || b == '\t' || b == '\n' || b == '\r' || b == '"' || b == '\'')
      c |= kValueStop;
    t[b] = c;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = make_classes();

bool is_ws(std::uint8_t b) noexcept {
  return (kClass[b] & kSpace) != 0;
}
bool is_digit(std::uint8_t b) noexcept {
  return b >= '0' && b <= '9';
}
bool is_letter(std::uint8_t b) noexcept {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The UTF-8 form of UTF-16 text. A surrogate outside a pair becomes the byte 0xFF, which no
// well-formed sequence holds, so that the strict reader refuses it as an invalid character.
zip::ByteBuffer utf8_of(UnitsView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0xD800 || u > 0xDFFF) {
      put_utf8(u, out);
    } else if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      put_utf8(0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      ++i;
    } else {
      out.push_back(static_cast<char>(0xFF));
    }
  }
  return zip::ByteBuffer(out.begin(), out.end());
}

// UTF-8 (well-formed: the reader stores nothing else) appended as UTF-16.
void append_utf16(std::string_view s, Units& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
    const std::size_t at = out.size();
    out.resize(at + (j - i));
    for (std::size_t k = i; k < j; ++k) out[at + k - i] = static_cast<unsigned char>(s[k]);
    std::size_t k = j;
    while (k < s.size() && static_cast<unsigned char>(s[k]) >= 0x80) ++k;
    if (k > j) out += from_utf8(s.substr(j, k - j));
    i = k;
  }
}

// One character that starts with a byte of 0x80 or more: its length, and whether it is a valid
// character, an invalid one, or an ill-formed sequence (the maximal subpart, as the WHATWG
// decoder consumes it, which stands for U+FFFD).
struct Sequence {
  enum class State : std::uint8_t { Valid, Invalid, IllFormed };
  std::size_t length;
  State state;
};

Sequence sequence_at(const std::uint8_t* s, std::size_t i, std::size_t n) {
  const Utf8Sequence q = utf8_sequence(s, i, n);
  if (!q.ok) return {q.length, Sequence::State::IllFormed};
  return {q.length, valid_code_point(q.cp) ? Sequence::State::Valid : Sequence::State::Invalid};
}

}  // namespace

// ---- Node table ------------------------------------------------------------------------------

void NodeTable::size_for(std::size_t text_bytes) {
  // A chunk for about one sixteenth of the nodes the text can hold at most (one per two bytes),
  // between 1,024 and 1,048,576 nodes (8 MiB).
  shift_ = 10;
  while (shift_ < 20 && (std::size_t{1} << shift_) < text_bytes / 32) ++shift_;
}

void NodeTable::push(Node n) {
  if ((size_ & mask()) == 0 && (size_ >> shift_) == chunks_.size())
    chunks_.push_back(std::make_unique_for_overwrite<Node[]>(std::size_t{1} << shift_));
  (*this)[size_++] = n;
}

// ---- Doc accessors ---------------------------------------------------------------------------

const Node& Doc::node(NodeId n) const {
  if (n >= nodes_.size()) throw std::out_of_range("xml node");
  return nodes_[n];
}

Kind Doc::kind(NodeId n) const {
  switch (node(n).b & kTagMask) {
    case kTagElement: return Kind::Element;
    case kTagOther: return Kind::Other;
    default: return Kind::Text;
  }
}

NodeId Doc::end(NodeId n) const {
  const Node& x = node(n);
  const std::uint32_t tag = x.b & kTagMask;
  if (tag == kTagText || tag == kTagPooled) return n + 1;
  return x.a & kEndMask;
}

const Doc::ElementName& Doc::element_name(NodeId n) const {
  const Node& x = node(n);
  if ((x.b & kTagMask) != kTagElement) throw std::out_of_range("xml element");
  return element_names_.at(x.b);
}

UnitsView Doc::qname(NodeId n) const {
  if (!is_element(n)) return {};
  return name_text(element_name(n).qname);
}

UnitsView Doc::local_name(NodeId n) const {
  if (!is_element(n)) return {};
  const ElementName& e = element_name(n);
  return name_text(e.qname).substr(e.local);
}

std::optional<UnitsView> Doc::prefix(NodeId n) const {
  if (!is_element(n)) return std::nullopt;
  const ElementName& e = element_name(n);
  if (e.local == 0) return std::nullopt;
  return name_text(e.qname).substr(0, e.local - 1);
}

std::optional<UnitsView> Doc::ns(NodeId n) const {
  if (!is_element(n)) return std::nullopt;
  return ns_text(element_name(n).ns);
}

bool Doc::is(NodeId n, UnitsView ns_name, UnitsView local) const {
  if (!is_element(n)) return false;
  const std::optional<UnitsView> own = ns(n);
  return own && *own == ns_name && local_name(n) == local;
}

bool Doc::is_in(NodeId n, std::uint32_t ns_id, UnitsView local) const {
  if (ns_id == 0 || !is_element(n)) return false;
  const ElementName& e = element_name(n);
  return e.ns == ns_id && name_text(e.qname).substr(e.local) == local;
}

std::uint32_t Doc::find_ns(UnitsView ns_name) const {
  for (std::size_t i = 1; i < names_.size(); ++i)
    if (name_text(static_cast<std::uint32_t>(i)) == ns_name) return static_cast<std::uint32_t>(i);
  return 0;
}

UnitsView Doc::name_text(std::uint32_t id) const {
  const auto [offset, length] = names_.at(id);
  if (offset > name_units_.size() || length > name_units_.size() - offset)
    throw std::out_of_range("xml name");
  return UnitsView(name_units_).substr(offset, length);
}

std::span<const Attr> Doc::attributes(NodeId n) const {
  const Node& e = node(n);
  if ((e.b & kTagMask) != kTagElement || !(e.a & kHasAttrs)) return {};
  const auto run = std::lower_bound(attr_runs_.begin(), attr_runs_.end(), n,
                                    [](const auto& r, NodeId id) { return r.first < id; });
  if (run == attr_runs_.end() || run->first != n) throw std::out_of_range("xml attributes");
  const std::size_t begin = run->second;
  const std::size_t stop = run + 1 == attr_runs_.end() ? attrs_.size() : (run + 1)->second;
  if (begin > stop || stop > attrs_.size()) throw std::out_of_range("xml attributes");
  return std::span<const Attr>(attrs_).subspan(begin, stop - begin);
}

UnitsView Doc::attr_local_name(const Attr& a) const {
  const UnitsView q = attr_qname(a);
  const std::size_t colon = q.find(u':');
  return colon == UnitsView::npos ? q : q.substr(colon + 1);
}

Units Doc::value(const Attr& a) const {
  Units out;
  append_utf16(bytes(a.offset, a.length, a.pooled), out);
  return out;
}

std::optional<Units> Doc::attribute(NodeId n, UnitsView q) const {
  for (const Attr& a : attributes(n))
    if (attr_qname(a) == q) return value(a);
  return std::nullopt;
}

std::optional<Units> Doc::attribute_ns(NodeId n, UnitsView ns_name, UnitsView local) const {
  for (const Attr& a : attributes(n)) {
    const std::optional<UnitsView> own = attr_ns(a);
    if (own && *own == ns_name && attr_local_name(a) == local) return value(a);
  }
  return std::nullopt;
}

std::uint32_t Doc::text_length(NodeId n, const Node& t) const {
  const std::uint32_t short_length = t.b & kLengthMask;
  if (short_length != kLengthMask) return short_length;
  const auto it = std::lower_bound(long_texts_.begin(), long_texts_.end(), n,
                                   [](const auto& r, NodeId id) { return r.first < id; });
  if (it == long_texts_.end() || it->first != n) throw std::out_of_range("xml text length");
  return it->second;
}

void Doc::append_text(NodeId n, Units& out) const {
  const Node& t = node(n);
  const std::uint32_t tag = t.b & kTagMask;
  if (tag != kTagText && tag != kTagPooled) return;
  append_utf16(bytes(t.a, text_length(n, t), tag == kTagPooled), out);
}

Units Doc::text(NodeId n) const {
  Units out;
  append_text(n, out);
  return out;
}

std::optional<NodeId> Doc::first_child(NodeId n) const {
  if (end(n) <= n + 1) return std::nullopt;
  return n + 1;
}

std::optional<NodeId> Doc::next_sibling(NodeId parent, NodeId child) const {
  const NodeId next = end(child);
  if (next >= end(parent)) return std::nullopt;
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
  return name_text(id);
}

std::string_view Doc::bytes(std::uint32_t offset, std::uint32_t length, bool pooled) const {
  const std::string_view from =
      pooled ? std::string_view(pool_)
             : std::string_view(reinterpret_cast<const char*>(source_.data()), source_.size());
  if (offset > from.size() || length > from.size() - offset)
    throw std::out_of_range("xml text span");
  return from.substr(offset, length);
}

std::vector<NodeId> descendants(const Doc& doc, NodeId n) {
  std::vector<NodeId> out;
  const NodeId end = doc.end(n);
  for (NodeId i = n + 1; i < end; ++i)
    if (doc.is_element(i)) out.push_back(i);
  return out;
}

Units text_content(const Doc& doc, NodeId n) {
  Units out;
  const NodeId end = doc.end(n);
  for (NodeId i = n + 1; i < end; ++i) doc.append_text(i, out);
  return out;
}

// ---- Reader ----------------------------------------------------------------------------------

class Reader {
 public:
  // `replace`: ill-formed UTF-8 stands for U+FFFD (part bytes); otherwise it is an invalid
  // character (the UTF-8 form of UTF-16 text marks unpaired surrogates so).
  Reader(Doc& doc, zip::ByteBuffer bytes, bool replace) : d_(doc), replace_(replace) {
    d_.source_ = std::move(bytes);
    s_ = d_.source_.data();
    n_ = d_.source_.size();
    // Room for a name per 32 bytes of text before the table first grows.
    std::size_t slots = 1024;
    while (slots < n_ / 32 && slots < (std::size_t{1} << 24)) slots *= 2;
    table_.assign(slots, Slot{0, 0});
    keys_.emplace_back();
    info_.push_back(NameInfo{0, 0, kUnknown, kUnknown, kUnknown});  // the default namespace: none
    xmlns_ = intern("xmlns");
    // "xml" is bound everywhere ("xmlns:xml" is refused, so this binding is never shadowed).
    owned_.emplace_back(to_utf8(kXmlNamespace));
    const std::uint32_t xml_ns = intern(owned_.back());
    info_[intern("xml")].bound = xml_ns;
    owned_.emplace_back(to_utf8(kXmlnsNamespace));
    xmlns_ns_ = intern(owned_.back());
  }

  // Nothing, or the code of the first error.
  std::optional<ErrorCode> run();

 private:
  struct Open {
    NodeId node;
    std::uint32_t name_from;  // the start tag's name, in the source
    std::uint32_t name_length;
    std::size_t undo;  // undo_ entries before this element's declarations
  };
  // A namespace declaration's prefix and the binding it replaced, restored on leaving.
  struct Undo {
    std::uint32_t prefix;
    std::uint32_t ns;
  };
  // A text being gathered: a range of the source while unchanged, then copied into the pool.
  struct Run {
    std::size_t from;  // the source bytes not yet copied start here
    bool pooled = false;
    std::size_t pool_from = 0;
  };

  static constexpr std::size_t kRecent = 256;
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
  static constexpr std::uint32_t kUnbound = 0xFFFFFFFFu;

  bool fail(ErrorCode code) noexcept {
    code_ = code;
    return false;
  }
  std::uint8_t at(std::size_t i) const noexcept { return i < n_ ? s_[i] : 0; }
  bool starts(std::size_t i, std::string_view lit) const noexcept {
    return i <= n_ && n_ - i >= lit.size() && std::memcmp(s_ + i, lit.data(), lit.size()) == 0;
  }
  std::size_t find(std::string_view lit, std::size_t from) const noexcept {
    return source().find(lit, from);
  }
  std::string_view source() const noexcept {
    return std::string_view(reinterpret_cast<const char*>(s_), n_);
  }
  std::string_view slice(std::size_t from, std::size_t length) const noexcept {
    return source().substr(from, length);
  }
  std::size_t skip_ws() noexcept {
    const std::size_t from = pos_;
    while (pos_ < n_ && is_ws(s_[pos_])) ++pos_;
    return pos_ - from;
  }

  // The character at i (below `limit`): its length, 0 when invalid (the code is set). Sets
  // `replaced` for an ill-formed sequence read as U+FFFD.
  std::size_t character(std::size_t i, std::size_t limit, bool& replaced);
  // Whether every character of [from, to) is valid; `replaced` and `has_cr` say whether an
  // ill-formed sequence or a carriage return was among them.
  bool characters(std::size_t from, std::size_t to, bool& replaced, bool& has_cr);

  // Interns `key`, which stays valid while reading when `stable`, else is copied first.
  std::uint32_t intern(std::string_view key, bool stable = true);
  std::uint32_t prefix_of(std::uint32_t name);
  std::uint32_t element_name(std::uint32_t qname, std::uint32_t ns);
  // The Doc's UTF-16 forms of every interned text, made once the parse has succeeded.
  void name_texts();

  bool qname(std::size_t& from);
  bool declaration();
  bool misc();  // whitespace, comments and processing instructions
  bool comment(bool attach);
  bool pi(bool attach);
  bool reference(std::string& out);
  bool start_tag(bool& empty);
  bool attribute();
  bool namespaces(NodeId element, std::size_t first_attr);
  void bind(std::uint32_t prefix, std::uint32_t ns);
  bool content();
  bool cdata();
  bool end_tag();
  void close(const Open& closed);

  // Steps over the character at pos_ in a run of text or of an attribute value (one that is not
  // plain ASCII), pooling the run with U+FFFD for an ill-formed sequence. False when invalid.
  bool step_character(Run& r);
  // Pooling a run: copies the unchanged source bytes up to pos_ into the pool.
  void to_pool(Run& r);
  bool pool_room() { return d_.pool_.size() < kMaxText || fail(code::too_large); }
  // The run's text up to pos_ as a text node, when not empty (`always`: also when empty).
  // Refusal: "too-large" when the pool outgrows 32-bit offsets.
  bool add_text(Run& r, bool always);
  void add_text_node(std::uint32_t offset, std::size_t length, bool pooled);
  void add_other() {
    const auto id = static_cast<NodeId>(d_.nodes_.size());
    d_.nodes_.push(Node{id + 1, kTagOther});
  }

  Doc& d_;
  const std::uint8_t* s_ = nullptr;
  std::size_t n_ = 0;
  bool replace_;
  std::size_t pos_ = 0;
  std::optional<ErrorCode> code_;

  // Interned texts by content: open addressing over ids (0: an empty slot), each with its hash.
  struct Slot {
    std::uint32_t hash;
    std::uint32_t id;
  };
  std::vector<Slot> table_;
  std::vector<std::string_view> keys_;      // by id, the interned texts (UTF-8)
  std::deque<std::string> owned_;           // keys that are not in the source
  // What the reader keeps about each interned text, in one place.
  struct NameInfo {
    std::uint32_t prefix;   // as a qualified name: its prefix, once known
    std::uint32_t bound;    // as a prefix: its innermost binding
    std::uint32_t last_ns;  // as an element name: the namespace it last had...
    std::uint32_t last_element;  // ... and the element name that made
    std::uint32_t stamp;    // as an attribute name: the last element that had it
  };
  std::vector<NameInfo> info_;
  std::unordered_map<std::uint64_t, std::uint32_t> element_ids_;
  std::uint32_t recent_[kRecent] = {};
  std::uint32_t xmlns_ = 0;
  std::uint32_t xmlns_ns_ = 0;
  std::vector<Undo> undo_;
  std::vector<Open> open_;
};

std::size_t Reader::character(std::size_t i, std::size_t limit, bool& replaced) {
  const std::uint8_t b = s_[i];
  if (!(kClass[b] & kCharStop)) return 1;
  if (b >= 0x80) {
    const Sequence q = sequence_at(s_, i, limit);
    if (q.state == Sequence::State::Valid) return q.length;
    if (q.state == Sequence::State::IllFormed && replace_) {
      replaced = true;
      return q.length;
    }
  }
  fail(code::xml_char);
  return 0;
}

bool Reader::characters(std::size_t from, std::size_t to, bool& replaced, bool& has_cr) {
  for (std::size_t i = from; i < to;) {
    if (!(kClass[s_[i]] & kCharStop)) {
      if (s_[i] == '\r') has_cr = true;
      ++i;
      continue;
    }
    const std::size_t len = character(i, to, replaced);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::uint32_t Reader::intern(std::string_view key, bool stable) {
  if (key.empty()) return 0;
  // Parts repeat a few names very often: a small direct-mapped cache answers most lookups.
  const std::size_t slot =
      (key.size() * 31 + static_cast<unsigned char>(key[0]) * 7 + static_cast<unsigned char>(key.back())) &
      (kRecent - 1);
  const std::uint32_t cached = recent_[slot];
  if (cached != 0 && keys_[cached] == key) return cached;
  const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
  std::size_t mask = table_.size() - 1;
  std::size_t at = hash & mask;
  for (; table_[at].id != 0; at = (at + 1) & mask) {
    if (table_[at].hash == hash && keys_[table_[at].id] == key) {
      recent_[slot] = table_[at].id;
      return table_[at].id;
    }
  }
  if (!stable) {
    owned_.emplace_back(key);
    key = owned_.back();
  }
  const auto id = static_cast<std::uint32_t>(keys_.size());
  keys_.push_back(key);
  info_.push_back(NameInfo{kUnknown, kUnbound, kUnknown, kUnknown, kUnknown});
  table_[at] = Slot{hash, id};
  if (keys_.size() * 2 > table_.size()) {
    // Half full: double, placing every id again by its kept hash.
    std::vector<Slot> grown(table_.size() * 2, Slot{0, 0});
    mask = grown.size() - 1;
    for (const Slot& e : table_) {
      if (e.id == 0) continue;
      std::size_t k = e.hash & mask;
      while (grown[k].id != 0) k = (k + 1) & mask;
      grown[k] = e;
    }
    table_.swap(grown);
  }
  recent_[slot] = id;
  return id;
}

void Reader::name_texts() {
  std::size_t units = 0;
  for (std::string_view k : keys_) units += k.size();  // at least the UTF-16 length
  d_.name_units_.reserve(units);
  d_.names_.reserve(keys_.size());
  for (std::string_view k : keys_) {
    const std::size_t from = d_.name_units_.size();
    append_utf16(k, d_.name_units_);
    d_.names_.emplace_back(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(d_.name_units_.size() - from));
  }
}

std::uint32_t Reader::prefix_of(std::uint32_t name) {
  if (info_[name].prefix == kUnknown) {
    const std::string_view q = keys_[name];
    const std::size_t colon = q.find(':');
    const std::uint32_t found = colon == std::string_view::npos ? 0 : intern(q.substr(0, colon));
    info_[name].prefix = found;
  }
  return info_[name].prefix;
}

std::uint32_t Reader::element_name(std::uint32_t qname, std::uint32_t ns) {
  if (info_[qname].last_ns == ns) return info_[qname].last_element;
  const std::uint64_t key = (std::uint64_t{qname} << 32) | ns;
  auto [it, fresh] = element_ids_.try_emplace(key, static_cast<std::uint32_t>(d_.element_names_.size()));
  if (fresh) {
    const std::size_t colon = keys_[qname].find(':');
    const auto local = static_cast<std::uint32_t>(colon == std::string_view::npos ? 0 : colon + 1);
    d_.element_names_.push_back(Doc::ElementName{qname, ns, local});
  }
  info_[qname].last_ns = ns;
  info_[qname].last_element = it->second;
  return it->second;
}

bool Reader::step_character(Run& r) {
  bool replaced = false;
  const std::size_t len = character(pos_, n_, replaced);
  if (len == 0) return false;
  if (replaced) {
    to_pool(r);
    d_.pool_.append(kReplacement);
    r.from = pos_ + len;
  }
  pos_ += len;
  return true;
}

void Reader::to_pool(Run& r) {
  if (!r.pooled) {
    r.pooled = true;
    r.pool_from = d_.pool_.size();
  }
  d_.pool_.append(slice(r.from, pos_ - r.from));
}

void Reader::add_text_node(std::uint32_t offset, std::size_t length, bool pooled) {
  const auto id = static_cast<NodeId>(d_.nodes_.size());
  const std::uint32_t tag = pooled ? kTagPooled : kTagText;
  if (length >= kLengthMask) {
    d_.long_texts_.emplace_back(id, static_cast<std::uint32_t>(length));
    d_.nodes_.push(Node{offset, tag | kLengthMask});
  } else {
    d_.nodes_.push(Node{offset, tag | static_cast<std::uint32_t>(length)});
  }
}

bool Reader::add_text(Run& r, bool always) {
  if (r.pooled) {
    d_.pool_.append(slice(r.from, pos_ - r.from));
    if (!pool_room()) return false;
    const std::size_t length = d_.pool_.size() - r.pool_from;
    if (length > 0 || always) add_text_node(static_cast<std::uint32_t>(r.pool_from), length, true);
  } else if (pos_ > r.from || always) {
    add_text_node(static_cast<std::uint32_t>(r.from), pos_ - r.from, false);
  }
  r.pooled = false;
  return true;
}

// A qualified name at pos_: ASCII letter or "_", then letters, digits, "_", "-", "."; at most
// one ":", which must be followed by a letter or "_".
bool Reader::qname(std::size_t& from) {
  from = pos_;
  if (pos_ >= n_ || !(kClass[s_[pos_]] & kNameStart)) return fail(code::xml_name);
  ++pos_;
  bool colon = false;
  while (pos_ < n_) {
    const std::uint8_t c = s_[pos_];
    if (kClass[c] & kNameChar) {
      ++pos_;
    } else if (c == ':' && !colon) {
      if (!(kClass[at(pos_ + 1)] & kNameStart)) return fail(code::xml_name);
      colon = true;
      pos_ += 2;
    } else {
      break;
    }
  }
  if (pos_ < n_ && s_[pos_] > 0x7F) return fail(code::xml_name);
  return true;
}

bool Reader::declaration() {
  pos_ = 5;  // after "<?xml"
  // One pseudo-attribute: whitespace, its name, "=", a quoted value.
  auto pseudo = [&](std::string_view name, std::string_view& value) -> bool {
    if (skip_ws() == 0 || !starts(pos_, name)) return false;
    pos_ += name.size();
    skip_ws();
    if (at(pos_) != '=') return false;
    ++pos_;
    skip_ws();
    const std::uint8_t q = at(pos_);
    if (q != '"' && q != '\'') return false;
    const std::size_t close = source().find(static_cast<char>(q), pos_ + 1);
    if (close == std::string_view::npos) return false;
    value = slice(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    return true;
  };
  // Whether the next pseudo-attribute (after whitespace) is called `name`.
  auto next_is = [&](std::string_view name) {
    std::size_t i = pos_;
    while (i < n_ && is_ws(s_[i])) ++i;
    return starts(i, name);
  };
  std::string_view v;
  if (!pseudo("version", v)) return fail(code::xml_decl);
  if (v.size() < 3 || v[0] != '1' || v[1] != '.') return fail(code::xml_decl);
  for (std::size_t i = 2; i < v.size(); ++i)
    if (!is_digit(static_cast<std::uint8_t>(v[i]))) return fail(code::xml_decl);
  if (next_is("encoding")) {
    if (!pseudo("encoding", v) || v.empty() || !is_letter(static_cast<std::uint8_t>(v[0])))
      return fail(code::xml_decl);
    for (char ch : v) {
      const auto c = static_cast<std::uint8_t>(ch);
      if (!is_letter(c) && !is_digit(c) && c != '.' && c != '_' && c != '-') return fail(code::xml_decl);
    }
  }
  if (next_is("standalone")) {
    if (!pseudo("standalone", v) || (v != "yes" && v != "no")) return fail(code::xml_decl);
  }
  skip_ws();
  if (!starts(pos_, "?>")) return fail(code::xml_decl);
  pos_ += 2;
  return true;
}

bool Reader::misc() {
  for (;;) {
    skip_ws();
    if (starts(pos_, "<!--")) {
      if (!comment(true)) return false;
    } else if (starts(pos_, "<?")) {
      if (!pi(true)) return false;
    } else {
      return true;
    }
  }
}

// At "<!--".
bool Reader::comment(bool attach) {
  const std::size_t from = pos_ + 4;
  const std::size_t dashes = find("--", from);
  if (dashes == std::string_view::npos) return fail(code::xml_comment);
  bool replaced = false, has_cr = false;
  if (!characters(from, dashes, replaced, has_cr)) return false;
  if (at(dashes + 2) != '>') return fail(code::xml_comment);
  pos_ = dashes + 3;
  if (attach) add_other();
  return true;
}

// At "<?".
bool Reader::pi(bool attach) {
  pos_ += 2;
  std::size_t from;
  if (!qname(from)) return false;
  const std::string_view target = slice(from, pos_ - from);
  if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
      (target[2] | 0x20) == 'l')
    return fail(code::xml_pi);
  if (target.find(':') != std::string_view::npos) return fail(code::xml_pi);
  const std::size_t close = find("?>", pos_);
  if (close == std::string_view::npos) return fail(code::xml_pi);
  if (close != pos_ && !is_ws(s_[pos_])) return fail(code::xml_pi);
  bool replaced = false, has_cr = false;
  if (!characters(pos_, close, replaced, has_cr)) return false;
  pos_ = close + 2;
  if (attach) add_other();
  return true;
}

// At "&": appends the reference's text to `out` and moves past ";". A name holding a non-ASCII
// byte is never a known one, however long its UTF-16 form.
bool Reader::reference(std::string& out) {
  const std::size_t from = pos_ + 1;
  std::size_t semi = from;
  while (semi < n_ && semi - from <= 15 && s_[semi] != ';') ++semi;
  if (semi >= n_ || s_[semi] != ';' || semi - from > 15) return fail(code::xml_entity);
  const std::string_view name = slice(from, semi - from);
  pos_ = semi + 1;
  if (name == "lt") {
    out.push_back('<');
  } else if (name == "gt") {
    out.push_back('>');
  } else if (name == "amp") {
    out.push_back('&');
  } else if (name == "apos") {
    out.push_back('\'');
  } else if (name == "quot") {
    out.push_back('"');
  } else if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return fail(code::xml_entity);
    std::uint32_t cp = 0;
    for (char ch : digits) {
      const auto c = static_cast<std::uint8_t>(ch);
      std::uint32_t v;
      if (is_digit(c)) {
        v = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
      } else {
        return fail(code::xml_entity);
      }
      // 8 hexadecimal digits fill 32 bits exactly; 8 decimal digits stay below 10^8.
      cp = cp * (hex ? 16 : 10) + v;
    }
    if (!valid_code_point(cp)) return fail(code::xml_char);
    put_utf8(cp, out);
  } else {
    return fail(code::xml_entity);
  }
  return true;
}

// One attribute, at its name; appended to the attribute table with its namespace unresolved.
bool Reader::attribute() {
  std::size_t name_from;
  if (!qname(name_from)) return false;
  const std::string_view name = slice(name_from, pos_ - name_from);
  skip_ws();
  if (at(pos_) != '=') return fail(code::xml_attr);
  ++pos_;
  skip_ws();
  const std::uint8_t q = at(pos_);
  if (q != '"' && q != '\'') return fail(code::xml_attr);
  ++pos_;
  const std::size_t from = pos_;
  // The value stays a range of the source until something in it changes.
  Run run{from};
  for (;;) {
    while (pos_ < n_ && !(kClass[s_[pos_]] & kValueStop)) ++pos_;
    if (pos_ >= n_) return fail(code::xml_attr);
    const std::uint8_t c = s_[pos_];
    if (c == q) break;
    if (c == '"' || c == '\'') {
      ++pos_;
    } else if (c == '<') {
      return fail(code::xml_attr);
    } else if (c == '&') {
      to_pool(run);
      if (!reference(d_.pool_)) return false;
      run.from = pos_;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      to_pool(run);
      d_.pool_.push_back(' ');
      pos_ += (c == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
      run.from = pos_;
    } else if (!step_character(run)) {
      return false;
    }
  }
  Attr a;
  a.name = intern(name);
  if (run.pooled) {
    d_.pool_.append(slice(run.from, pos_ - run.from));
    if (!pool_room()) return false;
    a.offset = static_cast<std::uint32_t>(run.pool_from);
    a.length = static_cast<std::uint32_t>(d_.pool_.size() - run.pool_from);
    a.pooled = true;
  } else {
    a.offset = static_cast<std::uint32_t>(from);
    a.length = static_cast<std::uint32_t>(pos_ - from);
  }
  ++pos_;  // the closing quote
  d_.attrs_.push_back(a);
  return true;
}

void Reader::bind(std::uint32_t prefix, std::uint32_t ns) {
  undo_.push_back(Undo{prefix, info_[prefix].bound});
  info_[prefix].bound = ns;
}

// Applies the namespace declarations among the element's attributes, then resolves the
// namespaces of the element and its attributes.
bool Reader::namespaces(NodeId element, std::size_t first_attr) {
  const std::size_t last_attr = d_.attrs_.size();
  for (std::size_t i = first_attr; i < last_attr; ++i) {
    const Attr a = d_.attrs_[i];
    if (a.name != xmlns_ && prefix_of(a.name) != xmlns_) continue;
    const std::string_view value = d_.bytes(a.offset, a.length, a.pooled);
    const std::uint32_t ns = intern(value, !a.pooled);
    if (a.name == xmlns_) {
      bind(0, ns);
      continue;
    }
    const std::string_view local = keys_[a.name].substr(6);  // after "xmlns:"
    if (value.empty() || local == "xmlns" || local == "xml") return fail(code::xml_namespace);
    bind(intern(local), ns);
  }

  const std::uint32_t qname = d_.nodes_[element].b;  // the interned name, until resolved
  const std::uint32_t prefix = prefix_of(qname);
  const std::uint32_t ns = info_[prefix].bound;
  if (ns == kUnbound) return fail(code::xml_namespace);  // the default is never unbound
  d_.nodes_[element].b = kTagElement | element_name(qname, ns);

  // Declarations never share a local name among themselves (their qualified names differ and
  // "xmlns:xmlns" is refused), so they take part in the check below only when some other
  // attribute is in their namespace too, through a prefix bound to it.
  std::size_t declarations = 0, qualified = 0;
  bool in_xmlns = false;
  for (std::size_t i = first_attr; i < last_attr; ++i) {
    Attr& a = d_.attrs_[i];
    const std::uint32_t p = prefix_of(a.name);
    if (a.name == xmlns_ || p == xmlns_) {
      a.ns = xmlns_ns_;
      ++declarations;
      continue;
    }
    if (p != 0) {
      const std::uint32_t bound = info_[p].bound;
      if (bound == kUnbound) return fail(code::xml_namespace);
      a.ns = bound;
      ++qualified;
      if (bound == xmlns_ns_) in_xmlns = true;
    }
  }
  if (in_xmlns) qualified += declarations;
  // Two attributes in one namespace with one local name. (Unqualified ones were compared by
  // their qualified names already.)
  if (qualified < 2) return true;
  auto counted = [&](const Attr& a) {
    return a.ns != 0 && (in_xmlns || (a.name != xmlns_ && prefix_of(a.name) != xmlns_));
  };
  auto local_of = [&](const Attr& a) {
    const std::string_view k = keys_[a.name];
    return k.substr(k.find(':') + 1);
  };
  if (qualified <= kLinearAttrs) {
    for (std::size_t i = first_attr; i < last_attr; ++i) {
      const Attr& a = d_.attrs_[i];
      if (!counted(a)) continue;
      for (std::size_t j = first_attr; j < i; ++j)
        if (counted(d_.attrs_[j]) && d_.attrs_[j].ns == a.ns && local_of(d_.attrs_[j]) == local_of(a))
          return fail(code::xml_attr_duplicate);
    }
    return true;
  }
  // Many: sorted by namespace and local name, a duplicate stands next to its twin.
  std::vector<std::pair<std::uint32_t, std::string_view>> keys;
  keys.reserve(qualified);
  for (std::size_t i = first_attr; i < last_attr; ++i)
    if (counted(d_.attrs_[i])) keys.emplace_back(d_.attrs_[i].ns, local_of(d_.attrs_[i]));
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return fail(code::xml_attr_duplicate);
  return true;
}

// At "<" of a start tag.
bool Reader::start_tag(bool& empty) {
  if (open_.size() + 1 > static_cast<std::size_t>(kMaxDepth)) return fail(code::xml_depth);
  ++pos_;
  std::size_t name_from;
  if (!qname(name_from)) return false;
  const auto name_length = static_cast<std::uint32_t>(pos_ - name_from);
  const std::uint32_t name_id = intern(slice(name_from, name_length));
  const auto id = static_cast<NodeId>(d_.nodes_.size());
  // The name's id stands in `b` until namespaces() resolves the element's name.
  d_.nodes_.push(Node{id + 1, name_id});
  const std::size_t first_attr = d_.attrs_.size();
  for (;;) {
    const std::size_t ws = skip_ws();
    const std::uint8_t c = at(pos_);
    if (c == '/' && at(pos_ + 1) == '>') {
      pos_ += 2;
      empty = true;
      break;
    }
    if (c == '>') {
      ++pos_;
      empty = false;
      break;
    }
    if (ws == 0) return fail(code::xml_syntax);
    if (!attribute()) return false;
    // Same qualified name twice: each name remembers the last element that had it.
    const std::uint32_t added = d_.attrs_.back().name;
    if (info_[added].stamp == id) return fail(code::xml_attr_duplicate);
    info_[added].stamp = id;
  }
  if (d_.attrs_.size() > first_attr) {
    d_.attr_runs_.emplace_back(id, static_cast<std::uint32_t>(first_attr));
    d_.nodes_[id].a |= kHasAttrs;
  }
  open_.push_back(Open{id, static_cast<std::uint32_t>(name_from), name_length, undo_.size()});
  if (!namespaces(id, first_attr)) return false;
  if (empty) {
    const Open closed = open_.back();
    open_.pop_back();
    close(closed);
  }
  return true;
}

void Reader::close(const Open& closed) {
  Node& n = d_.nodes_[closed.node];
  n.a = (n.a & kHasAttrs) | static_cast<std::uint32_t>(d_.nodes_.size());
  while (undo_.size() > closed.undo) {
    info_[undo_.back().prefix].bound = undo_.back().ns;
    undo_.pop_back();
  }
}

// At "</" of the innermost open element.
bool Reader::end_tag() {
  pos_ += 2;
  std::size_t from;
  if (!qname(from)) return false;
  const Open closed = open_.back();
  if (slice(from, pos_ - from) != slice(closed.name_from, closed.name_length))
    return fail(code::xml_syntax);
  skip_ws();
  if (at(pos_) != '>') return fail(code::xml_syntax);
  ++pos_;
  open_.pop_back();
  close(closed);
  return true;
}

// At "<![CDATA[".
bool Reader::cdata() {
  const std::size_t from = pos_ + 9;
  const std::size_t close = find("]]>", from);
  if (close == std::string_view::npos) return fail(code::xml_cdata);
  bool replaced = false, has_cr = false;
  if (!characters(from, close, replaced, has_cr)) return false;
  Run run{from};
  pos_ = from;
  if (replaced || has_cr) {
    // Line ends normalised and ill-formed sequences replaced, into the pool.
    while (pos_ < close) {
      const std::uint8_t c = s_[pos_];
      if (c == '\r') {
        to_pool(run);
        d_.pool_.push_back('\n');
        pos_ += at(pos_ + 1) == '\n' && pos_ + 1 < close ? 2 : 1;
        run.from = pos_;
      } else if (c >= 0x80) {
        const Sequence q = sequence_at(s_, pos_, close);
        if (q.state == Sequence::State::IllFormed) {
          to_pool(run);
          d_.pool_.append(kReplacement);
          run.from = pos_ + q.length;
        }
        pos_ += q.length;
      } else {
        ++pos_;
      }
    }
  }
  pos_ = close;
  if (!add_text(run, true)) return false;
  pos_ = close + 3;
  return true;
}

// Content of the open elements, until the root element's end tag.
bool Reader::content() {
  // The text gathered since the last markup.
  Run run{pos_};
  while (!open_.empty()) {
    while (pos_ < n_ && !(kClass[s_[pos_]] & kTextStop)) ++pos_;
    if (pos_ >= n_) return fail(code::xml_syntax);
    const std::uint8_t c = s_[pos_];
    if (c == '<') {
      if (!add_text(run, false)) return false;
      const std::uint8_t next = at(pos_ + 1);
      if (next == '/') {
        if (!end_tag()) return false;
      } else if (next == '?') {
        if (!pi(true)) return false;
      } else if (next != '!') {
        bool empty = false;
        if (!start_tag(empty)) return false;
      } else if (starts(pos_, "<!--")) {
        if (!comment(true)) return false;
      } else if (starts(pos_, "<![CDATA[")) {
        if (!cdata()) return false;
      } else {
        return fail(code::xml_markup);
      }
      run.from = pos_;
    } else if (c == '&') {
      to_pool(run);
      if (!reference(d_.pool_)) return false;
      run.from = pos_;
    } else if (c == '\r') {
      to_pool(run);
      d_.pool_.push_back('\n');
      pos_ += at(pos_ + 1) == '\n' ? 2 : 1;
      run.from = pos_;
    } else if (c == ']') {
      if (starts(pos_, "]]>")) return fail(code::xml_syntax);
      ++pos_;
    } else if (!step_character(run)) {
      return false;
    }
  }
  return true;
}

std::optional<ErrorCode> Reader::run() {
  if (n_ >= kMaxText) return code::too_large;
  d_.nodes_.size_for(n_);
  // Room for an attribute per 16 bytes, about what word-processing parts hold: most parts never
  // copy the table to grow it, and pages never touched cost nothing.
  d_.attrs_.reserve(n_ / 16);
  add_other();  // the document node
  if (starts(0, "<?xml") && (is_ws(at(5)) || at(5) == '?')) {
    if (!declaration()) return code_;
  }
  if (!misc()) return code_;
  if (at(pos_) != '<' || pos_ >= n_ || at(pos_ + 1) == '!' || at(pos_ + 1) == '?')
    return code::xml_root;
  bool empty = false;
  if (!start_tag(empty)) return code_;
  if (!empty && !content()) return code_;
  if (!misc()) return code_;
  if (pos_ < n_) return code::xml_trailing;
  d_.nodes_[0].a = static_cast<std::uint32_t>(d_.nodes_.size());
  name_texts();
  return std::nullopt;
}

namespace {

Result<Doc> read(zip::ByteBuffer bytes, bool replace) {
  Doc doc;
  {
    Reader reader(doc, std::move(bytes), replace);
    if (std::optional<ErrorCode> code = reader.run()) return Refusal::error(*code);
  }
  return doc;
}

}  // namespace

Result<Doc> parse(UnitsView text) {
  if (text.size() >= kMaxText) return Refusal::error(code::too_large);
  return read(utf8_of(text), false);
}

Result<Doc> parse_bytes(zip::ByteBuffer bytes) {
  return read(std::move(bytes), true);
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

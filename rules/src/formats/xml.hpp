// The XML reader for document parts: strict, non-validating XML 1.0 with namespaces, supporting
// what word-processing parts use (declaration, elements, attributes, namespaces, text, character
// and predefined entity references, CDATA sections, comments, processing instructions). Document
// type declarations are refused; names are ASCII only.
//
// The first error ends the parse with one Refusal::error code:
//   "xml-decl"            a malformed XML declaration
//   "xml-root"            before the root element anything but whitespace, comments and
//                         processing instructions (a document type declaration, a byte-order
//                         mark), or no root element
//   "xml-trailing"        after the root element anything but whitespace, comments and
//                         processing instructions
//   "xml-name"            a name missing where one is required, or followed by a non-ASCII character
//   "xml-syntax"          "]]>" in text, an unclosed element, a mismatched end tag or one without
//                         ">", an attribute not preceded by whitespace
//   "xml-attr"            an attribute without "=", without a quote, with "<" in its value, or cut
//                         off by the end of the text
//   "xml-attr-duplicate"  two attributes with the same qualified name, or the same namespace name
//                         and local name
//   "xml-namespace"       an unbound prefix, or a forbidden namespace declaration ("xmlns:xml",
//                         "xmlns:xmlns", a prefix bound to the empty text)
//   "xml-depth"           an element nested deeper than 256 levels
//   "xml-char"            an invalid character in text, an attribute value, a comment, a
//                         processing instruction or a CDATA section, or a reference to one
//   "xml-entity"          an unknown or malformed reference
//   "xml-comment"         a comment without "-->", or with "--" inside
//   "xml-cdata"           a CDATA section without "]]>"
//   "xml-markup"          "<!" in content that starts neither a comment nor a CDATA section
//   "xml-pi"              a processing instruction targeted "xml" (any case) or with ":", not
//                         closed by "?>", or whose target is not followed by whitespace or "?>"
// A text whose UTF-8 form has 2^32 - 16 bytes or more is refused with "too-large" (positions are
// 32-bit).
//
// The reader works on UTF-8 bytes in place: parse() takes UTF-16 text and reads its UTF-8 form,
// parse_bytes() reads part bytes as they are. Nodes are two 32-bit words each, kept in chunks
// that are never moved; a text or attribute value is a range of the source when the reader left
// it unchanged, else a range of one pool of decoded text, both UTF-8, and only the texts asked
// for are turned into UTF-16. Names and namespace names are interned once. Work is linear in the
// text: each prefix's innermost binding is found directly, an attribute name repeated on one
// element by a mark on the name; recursion is not used, so depth costs no stack.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/byte_buffer.hpp"
#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::xml {

inline constexpr int kMaxDepth = 256;
// The namespace names the Namespaces in XML recommendation fixes for the prefixes "xml" and
// "xmlns".
inline constexpr char16_t kXmlNamespace[] = u"http://www.w3.org/XML/1998/namespace";
inline constexpr char16_t kXmlnsNamespace[] = u"http://www.w3.org/2000/xmlns/";

using NodeId = std::uint32_t;
enum class Kind : std::uint8_t { Element, Text, Other };

// One node, read through Doc. The top two bits of `b` give the kind. An element holds its
// subtree end and whether it has attributes in `a`, its interned (name, namespace) pair in `b`;
// a text node its offset in `a` and its length in `b`; the document node, comments and
// processing instructions their subtree end in `a`.
struct Node {
  std::uint32_t a;
  std::uint32_t b;
};

struct Attr {
  std::uint32_t name = 0;    // interned qualified name
  std::uint32_t ns = 0;      // interned namespace name; 0: none
  std::uint32_t offset = 0;  // the value's bytes: in the source, or in the pool when `pooled`
  std::uint32_t length = 0;
  bool pooled = false;
};

// Nodes in chunks of a fixed size chosen from the text's length: appending never moves a node.
class NodeTable {
 public:
  void size_for(std::size_t text_bytes);
  std::size_t size() const noexcept { return size_; }
  Node& operator[](std::size_t i) noexcept { return chunks_[i >> shift_][i & mask()]; }
  const Node& operator[](std::size_t i) const noexcept { return chunks_[i >> shift_][i & mask()]; }
  void push(Node n);

 private:
  std::size_t mask() const noexcept { return (std::size_t{1} << shift_) - 1; }
  std::vector<std::unique_ptr<Node[]>> chunks_;
  unsigned shift_ = 10;
  std::size_t size_ = 0;
};

// A parsed document. Node 0 is the document node; nodes are stored in document order
// (pre-order), so node i's descendants are exactly the nodes i + 1 .. end(i) - 1. Accessors
// given a position outside the table throw std::out_of_range (a logic fault, reported as
// "panic"), never read out of bounds.
class Doc {
 public:
  std::size_t size() const noexcept { return nodes_.size(); }
  const Node& node(NodeId n) const;
  Kind kind(NodeId n) const;
  bool is_element(NodeId n) const { return kind(n) == Kind::Element; }
  // One past the last node of n's subtree.
  NodeId end(NodeId n) const;

  // Element names (empty for other kinds). The prefix is the part of the qualified name before
  // its first ":", none when there is none; the local name is the rest.
  UnitsView qname(NodeId n) const;
  UnitsView local_name(NodeId n) const;
  std::optional<UnitsView> prefix(NodeId n) const;
  // The element's namespace name; none when it has no namespace.
  std::optional<UnitsView> ns(NodeId n) const;
  // Whether the element has namespace `ns` and local name `local`.
  bool is(NodeId n, UnitsView ns, UnitsView local) const;
  // The same with the namespace given by its interned id (find_ns), never matching id 0.
  bool is_in(NodeId n, std::uint32_t ns_id, UnitsView local) const;
  // The interned id of a namespace name, 0 when the document never names it.
  std::uint32_t find_ns(UnitsView ns) const;

  std::span<const Attr> attributes(NodeId n) const;
  UnitsView attr_qname(const Attr& a) const { return name_text(a.name); }
  UnitsView attr_local_name(const Attr& a) const;
  std::optional<UnitsView> attr_ns(const Attr& a) const { return ns_text(a.ns); }
  Units value(const Attr& a) const;
  // The value of the element's attribute with this qualified name, or none.
  std::optional<Units> attribute(NodeId n, UnitsView qname) const;
  // The value of the element's attribute with this namespace name and local name, or none.
  std::optional<Units> attribute_ns(NodeId n, UnitsView ns, UnitsView local) const;

  // A text node's text (empty for other kinds), or appended to `out`.
  Units text(NodeId n) const;
  void append_text(NodeId n, Units& out) const;

  // Children in document order: first_child gives none for a childless node, next_sibling none
  // after the last child.
  std::optional<NodeId> first_child(NodeId n) const;
  std::optional<NodeId> next_sibling(NodeId parent, NodeId child) const;
  std::vector<NodeId> element_children(NodeId n) const;

 private:
  friend class Reader;
  struct ElementName {
    std::uint32_t qname;
    std::uint32_t ns;
    std::uint32_t local;  // where the local name starts in the qualified name
  };
  const ElementName& element_name(NodeId n) const;
  UnitsView name_text(std::uint32_t id) const;
  std::optional<UnitsView> ns_text(std::uint32_t id) const;
  std::string_view bytes(std::uint32_t offset, std::uint32_t length, bool pooled) const;
  std::uint32_t text_length(NodeId n, const Node& t) const;

  zip::ByteBuffer source_;  // UTF-8
  std::string pool_;        // decoded texts, UTF-8
  NodeTable nodes_;
  std::vector<Attr> attrs_;
  // Elements with attributes, in document order: the node and its first attribute (the next
  // entry's first attribute ends its run).
  std::vector<std::pair<NodeId, std::uint32_t>> attr_runs_;
  // Text nodes of 2^30 - 1 bytes or more: the node and its length.
  std::vector<std::pair<NodeId, std::uint32_t>> long_texts_;
  std::vector<ElementName> element_names_;
  // Interned texts, by id: where each is in `name_units_`; entry 0 is the empty text, meaning
  // "none".
  std::vector<std::pair<std::uint32_t, std::uint32_t>> names_;
  Units name_units_;
};

// Reads UTF-16 `text` into a Doc, or refuses with one of the codes above. A surrogate not in a
// pair is an invalid character.
Result<Doc> parse(UnitsView text);

// Reads UTF-8 bytes, which the Doc keeps, into a Doc: as parse() of their decoding with invalid
// sequences replaced by U+FFFD (a byte-order mark is kept), without making that decoding.
Result<Doc> parse_bytes(zip::ByteBuffer bytes);

// Whether `code` is one of the fifteen "xml-*" syntax codes above (not "too-large").
bool is_syntax_code(std::string_view code) noexcept;

// Element nodes below `n` (n excluded), in document order.
std::vector<NodeId> descendants(const Doc& doc, NodeId n);

// The texts of all text nodes below `n`, concatenated in document order.
Units text_content(const Doc& doc, NodeId n);

}  // namespace morvid::xml

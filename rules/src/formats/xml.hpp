// The XML reader for document parts: strict, non-validating XML 1.0 with namespaces over UTF-16
// text, supporting what word-processing parts use (declaration, elements, attributes,
// namespaces, text, character and predefined entity references, CDATA sections, comments,
// processing instructions). Document type declarations are refused; names are ASCII only.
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
// A text of 2^32 - 16 units or more is refused with "too-large" (node positions are 32-bit).
//
// The node table is compact: names and namespace names are interned once, and each text or
// attribute value is a range of the source text when the reader left it unchanged, else a range
// of one shared buffer of decoded text. Work is linear in the text (attribute duplicates are
// found through a hash set on elements with many attributes); recursion is not used, so depth
// costs no stack.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A stretch of decoded text: in the source (`pooled` false) or in the decoded-text buffer.
struct Span {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  bool pooled = false;
};

struct Attr {
  std::uint32_t name = 0;  // interned qualified name
  std::uint32_t ns = 0;    // interned namespace name; 0: none
  Span value;
};

struct Node {
  // One past the last node of this node's subtree: nodes are stored in document order
  // (pre-order), so node i's descendants are exactly the nodes i + 1 .. end - 1.
  std::uint32_t end = 0;
  // Element: interned qualified name and namespace name (0: none). Text: where its text is
  // (offset and length; see text()). Sharing the fields keeps a node at 24 bytes.
  std::uint32_t name = 0;
  std::uint32_t ns = 0;
  std::uint32_t attr_begin = 0;  // element: its attributes in the attribute table
  std::uint32_t attr_end = 0;
  Kind kind = Kind::Other;
  bool pooled = false;  // text: held in the decoded-text buffer, not the source

  Span text() const noexcept { return Span{name, ns, pooled}; }
};

// A parsed document. Node 0 is the document node; accessors given a position outside the table
// throw std::out_of_range (a logic fault, reported as "panic"), never read out of bounds.
class Doc {
 public:
  std::size_t size() const noexcept { return nodes_.size(); }
  const Node& node(NodeId n) const { return nodes_.at(n); }
  Kind kind(NodeId n) const { return node(n).kind; }
  bool is_element(NodeId n) const { return kind(n) == Kind::Element; }

  // Element names. The prefix is the part of the qualified name before its first ":", empty
  // (and has_prefix false) when there is none; the local name is the rest.
  UnitsView qname(NodeId n) const { return name_text(node(n).name); }
  UnitsView local_name(NodeId n) const;
  std::optional<UnitsView> prefix(NodeId n) const;
  // The element's namespace name; none when it has no namespace.
  std::optional<UnitsView> ns(NodeId n) const { return ns_text(node(n).ns); }
  // Whether the element has namespace `ns` and local name `local`.
  bool is(NodeId n, UnitsView ns, UnitsView local) const;

  std::span<const Attr> attributes(NodeId n) const;
  UnitsView attr_qname(const Attr& a) const { return name_text(a.name); }
  UnitsView attr_local_name(const Attr& a) const;
  std::optional<UnitsView> attr_ns(const Attr& a) const { return ns_text(a.ns); }
  UnitsView value(const Attr& a) const { return view(a.value); }
  // The value of the element's attribute with this qualified name, or none.
  std::optional<UnitsView> attribute(NodeId n, UnitsView qname) const;
  // The value of the element's attribute with this namespace name and local name, or none.
  std::optional<UnitsView> attribute_ns(NodeId n, UnitsView ns, UnitsView local) const;

  // A text node's text (empty for other kinds).
  UnitsView text(NodeId n) const;

  // Children in document order: first_child gives none for a childless node, next_sibling none
  // after the last child.
  std::optional<NodeId> first_child(NodeId n) const;
  std::optional<NodeId> next_sibling(NodeId parent, NodeId child) const;
  std::vector<NodeId> element_children(NodeId n) const;

 private:
  friend class Reader;
  friend Result<Doc> parse(Units text);
  UnitsView name_text(std::uint32_t id) const { return names_.at(id); }
  std::optional<UnitsView> ns_text(std::uint32_t id) const;
  UnitsView view(const Span& s) const;

  Units source_;
  Units pool_;
  std::vector<Node> nodes_;
  std::vector<Attr> attrs_;
  std::deque<Units> names_;  // interned texts; entry 0 is the empty text, meaning "none"
};

// Reads `text` (which the Doc keeps) into a Doc, or refuses with one of the codes above.
Result<Doc> parse(Units text);

// Whether `code` is one of the fifteen "xml-*" syntax codes above (not "too-large").
bool is_syntax_code(std::string_view code) noexcept;

// Element nodes below `n` (n excluded), in document order.
std::vector<NodeId> descendants(const Doc& doc, NodeId n);

// The texts of all text nodes below `n`, concatenated in document order.
Units text_content(const Doc& doc, NodeId n);

}  // namespace morvid::xml

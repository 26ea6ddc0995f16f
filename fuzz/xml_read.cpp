// The XML reader for document parts, and every accessor over what it reads. Input: a mode byte,
// then the text (see units_of); mode bit 1 reads the rest as part bytes instead (UTF-8 with
// invalid sequences replaced), as DOCX extraction does.
//
// Broken promises: a refusal that is not one of the reader's codes; an accessor that throws
// (a node table that does not hold together); a subtree end outside the table or before its node.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "import/docx.hpp"
#include "formats/xml.hpp"

namespace {

using namespace morvid;

void walk(const xml::Doc& doc) {
  const std::size_t n = doc.size();
  fuzz::expect(n >= 1 && doc.end(0) == n, "the document node spans the table");
  std::size_t text_units = 0;
  for (xml::NodeId i = 0; i < n; ++i) {
    const xml::NodeId end = doc.end(i);
    fuzz::expect(end > i && end <= n, "a subtree ends inside the table, after its node");
    if (doc.kind(i) == xml::Kind::Text) {
      text_units += doc.text(i).size();
      continue;
    }
    if (!doc.is_element(i)) continue;
    const UnitsView q = doc.qname(i);
    fuzz::expect(!q.empty(), "an element has a name");
    const std::optional<UnitsView> prefix = doc.prefix(i);
    const UnitsView local = doc.local_name(i);
    fuzz::expect(!prefix || prefix->size() + 1 + local.size() == q.size(),
                 "prefix and local name make the qualified name");
    const std::optional<UnitsView> ns = doc.ns(i);
    if (ns) fuzz::expect(doc.is(i, *ns, local), "an element is its own name");
    for (const xml::Attr& a : doc.attributes(i)) {
      const UnitsView aq = doc.attr_qname(a);
      fuzz::expect(doc.attribute(i, aq).has_value(), "an attribute is found by its name");
      const std::optional<UnitsView> ans = doc.attr_ns(a);
      if (ans)
        fuzz::expect(doc.attribute_ns(i, *ans, doc.attr_local_name(a)).has_value(),
                     "an attribute is found by its namespace name");
      (void)doc.value(a);
    }
    std::size_t children = 0;
    for (std::optional<xml::NodeId> c = doc.first_child(i); c; c = doc.next_sibling(i, *c)) {
      fuzz::expect(*c > i && *c < end, "a child lies inside its parent's subtree");
      ++children;
    }
    fuzz::expect(doc.element_children(i).size() <= children, "element children are children");
  }
  fuzz::expect(xml::descendants(doc, 0).size() < n, "descendants are nodes");
  fuzz::expect(xml::text_content(doc, 0).size() == text_units, "text content joins the texts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool bytes = (data[0] & 2) != 0;
  Result<xml::Doc> doc = bytes ? import::parse_xml(fuzz::Bytes(data + 1, size - 1))
                               : xml::parse(fuzz::units_of(fuzz::Bytes(data, size)));
  if (!doc.ok()) {
    const Refusal& r = doc.refusal();
    fuzz::expect(r.is_error() && xml::is_syntax_code(r.code()), "the reader refuses with its codes");
    return 0;
  }
  try {
    walk(doc.value());
  } catch (const std::exception& e) {
    fuzz::broken(std::string("an accessor threw: ") + e.what());
  }
  return 0;
}

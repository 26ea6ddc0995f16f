// The XML reader on its edge cases: accepted texts with their root's text content, and refused
// texts with their codes.
#include "formats/xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace morvid::xml {
namespace {

using testing::U;

// "ok:" followed by the root's text content, or the refusal's code.
std::string outcome(const Units& text) {
  // Node 0 is the document; its element children should be the single root.
  Result<Doc> r = parse(text);
  if (!r.ok()) return r.refusal().code();
  const Doc& d = r.value();
  const std::vector<NodeId> kids = d.element_children(0);
  if (kids.size() != 1) return "no single root";
  return "ok:" + to_utf8(text_content(d, kids[0]));
}
std::string outcome(std::string_view utf8) {
  return outcome(U(utf8));
}

// depth nested empty elements, so text content is empty and only the depth varies.
Units nested(int depth) {
  Units s;
  for (int i = 0; i < depth; ++i) s += u"<e>";
  for (int i = 0; i < depth; ++i) s += u"</e>";
  return s;
}

TEST(XmlRead, EdgeCases) {
  // text is UTF-8 source turned into units; want is "ok:" plus the root's text content, or the
  // refusal code.
  struct Case {
    const char* text;
    const char* want;
  };
  // Among the text cases: "]]>" is refused in text but taken in an attribute. Character references
  // may run to 8 digits counting leading zeros, but 9 are refused. Only the five predefined named
  // entities are known. CR LF and lone CR become LF in text and CDATA. A DOCTYPE is refused inside
  // an element and, before the root, leaves no root.
  const Case cases[] = {
      // Text, references and line ends.
      {"<a>x]]>y</a>", "xml-syntax"},
      {"<a b='x]]>y'>t</a>", "ok:t"},
      {"<a>&#65;&#x42;&#x0063;&lt;&gt;&amp;&apos;&quot;</a>", "ok:ABc<>&'\""},
      {"<a>&#0;</a>", "xml-char"},
      {"<a>&#xD800;</a>", "xml-char"},
      {"<a>&#x110000;</a>", "xml-char"},
      {"<a>&#x1F600;</a>", "ok:\xF0\x9F\x98\x80"},
      {"<a>&#00000065;</a>", "ok:A"},
      {"<a>&#000000065;</a>", "xml-entity"},
      {"<a>&#x000000041;</a>", "xml-entity"},
      {"<a>&nbsp;</a>", "xml-entity"},
      {"<a>&amp</a>", "xml-entity"},
      {"<a>&;</a>", "xml-entity"},
      {"<a>&#;</a>", "xml-entity"},
      {"<a>&#x;</a>", "xml-entity"},
      {"<a>&#1a;</a>", "xml-entity"},
      {"<a>&abcdefghijklmnop;</a>", "xml-entity"},
      {"<a>a\r\nb\rc\n</a>", "ok:a\nb\nc\n"},
      {"<a><![CDATA[x\r\ny<&]]></a>", "ok:x\ny<&"},
      {"<a><![CDATA[x</a>", "xml-cdata"},
      {"<a><!DOCTYPE a></a>", "xml-markup"},
      {"<a>\x01</a>", "xml-char"},
      {"<a>\xEF\xBF\xBE</a>", "xml-char"},
      // Attribute values.
      {"<a b='x\ty\r\nz'/>", "ok:"},
      {"<a b='x<y'/>", "xml-attr"},
      {"<a b='x", "xml-attr"},
      {"<a b=x/>", "xml-attr"},
      {"<a b/>", "xml-attr"},
      {"<a b='1'c='2'/>", "xml-syntax"},
      {"<a b='1' b='2'/>", "xml-attr-duplicate"},
      {"<a xmlns:p='u' xmlns:q='u' p:b='1' q:b='2'/>", "xml-attr-duplicate"},
      {"<a xmlns:p='u' xmlns:q='v' p:b='1' q:b='2'/>", "ok:"},
      {"<a xmlns:z='http://www.w3.org/2000/xmlns/' xmlns:f='u' z:f='1'/>", "xml-attr-duplicate"},
      {"<a xmlns:z='http://www.w3.org/2000/xmlns/' xmlns:f='u' z:g='1'/>", "ok:"},
      {"<a b='&#0;'/>", "xml-char"},
      // Namespaces.
      {"<p:a/>", "xml-namespace"},
      {"<a p:b='1'/>", "xml-namespace"},
      {"<a xml:lang='en'/>", "ok:"},
      {"<xml:a/>", "ok:"},
      {"<a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>", "xml-namespace"},
      {"<a xmlns:xmlns='u'/>", "xml-namespace"},
      {"<a xmlns:p=''/>", "xml-namespace"},
      {"<a xmlns=''/>", "ok:"},
      {"<xmlns:a/>", "xml-namespace"},
      {"<a><p:b xmlns:p='u'/><p:c/></a>", "xml-namespace"},
      // Names.
      {"<\xC3\xA9/>", "xml-name"},
      {"<a\xC3\xA9/>", "xml-name"},
      {"<a:1/>", "xml-name"},
      {"<1a/>", "xml-name"},
      {"<a>x</b>", "xml-syntax"},
      {"<a>x</a", "xml-syntax"},
      {"<a>x", "xml-syntax"},
      {"<a>x</a >", "ok:x"},
      // Prolog, declaration and trailing matter.
      {"<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>", "ok:"},
      {"<?xml version=\"1.10\"?>\n<!-- c --><?pi data?><a/><!-- d -->\n", "ok:"},
      {"<?xml version='2.0'?><a/>", "xml-decl"},
      {"<?xml version='1.'?><a/>", "xml-decl"},
      {"<?xml encoding='UTF-8'?><a/>", "xml-decl"},
      {"<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>", "xml-decl"},
      {"<?xml version='1.0' encoding='8bit'?><a/>", "xml-decl"},
      {"<?xml version='1.0'encoding='UTF-8'?><a/>", "xml-decl"},
      {"<?xml version='1.0' standalone='maybe'?><a/>", "xml-decl"},
      {"<?xml version='1.0'><a/>", "xml-decl"},
      {" <?xml version='1.0'?><a/>", "xml-pi"},
      {"<?xml-stylesheet href='x'?><a/>", "ok:"},
      {"\xEF\xBB\xBF<a/>", "xml-root"},
      {"<!DOCTYPE a><a/>", "xml-root"},
      {"<?xml version='1.0'?><!-- only -->", "xml-root"},
      {"", "xml-root"},
      {"text", "xml-root"},
      {"<a/><b/>", "xml-trailing"},
      {"<a/>x", "xml-trailing"},
      // Comments and processing instructions.
      {"<a><!-- x -- y --></a>", "xml-comment"},
      {"<a><!-- x </a>", "xml-comment"},
      {"<a><!---></a>", "xml-comment"},
      {"<a><!----></a>", "ok:"},
      {"<a><!-- \x01 --></a>", "xml-char"},
      {"<a><?p?></a>", "ok:"},
      {"<a><?p x?></a>", "ok:"},
      {"<a><?px?></a>", "ok:"},
      {"<a><?p:x y?></a>", "xml-pi"},
      {"<a><?XmL y?></a>", "xml-pi"},
      {"<a><?p y</a>", "xml-pi"},
      {"<a><?p\x01?></a>", "xml-pi"},
      {"<a><?p \x01?></a>", "xml-char"},
  };
  // Each failure prints its case text.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.text;
}

// Part bytes are read in place as their UTF-8 decoding with ill-formed sequences replaced by
// U+FFFD would be read: the same verdict and text for every case.
TEST(XmlRead, PartBytesReadAsTheirDecoding) {
  const char* texts[] = {
      "<a>x\xFFy</a>", "<a b='\xC3'>\xC3</a>", "<a><![CDATA[\xFF\r\n]]></a>", "<a><!-- \xFF --></a>",
      "<a><?p \xFF?></a>", "<a\xFF/>", "<a>\xEF\xBF\xBE</a>", "<a>\xED\xA0\x80</a>", "\xEF\xBB\xBF<a/>",
      "<a>\xF0\x9F\x98</a>", "<a>\xF4\x90\x80\x80&#x41;\r</a>", "<a>&\xC3\xA9;</a>", "<a>\xC3\xA9\r\n\xE2\x82\xAC</a>",
      "<a xmlns:p='u\xFF' xmlns:q='u\xFE' p:b='1' q:b='2'/>", "<a xmlns:p='u\xFF' xmlns:q='u' p:b='1' q:b='2'/>",
      "<a b='\xFF\t&amp;'>\xC0\x80]]</a>", "<a>\x01</a>", "<a>x</a>\xFF",
  };
  for (const char* t : texts) {
    const std::string text = t;
    // The raw bytes go straight to parse_bytes. The comparison value comes from parse on from_utf8
    // of the same text, adding each root attribute's value after "|".
    Result<Doc> r = parse_bytes(zip::ByteBuffer(text.begin(), text.end()));
    std::string got = r.ok() ? "" : r.refusal().code();
    if (r.ok()) {
      const std::vector<NodeId> kids = r.value().element_children(0);
      got = "ok:" + to_utf8(text_content(r.value(), kids.at(0)));
      for (const Attr& a : r.value().attributes(kids.at(0))) got += "|" + to_utf8(r.value().value(a));
    }
    Result<Doc> want_doc = parse(from_utf8(text));
    std::string want = want_doc.ok() ? "" : want_doc.refusal().code();
    if (want_doc.ok()) {
      const std::vector<NodeId> kids = want_doc.value().element_children(0);
      want = "ok:" + to_utf8(text_content(want_doc.value(), kids.at(0)));
      for (const Attr& a : want_doc.value().attributes(kids.at(0))) want += "|" + to_utf8(want_doc.value().value(a));
    }
    EXPECT_EQ(got, want) << t;
  }
  // Two namespace names that decode alike are one namespace.
  const std::string same = "<a xmlns:p='u\xFF' xmlns:q='u\xFE' p:b='1' q:b='2'/>";
  // parse_bytes must fail here, since refusal() is called on the result without a check.
  EXPECT_EQ(parse_bytes(zip::ByteBuffer(same.begin(), same.end())).refusal().code(), "xml-attr-duplicate");
}

// A prefix declared again inside an element is bound to its new name there and to its old one
// again after it, however many prefixes are in scope.
TEST(XmlRead, PrefixScopes) {
  // A thousand extra prefixes bound on the root. b rebinds p and q7, and c also uses q8, which
  // comes from the root.
  std::string text = "<a xmlns:p='u'";
  for (int i = 0; i < 1000; ++i) text += " xmlns:q" + std::to_string(i) + "='n" + std::to_string(i) + "'";
  text += "><b xmlns:p='v' xmlns:q7='w'><p:c q7:x='1' q8:x='2'/></b><p:d q7:x='1'/></a>";
  Result<Doc> r = parse(U(text));
  ASSERT_TRUE(r.ok());
  const Doc& d = r.value();
  // Element descendants in document order: b, c, d.
  const std::vector<NodeId> all = descendants(d, d.element_children(0).at(0));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(d.ns(all[1]), std::optional<UnitsView>(u"v"));
  EXPECT_EQ(d.attr_ns(d.attributes(all[1])[0]), std::optional<UnitsView>(u"w"));
  EXPECT_EQ(d.attr_ns(d.attributes(all[1])[1]), std::optional<UnitsView>(u"n8"));
  EXPECT_EQ(d.ns(all[2]), std::optional<UnitsView>(u"u"));
  // After b closes, d sees p and q7 bound as on the root again.
  EXPECT_EQ(d.attr_ns(d.attributes(all[2])[0]), std::optional<UnitsView>(u"n7"));
  // An element after the root is refused as trailing matter, even with a bound prefix.
  EXPECT_EQ(outcome(text + "<q7:e/>"), "xml-trailing");
  // p is bound only on b, so c, a sibling of b, meets an unbound prefix.
  EXPECT_EQ(outcome("<a><b xmlns:p='v'/><p:c/></a>"), "xml-namespace");
}

TEST(XmlRead, SurrogatesAndLimits) {
  // A lone surrogate in text is refused, a pair is taken.
  EXPECT_EQ(outcome(Units(u"<a>") + char16_t(0xD800) + u"</a>"), "xml-char");
  // A low surrogate before a high one is no pair, so it is refused.
  EXPECT_EQ(outcome(Units(u"<a>") + char16_t(0xDC00) + char16_t(0xD800) + u"</a>"), "xml-char");
  EXPECT_EQ(outcome(Units(u"<a b='") + char16_t(0xDFFF) + u"'/>"), "xml-char");
  EXPECT_EQ(outcome(Units(u"<a>") + char16_t(0xD83D) + char16_t(0xDE00) + u"</a>"),
            "ok:\xF0\x9F\x98\x80");
  // 256 levels are read, 257 refused.
  EXPECT_EQ(outcome(nested(256)), "ok:");
  EXPECT_EQ(outcome(nested(257)), "xml-depth");
  // Many attributes: duplicates are still found past the linear scan.
  Units many = u"<a";
  for (int i = 0; i < 40; ++i) many += u" n" + ascii_units(std::to_string(i)) + u"='1'";
  EXPECT_EQ(outcome(many + u"/>"), "ok:");
  EXPECT_EQ(outcome(many + u" n7='2'/>"), "xml-attr-duplicate");
  Units ns = u"<a xmlns:p='u' xmlns:q='u'";
  for (int i = 0; i < 40; ++i) ns += u" p:n" + ascii_units(std::to_string(i)) + u"='1'";
  // p and q name the same namespace, so p:n39 and q:n39 are one expanded name and collide.
  EXPECT_EQ(outcome(ns + u"/>"), "ok:");
  EXPECT_EQ(outcome(ns + u" q:n39='2'/>"), "xml-attr-duplicate");
}

TEST(XmlRead, NodeTable) {
  // The root carries two namespace declarations, an unprefixed attribute and a prefixed one
  // holding an entity reference.
  Result<Doc> r = parse(
      U("<?xml version='1.0'?><!--c--><w:doc xmlns:w='W' xmlns='D' a='1' w:b='&lt;2'>"
        "<x/><y>t<![CDATA[]]>u&amp;v<z/> </y><w:x/></w:doc>"));
  ASSERT_TRUE(r.ok());
  const Doc& d = r.value();
  const std::vector<NodeId> top = d.element_children(0);
  ASSERT_EQ(top.size(), 1u);
  const NodeId root = top[0];
  EXPECT_EQ(d.qname(root), u"w:doc");
  EXPECT_EQ(d.prefix(root), std::optional<UnitsView>(u"w"));
  EXPECT_EQ(d.local_name(root), u"doc");
  EXPECT_TRUE(d.is(root, u"W", u"doc"));
  EXPECT_EQ(d.attribute(root, u"a"), std::optional<UnitsView>(u"1"));
  // Prefixed attributes are found by namespace and local name. The plain lookup at the next line
  // finds only unprefixed ones, so b is not found there.
  EXPECT_EQ(d.attribute_ns(root, u"W", u"b"), std::optional<UnitsView>(u"<2"));
  EXPECT_EQ(d.attribute(root, u"b"), std::nullopt);
  // Declarations are listed as attributes in source order: xmlns:w, xmlns, a, w:b. Only the
  // declaration sits in the xmlns namespace; the unprefixed a takes no default namespace.
  ASSERT_EQ(d.attributes(root).size(), 4u);
  EXPECT_EQ(d.attr_ns(d.attributes(root)[0]), std::optional<UnitsView>(kXmlnsNamespace));
  EXPECT_EQ(d.attr_ns(d.attributes(root)[2]), std::nullopt);

  const std::vector<NodeId> all = descendants(d, root);
  // Descendants include the nested z: x, y, z, w:x in document order.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(d.qname(all[0]), u"x");
  // The unprefixed x takes the default namespace D.
  EXPECT_EQ(d.ns(all[0]), std::optional<UnitsView>(u"D"));
  EXPECT_EQ(d.qname(all[2]), u"z");
  EXPECT_TRUE(d.is(all[3], u"W", u"x"));
  // y holds: text "t", the empty CDATA text, text "u&v", z, text " ".
  std::vector<std::string> kids;
  // next_sibling takes the parent along with the current child.
  for (auto c = d.first_child(all[1]); c; c = d.next_sibling(all[1], *c))
    kids.push_back(d.kind(*c) == Kind::Text ? "t:" + to_utf8(d.text(*c)) : to_utf8(d.qname(*c)));
  EXPECT_EQ(kids, (std::vector<std::string>{"t:t", "t:", "t:u&v", "z", "t: "}));
  // Only text nodes add to text content: "t", "", "u&v" and " ".
  EXPECT_EQ(text_content(d, root), u"tu&v ");
  // Siblings with nothing between them make no text node.
  Result<Doc> s = parse(U("<a><b/><c/></a>"));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().size(), 4u);  // document, a, b, c
  // Node ids run from 0 to size() − 1, and node() throws past that.
  EXPECT_THROW(s.value().node(4), std::out_of_range);
}

}  // namespace
}  // namespace morvid::xml

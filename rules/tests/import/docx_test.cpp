// DOCX extraction on hand-made parts: the structures the host's writer does not produce
// (alternate content, content controls, VML pictures, embedded objects, the package-level
// relationships fallback) and the relationship, picture and limit rules.
#include "import/docx.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/zip_builder.hpp"
#include "test_util.hpp"

namespace morvid::import {
namespace {

using ziptest::ZEntry;

// Builds small archives from string parts and compares one summary string per archive: the
// enriched text, then a "{type size}" tag per picture in element order, then the skipped count, or
// only the refusal code when extraction fails. The helpers compose XML by concatenation, and
// package always supplies the document, its relationships and four media files, so a test picks
// pictures by id and reads from the size which file was used. kNs declares every prefix the bodies
// use, markup compatibility and VML included.
constexpr const char* kNs =
    " xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'"
    " xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'"
    " xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'"
    " xmlns:v='urn:schemas-microsoft-com:vml'"
    " xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006'";

std::string document(const std::string& body) {
  return std::string("<?xml version='1.0' encoding='UTF-8' standalone='yes'?><w:document") + kNs +
         "><w:body>" + body + "</w:body></w:document>";
}
// extra goes inside the paragraph after the text run, so a picture run added this way follows the
// text in the same paragraph.
std::string p(const std::string& text, const std::string& extra = "") {
  return "<w:p><w:r><w:t>" + text + "</w:t></w:r>" + extra + "</w:p>";
}
// Only the embed id is given, with no inline or extent wrappers, and the cases show that is enough
// to find the picture.
std::string blip(const std::string& id) {
  return "<w:r><w:drawing><a:graphic><a:blip r:embed='" + id + "'/></a:graphic></w:drawing></w:r>";
}
// Defaults to the standard image relationship type; Relationships passes other types to see which
// count.
std::string rel(const std::string& id, const std::string& target,
                const std::string& type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image") {
  return "<Relationship Id='" + id + "' Type='" + type + "' Target='" + target + "'/>";
}
std::string rels(const std::string& inner) {
  return "<?xml version='1.0'?><Relationships "
         "xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" +
         inner + "</Relationships>";
}

// The standard parts plus media files "word/media/1.png" (3 bytes) .. "word/media/4.png".
std::vector<ZEntry> package(const std::string& body, const std::string& relations) {
  std::vector<ZEntry> e{ZEntry("word/document.xml", document(body)),
                        ZEntry("word/_rels/document.xml.rels", rels(relations))};
  // File i holds i + 2 bytes, so the sizes 3, 4, 5 and 6 in the expected strings identify files 1
  // to 4.
  for (int i = 1; i <= 4; ++i)
    e.emplace_back("word/media/" + std::to_string(i) + ".png", std::string(static_cast<std::size_t>(i) + 2, 'x'));
  return e;
}
// r4 names its file from the package root with a leading slash; the others are relative to the
// document's folder.
const std::string kStdRels = rel("r1", "media/1.png") + rel("r2", "media/2.png") +
                             rel("r3", "media/3.png") + rel("r4", "/word/media/4.png");

// Enriched text with the media types and sizes, or the code.
std::string extract(const std::vector<ZEntry>& entries, bool win32 = false) {
  const ziptest::Buf zip = ziptest::build_zip(entries);
  Result<Docx> r = extract_docx(zip, win32);
  // A refusal returns only its code, so one string comparison checks failures and successes alike.
  if (!r.ok()) return r.refusal().code();
  std::string out = to_utf8(enriched_text(r.value()));
  const std::vector<std::int64_t> sizes = media_sizes(r.value());
  std::size_t k = 0;
  for (const DocxElem& e : r.value().elements)
    if (e.is_image()) out += " {" + to_utf8(e.media_type) + " " + std::to_string(sizes.at(k++)) + "}";
  if (r.value().skipped) out += " skipped " + std::to_string(r.value().skipped);
  return out;
}

TEST(DocxExtract, BodyStructures) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  // The Choice holds a paragraph with a picture and also a bare run directly under it; both
  // pictures count, and the Fallback paragraph is dropped because a Choice exists.
  const std::string choice =
      "<mc:AlternateContent><mc:Choice Requires='x'>" + p("choice", blip("r1")) +
      "<w:r>" + blip("r2") + "</w:r></mc:Choice><mc:Fallback>" + p("fallback") +
      "</mc:Fallback></mc:AlternateContent>";
  // Each picture renders as a newline, the marker and a newline, and elements are joined by single
  // newlines: "cap" followed by "\n[SCREENSHOT 1]\n" gives "cap\n\n[SCREENSHOT 1]\n"; table cells
  // join with " | " once empty cells are dropped.
  const Case cases[] = {
      {"paragraphs trimmed, empty ones dropped",
       p("  one ") + p("") + "<w:p><w:r><w:t>t</w:t><w:t>x</w:t></w:r><w:r><w:tab/><w:t>wo</w:t></w:r></w:p>",
       "one\ntwo"},
      {"text then picture", p("cap", blip("r1")), "cap\n\n[SCREENSHOT 1]\n {image/png 3}"},
      {"whitespace paragraph with a picture", p(" ", blip("r1")), "\n[SCREENSHOT 1]\n {image/png 3}"},
      {"choice branch; its other children give pictures", choice,
       "choice\n\n[SCREENSHOT 1]\n\n\n[SCREENSHOT 2]\n {image/png 3} {image/png 4}"},
      {"fallback when there is no choice",
       "<mc:AlternateContent><mc:Fallback>" + p("fb") + "</mc:Fallback></mc:AlternateContent>", "fb"},
      {"alternate content without a branch",
       "<mc:AlternateContent><w:p/></mc:AlternateContent>" + p("after"), "after"},
      {"body-level content control ignored", "<w:sdt><w:sdtContent>" + p("hidden") + "</w:sdtContent></w:sdt>", ""},
      {"table row joined",
       "<w:tbl><w:tr><w:tc>" + p("A") + "</w:tc><w:tc>" + p("") + "</w:tc><w:tc>" + p("B") +
           "</w:tc></w:tr><w:tr><w:tc>" + p("C") + "</w:tc></w:tr></w:tbl>",
       "A | B\nC"},
      {"rows and cells through content controls and alternate content",
       "<w:tbl><w:sdt><w:sdtContent><w:tr><w:sdt><w:sdtContent><w:tc>" + p("A") +
           "</w:tc></w:sdtContent></w:sdt><w:tc><w:sdt><w:sdtContent>" + p("B") +
           "</w:sdtContent></w:sdt></w:tc></w:tr></w:sdtContent></w:sdt>"
           "<mc:AlternateContent><mc:Choice><w:tr><w:tc><mc:AlternateContent><mc:Fallback>" +
           p("C") + "</mc:Fallback></mc:AlternateContent></w:tc></w:tr></mc:Choice></mc:AlternateContent></w:tbl>",
       "A | B\nC"},
      {"cell picture splits the row",
       "<w:tbl><w:tr><w:tc>" + p("A") + "</w:tc><w:tc>" + p("B", blip("r1")) + "</w:tc><w:tc>" +
           p("C") + "</w:tc></w:tr></w:tbl>",
       "A | B\n\n[SCREENSHOT 1]\n\nC {image/png 3}"},
      {"first cell picture flushes nothing",
       "<w:tbl><w:tr><w:tc>" + p("", blip("r1")) + p("D") + "</w:tc></w:tr></w:tbl>",
       "\n[SCREENSHOT 1]\n\nD {image/png 3}"},
      {"nested table flushes the outer row",
       "<w:tbl><w:tr><w:tc>" + p("A") + "<w:tbl><w:tr><w:tc>" + p("N1") + "</w:tc><w:tc>" + p("N2") +
           "</w:tc></w:tr></w:tbl>" + p("B") + "</w:tc></w:tr></w:tbl>",
       "A\nN1 | N2\nB"},
      {"VML picture by r:id, then r:pict when r:id is empty",
       "<w:p><w:r><w:pict><v:shape><v:imagedata r:id='r2'/></v:shape></w:pict></w:r>"
       "<w:r><w:pict><v:imagedata r:id='' r:pict='r3'/></w:pict></w:r></w:p>",
       "\n[SCREENSHOT 1]\n\n\n[SCREENSHOT 2]\n {image/png 4} {image/png 5}"},
      {"embedded object preview; pictures come drawings first",
       "<w:p><w:r><w:object><v:shape><v:imagedata r:id='r4' r:pict='r1'/></v:shape></w:object></w:r>" +
           blip("r1") + "</w:p>",
       "\n[SCREENSHOT 1]\n\n\n[SCREENSHOT 2]\n {image/png 3} {image/png 6}"},
      {"object imagedata ignores r:pict",
       "<w:p><w:r><w:object><v:imagedata r:pict='r1'/></w:object></w:r></w:p>", ""},
      {"same picture twice", p("x", blip("r1") + blip("r1")),
       "x\n\n[SCREENSHOT 1]\n\n\n[SCREENSHOT 2]\n {image/png 3} {image/png 3}"},
      {"missing, empty and unknown ids", p("x", blip("") + blip("nope")) + "<w:p><w:r><w:drawing><a:blip/></w:drawing></w:r></w:p>",
       "x"},
      {"leading-slash target", p("", blip("r4")), "\n[SCREENSHOT 1]\n {image/png 6}"},
      {"a blip outside a drawing is no picture", "<w:p><w:r><a:blip r:embed='r1'/></w:r></w:p>", ""},
  };
  // Every case shares the same relationships and media, so only the body differs.
  for (const Case& c : cases) EXPECT_EQ(extract(package(c.body, kStdRels)), c.want) << c.name;
}

TEST(DocxExtract, Relationships) {
  // Each call builds a document whose only content is one picture with id "x", so an empty result
  // means the relationship gave no picture and a tag gives the file's type and size.
  auto with = [](const std::string& relations, std::vector<ZEntry> extra = {}) {
    std::vector<ZEntry> e = package(p("", blip("x")), relations);
    for (ZEntry& z : extra) e.push_back(std::move(z));
    return extract(e);
  };
  EXPECT_EQ(with(rel("x", "../media/1.png")), "");
  // A type ending in "/image" is accepted whatever precedes it, as here and with the bare "/image"
  // below; any other ending is not.
  EXPECT_EQ(with(rel("x", "media/1.png", "http://example.com/other")), "");
  EXPECT_EQ(with(rel("x", "media/1.png", "http://example.com/image")), "\n[SCREENSHOT 1]\n {image/png 3}");
  EXPECT_EQ(with(rel("x", "https://example.com/a.png")), "");
  // The extension is lower-cased into the media type; "<svg/>" is 6 bytes.
  EXPECT_EQ(with(rel("x", "media/a.SVG"), {ZEntry("word/media/a.SVG", "<svg/>")}),
            "\n[SCREENSHOT 1]\n {image/svg 6}");
  EXPECT_EQ(with(rel("x", "media/a.JPEG"), {ZEntry("word/media/a.JPEG", "j")}),
            "\n[SCREENSHOT 1]\n {image/jpeg 1}");
  // With no extension, or only a leading dot as in ".png", the type stays "image/".
  EXPECT_EQ(with(rel("x", "media/noext"), {ZEntry("word/media/noext", "j")}),
            "\n[SCREENSHOT 1]\n {image/ 1}");
  EXPECT_EQ(with(rel("x", "media/.png"), {ZEntry("word/media/.png", "j")}),
            "\n[SCREENSHOT 1]\n {image/ 1}");
  // The extension "Constructor" refuses the whole document rather than dropping one picture.
  EXPECT_EQ(with(rel("x", "media/a.Constructor"), {ZEntry("word/media/a.Constructor", "j")}),
            "docx-ext-prototype-key");
  // Fails even without an id, but not when the target is missing.
  EXPECT_EQ(with("<Relationship Type='/image' Target='media/a.__proto__'/>",
                 {ZEntry("word/media/a.__proto__", "j")}),
            "docx-ext-prototype-key");
  EXPECT_EQ(with(rel("x", "media/b.__proto__")), "");
  // Duplicate ids: the last one that loads wins.
  EXPECT_EQ(with(rel("x", "media/1.png") + rel("x", "media/2.png")), "\n[SCREENSHOT 1]\n {image/png 4}");
  // The second "x" names an entry whose declared size of 100 does not match its 8 bytes, so it
  // fails to load and the first relationship stands.
  EXPECT_EQ(with(rel("x", "media/1.png") + rel("x", "media/bad.png"),
                 {[] {
                   ZEntry z("word/media/bad.png", "damaged!");
                   z.usize = 100;
                   return z;
                 }()}),
            "\n[SCREENSHOT 1]\n {image/png 3}");
  // Relationship elements are found anywhere under the root, whatever their namespace.
  EXPECT_EQ(with("<x:g xmlns:x='u'><x:Relationship Id='x' Type='/image' Target='media/2.png'/></x:g>"),
            "\n[SCREENSHOT 1]\n {image/png 4}");
}

TEST(DocxExtract, Parts) {
  const std::string body = p("t", blip("r1"));
  // The package-level relationships part serves when the document's own is missing.
  std::vector<ZEntry> fallback{ZEntry("word/document.xml", document(body)),
                               ZEntry("_rels/.rels", rels(rel("r1", "media/1.png"))),
                               ZEntry("word/media/1.png", "abc")};
  // Fallback targets still resolve under "word/": "media/1.png" finds "word/media/1.png", whose
  // "abc" is 3 bytes.
  EXPECT_EQ(extract(fallback), "t\n\n[SCREENSHOT 1]\n {image/png 3}");
  // No relationships at all: text only.
  EXPECT_EQ(extract({ZEntry("word/document.xml", document(body))}), "t");
  // An empty relationships part counts as none, while text that is not XML refuses the document.
  EXPECT_EQ(extract({ZEntry("word/document.xml", document(body)),
                     ZEntry("word/_rels/document.xml.rels", "")}),
            "t");
  EXPECT_EQ(extract({ZEntry("word/document.xml", document(body)),
                     ZEntry("word/_rels/document.xml.rels", "not xml")}),
            "xml-root");
  EXPECT_EQ(extract({ZEntry("word/_rels/document.xml.rels", rels(""))}), "docx-no-document");
  // A body in another namespace, or an unprefixed one, is not the body, so both refuse with the
  // same code.
  EXPECT_EQ(extract({ZEntry("word/document.xml", "<w:document xmlns:w='x'><w:body/></w:document>")}),
            "docx-no-body");
  EXPECT_EQ(extract({ZEntry("word/document.xml", "<body/>")}), "docx-no-body");
  // A byte-order mark before the declaration is refused at the root.
  EXPECT_EQ(extract({ZEntry("word/document.xml", "\xEF\xBB\xBF" + document(body))}), "xml-root");
  EXPECT_EQ(extract({ZEntry("word/document.xml", document("<w:p>"))}), "xml-syntax");
  // A part that does not inflate to its declared size.
  ZEntry short_doc("word/document.xml", document(body));
  // The declared size here exceeds what the document inflates to; the declared size of 1 on the
  // relationships part below is smaller, so the check covers both directions.
  short_doc.usize = 5000;
  EXPECT_EQ(extract({short_doc}), "zip-size-mismatch");
  ZEntry short_rels("word/_rels/document.xml.rels", rels(""));
  short_rels.usize = 1;
  EXPECT_EQ(extract({ZEntry("word/document.xml", document(body)), short_rels}), "zip-size-mismatch");
  // A picture declared over 64 MiB fails the archive's bounds before anything is inflated.
  ZEntry over("word/media/1.png", "x");
  over.usize = (64u << 20) + 1;
  std::vector<ZEntry> with_over = package(body, kStdRels);
  // Index 2 is "word/media/1.png" in package's order, so the oversized entry takes that file's
  // place.
  with_over[2] = over;
  EXPECT_EQ(extract(with_over), "bounds-entry");
  // Archive codes: a file made a directory by its mode is "damaged".
  ZEntry dir_mode("word/document.xml", document(body));
  // The Unix mode sits in the high 16 bits of the external attributes; 040755 is a directory mode.
  dir_mode.external = 040755u << 16;
  EXPECT_EQ(extract({dir_mode}), "damaged");
  EXPECT_EQ(extract_docx(std::vector<std::uint8_t>{1, 2, 3, 4}, false).refusal().code(), "zip-not-zip");
}

TEST(DocxExtract, PictureLimits) {
  // 501 references: 500 images and one skipped; the file is held once.
  std::string many;
  // Every reference uses r1 and the paragraph's text is empty, so the elements are only pictures.
  for (int i = 0; i < 501; ++i) many += blip("r1");
  const ziptest::Buf zip = ziptest::build_zip(package(p("", many), kStdRels));
  Result<Docx> r = extract_docx(zip, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().elements.size(), 500u);
  EXPECT_EQ(r.value().elements.back().ordinal, 500u);
  EXPECT_EQ(r.value().skipped, 1);
  EXPECT_EQ(r.value().media.size(), 1u);

  // 256 MiB in all, counted per reference: five references to a 60 MiB file keep four, and a
  // later small file still fits.
  const std::int64_t big = 60 << 20;
  ZEntry huge("word/media/big.png", "");
  huge.raw = ziptest::zero_stream(big);
  huge.usize = static_cast<std::uint32_t>(big);
  huge.data = std::string();  // CRC is not checked
  std::vector<ZEntry> e = package(p("", blip("b") + blip("b") + blip("b") + blip("b") + blip("b") + blip("r1")),
                                  kStdRels + rel("b", "media/big.png"));
  e.push_back(huge);
  const ziptest::Buf zip2 = ziptest::build_zip(e);
  Result<Docx> r2 = extract_docx(zip2, false);
  ASSERT_TRUE(r2.ok());
  // One size per kept reference, so the shared big file appears four times while media holds the
  // two distinct files.
  EXPECT_EQ(media_sizes(r2.value()), (std::vector<std::int64_t>{big, big, big, big, 3}));
  EXPECT_EQ(r2.value().skipped, 1);
  EXPECT_EQ(r2.value().media.size(), 2u);
}

TEST(DocxExtract, Extname) {
  // The Windows flavour splits at "\" too and skips a drive prefix.
  struct Case {
    const char* target;
    bool win32;
    const char* want;
  };
  // Only the text after the last dot of the final segment counts, unless that dot starts the name:
  // "a.png." and "a.." give nothing, "..png" gives "png", and under win32 the final segment of
  // "a.b\c" is "c", which has no dot.
  const Case cases[] = {
      {"media/a.b\\c", false, "image/b\\c"},
      {"media/a.b\\c", true, "image/"},
      {"media/a.png.", false, "image/"},
      {"media/..png", false, "image/png"},
      {"media/a..", false, "image/"},
      {"/C:x.tiff", true, "image/tiff"},
  };
  for (const Case& c : cases) {
    std::vector<ZEntry> e = package(p("", blip("x")), rel("x", c.target));
    const std::string t = c.target;
    // The entry is named as the target resolves: a leading slash is dropped for a root path,
    // otherwise the target goes under "word/".
    e.emplace_back(t[0] == '/' ? t.substr(1) : "word/" + t, "z");
    EXPECT_EQ(extract(e, c.win32), std::string("\n[SCREENSHOT 1]\n {") + c.want + " 1}") << c.target;
  }
}

}  // namespace
}  // namespace morvid::import

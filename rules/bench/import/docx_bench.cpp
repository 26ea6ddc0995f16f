// DOCX extraction against its own floor, peers in the same run: a document of 5,000
// paragraphs, 400 tables (every tenth nested) and 500 pictures of 150 KiB, extracted whole,
// against inflating its parts and pictures plus reading the document part alone.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "../tests/formats/zip_builder.hpp"
#include "import/docx.hpp"
#include "formats/inflate.hpp"
#include "formats/zip_read.hpp"

namespace morvid {
namespace {

// Built once on first call, so the archive build is never timed and both benchmarks read the same
// bytes.
const ziptest::Buf& document() {
  static const ziptest::Buf zip = [] {
    using ziptest::ZEntry;
    // A Normal-styled paragraph with one bold run of t; extra is appended inside the paragraph
    // after that run.
    auto p = [](const std::string& t, const std::string& extra = "") {
      return "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" +
             t + "</w:t></w:r>" + extra + "</w:p>";
    };
    // A drawing run whose blip points at relationship rId<i>.
    auto pic = [](int i) {
      return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rId" +
             std::to_string(i) + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    };
    std::string body;
    int picture = 0;
    for (int i = 0; i < 5000; ++i) {
      body += p("Step " + std::to_string(i) + ": open the valve and wait until the gauge settles",
                i % 10 == 0 && picture < 500 ? pic(++picture) : "");
      // Paragraphs 0, 12, …, 4788 each get a table after them: i / 12 runs 0 to 399, so 400
      // tables, none for i from 4800 on.
      if (i % 12 == 0 && i / 12 < 400) {
        std::string cells;
        for (int c = 0; c < 3; ++c) cells += "<w:tc>" + p("cell " + std::to_string(c)) + "</w:tc>";
        // Tables 0, 10, 20, … (40 in all) gain a fourth cell in row one, holding a one-row copy of
        // the three cells and then an empty paragraph.
        std::string nested = (i / 12) % 10 == 0 ? "<w:tc><w:tbl><w:tr>" + cells + "</w:tr></w:tbl>" + p("") + "</w:tc>" : "";
        body += "<w:tbl><w:tr>" + cells + nested + "</w:tr><w:tr>" + cells + "</w:tr></w:tbl>";
      }
    }
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
        body + "</w:body></w:document>";
    std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<ZEntry> entries{ZEntry("word/document.xml", doc)};
    // Fixed seed, so the pictures are the same bytes on every run.
    std::mt19937 rng(7);
    for (int i = 1; i <= 500; ++i) {
      rels += "<Relationship Id=\"rId" + std::to_string(i) +
              "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/image" +
              std::to_string(i) + ".png\"/>";
      std::string bytes(150 << 10, '\0');
      // Values 0 to 63 use six bits of each byte.
      for (char& c : bytes) c = static_cast<char>(rng() & 0x3F);  // compresses a little, like pictures
      ZEntry e("word/media/image" + std::to_string(i) + ".png", bytes);
      // The picture entry takes its raw bytes from deflate_raw with a second argument of 1.
      e.raw = ziptest::deflate_raw(bytes, 1);
      entries.push_back(std::move(e));
    }
    entries.emplace_back("word/_rels/document.xml.rels", rels + "</Relationships>");
    return ziptest::build_zip(entries);
  }();
  return zip;
}

void BM_ExtractDocx(benchmark::State& state) {
  const ziptest::Buf& zip = document();
  // Checked once before timing, so a wrong extraction is reported instead of timed.
  Result<import::Docx> check = import::extract_docx(zip, false);
  if (!check.ok() || check.value().media.size() != 500) state.SkipWithError("unexpected extraction");
  for (auto _ : state) {
    Result<import::Docx> r = import::extract_docx(zip, false);
    benchmark::DoNotOptimize(r);
  }
  // Bytes are the archive's size, as in the floor below, so the two throughputs compare.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * zip.size()));
}
BENCHMARK(BM_ExtractDocx)->Unit(benchmark::kMillisecond);

// The floor: the archive read, every part and picture inflated, and the document part parsed.
void BM_InflateAllAndParseDocument(benchmark::State& state) {
  const ziptest::Buf& zip = document();
  for (auto _ : state) {
    Result<zip::Zip> z = zip::load(zip);
    for (const auto& [name, entry] : z.value().files) {
      // Each entry's own size is its limit, so no entry is refused for size.
      Result<zip::ByteBuffer> bytes = zip::inflate_entry(entry, entry.size);
      // Names are UTF-16 strings; only the document part is parsed, the pictures and relationships
      // are inflated only.
      if (name == u"word/document.xml") {
        Result<xml::Doc> d = import::parse_xml(bytes.value());
        benchmark::DoNotOptimize(d);
      }
      benchmark::DoNotOptimize(bytes);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * zip.size()));
}
BENCHMARK(BM_InflateAllAndParseDocument)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvid

// The XML reader and DOCX extraction against pugixml, measured in the same run:
//  - 64 MiB of small elements and 64 MiB of long text runs, read from their bytes (each reader
//    reads its own fresh copy in place; making the copy is not timed);
//  - extraction of a DOCX whose document part is 32 MiB of paragraphs, against inflating that
//    part and pugixml's parse of it plus a walk that gathers each paragraph's run texts;
//  - peak memory of the 64 MiB parse of small elements, in a child process, against the input
//    size (and pugixml's for scale);
//  - namespace declarations: one element declaring N prefixes, with N children using the first
//    (as element names, then as attribute names), N = 25,000 to 200,000.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "../tests/formats/zip_builder.hpp"
#include "formats/inflate.hpp"
#include "formats/xml.hpp"
#include "formats/zip_read.hpp"
#include "import/docx.hpp"
#include "summary_row.hpp"

namespace morvid {
namespace {

constexpr std::size_t kPartBytes = 64u << 20;

const std::string& small_elements() {
  static const std::string text = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:body xmlns:w=\"urn:w\">";
    const std::string tail = "</w:body>";
    while (s.size() + 6 + tail.size() <= kPartBytes) s += "<w:p/>";
    return s + tail;
  }();
  return text;
}

const std::string& long_text_runs() {
  static const std::string text = [] {
    std::string run;
    while (run.size() < 60000) run += "Close the guard, then check the gauge reads zero. ";
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:body xmlns:w=\"urn:w\">";
    const std::string tail = "</w:body>";
    while (s.size() + run.size() + 13 + tail.size() <= kPartBytes) s += "<w:t>" + run + "</w:t>";
    return s + tail;
  }();
  return text;
}

zip::ByteBuffer bytes_of(const std::string& s) {
  return zip::ByteBuffer(s.begin(), s.end());
}

void engine_parse(benchmark::State& state, const std::string& text) {
  if (!xml::parse_bytes(bytes_of(text)).ok()) state.SkipWithError("the part does not parse");
  for (auto _ : state) {
    state.PauseTiming();
    zip::ByteBuffer copy = bytes_of(text);
    state.ResumeTiming();
    Result<xml::Doc> r = xml::parse_bytes(std::move(copy));
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    { Result<xml::Doc> dispose = std::move(r); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void pugixml_parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    auto doc = std::make_unique<pugi::xml_document>();
    state.ResumeTiming();
    const pugi::xml_parse_result r = doc->load_buffer_inplace(copy.data(), copy.size());
    if (!r) state.SkipWithError("pugixml refused the part");
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The reader on UTF-16 text, as parse() takes it, against the JSON reader (import_bench.cpp).
void BM_XmlParse64MiBEmptyElements(benchmark::State& state) {
  const Units units = from_utf8(small_elements());
  if (!xml::parse(units).ok()) state.SkipWithError("the part does not parse");
  for (auto _ : state) {
    Result<xml::Doc> r = xml::parse(units);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * small_elements().size()));
}
BENCHMARK(BM_XmlParse64MiBEmptyElements)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XmlParseSmallElements64MiB(benchmark::State& state) {
  engine_parse(state, small_elements());
}
BENCHMARK(BM_XmlParseSmallElements64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PugixmlParseSmallElements64MiB(benchmark::State& state) {
  pugixml_parse(state, small_elements());
}
BENCHMARK(BM_PugixmlParseSmallElements64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XmlParseLongText64MiB(benchmark::State& state) {
  engine_parse(state, long_text_runs());
}
BENCHMARK(BM_XmlParseLongText64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PugixmlParseLongText64MiB(benchmark::State& state) {
  pugixml_parse(state, long_text_runs());
}
BENCHMARK(BM_PugixmlParseLongText64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- DOCX of a 32 MiB document part ------------------------------------------------------------

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

const ziptest::Buf& docx_32mib() {
  static const ziptest::Buf zip = [] {
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document xmlns:w=\"") +
                      kW + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
    const std::string tail = "<w:sectPr/></w:body></w:document>";
    for (int i = 0; doc.size() + 400 + tail.size() < (32u << 20); ++i) {
      const std::string n = std::to_string(i);
      doc += "<w:p w:rsidR=\"00A1" + n + "\"><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
             "<w:t xml:space=\"preserve\">Step " + n + ": open the valve </w:t></w:r><w:r><w:t>and wait until the gauge settles at &lt;5 bar.</w:t></w:r></w:p>";
    }
    doc += tail;
    std::vector<ziptest::ZEntry> entries{ziptest::ZEntry("word/document.xml", doc)};
    entries.emplace_back("word/_rels/document.xml.rels",
                         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
    return ziptest::build_zip(entries);
  }();
  return zip;
}

void BM_DocxExtract32MiB(benchmark::State& state) {
  const ziptest::Buf& zip = docx_32mib();
  Result<import::Docx> check = import::extract_docx(zip, false);
  if (!check.ok() || check.value().elements.size() < 100000) state.SkipWithError("unexpected extraction");
  for (auto _ : state) {
    Result<import::Docx> r = import::extract_docx(zip, false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DocxExtract32MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the same archive read and part inflated, pugixml's parse of it in place, and a walk
// that gathers every body paragraph's run texts as UTF-16 lines.
void BM_PugixmlDocxTextWalk32MiB(benchmark::State& state) {
  const ziptest::Buf& zip = docx_32mib();
  std::size_t lines = 0;
  for (auto _ : state) {
    Result<zip::Zip> z = zip::load(zip);
    const zip::Entry* part = z.value().find(u"word/document.xml");
    Result<zip::ByteBuffer> bytes = zip::inflate_entry(*part, part->size);
    pugi::xml_document doc;
    doc.load_buffer_inplace(bytes.value().data(), bytes.value().size());
    std::vector<Units> out;
    for (pugi::xml_node p : doc.child("w:document").child("w:body").children("w:p")) {
      std::string text;
      for (pugi::xml_node r : p.children("w:r"))
        for (pugi::xml_node t : r.children("w:t")) text += t.child_value();
      out.push_back(from_utf8(text));
    }
    lines = out.size();
    benchmark::DoNotOptimize(out);
  }
  if (lines < 100000) state.SkipWithError("unexpected walk");
}
BENCHMARK(BM_PugixmlDocxTextWalk32MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Peak memory --------------------------------------------------------------------------------

std::size_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stoul(line.substr(n + 1));
  return 0;
}

// In a child process: resident memory before the input is made, then the peak while the input is
// made and parsed, in bytes of growth (the input counted once). `parse` calls `now` while what it
// made is still alive: the kernel may not carry the peak past memory given back.
template <class Parse>
double peak_growth(const std::string& text, Parse&& parse) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    malloc_trim(0);  // free memory the parent kept would otherwise be reused unseen
    const std::size_t before = status_kib("VmRSS:");
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";  // starts the peak over from the present size
    }
    std::size_t peak = 0;
    parse(text, [&] { peak = std::max({peak, status_kib("VmHWM:"), status_kib("VmRSS:")}); });
    const double grown = (static_cast<double>(peak) - static_cast<double>(before)) * 1024.0;
    if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double grown = -1;
  if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return grown;
}

void BM_XmlParsePeakMemory64MiB(benchmark::State& state) {
  const std::string& text = small_elements();
  double engine = 0, peer = 0;
  for (auto _ : state) {
    engine = peak_growth(text, [](const std::string& t, auto&& now) {
      Result<xml::Doc> r = xml::parse_bytes(bytes_of(t));
      benchmark::DoNotOptimize(r);
      now();
    });
    peer = peak_growth(text, [](const std::string& t, auto&& now) {
      std::string copy = t;
      pugi::xml_document doc;
      doc.load_buffer_inplace(copy.data(), copy.size());
      benchmark::DoNotOptimize(doc);
      now();
    });
  }
  const double input = static_cast<double>(text.size());
  state.counters["engine_peak_over_input"] = engine / input;
  state.counters["pugixml_peak_over_input"] = peer / input;
  char e[64], p[96];
  std::snprintf(e, sizeof e, "%.0f MiB", engine / 1048576.0);
  std::snprintf(p, sizeof p, "input %.0f MiB (pugixml peak %.0f MiB)", input / 1048576.0, peer / 1048576.0);
  const double ratio = engine / input;
  bench::summary_row("XML parse of 64 MiB small elements, peak memory vs input size", e, p, ratio,
                     "<= 3x", engine > 0 && ratio <= 3.0);
}
BENCHMARK(BM_XmlParsePeakMemory64MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Namespace declarations ---------------------------------------------------------------------

std::string declarations(int n, bool attributes) {
  std::string s = "<r";
  for (int i = 0; i < n; ++i) s += " xmlns:p" + std::to_string(i) + "=\"urn:x:" + std::to_string(i) + "\"";
  s += ">";
  for (int i = 0; i < n; ++i) s += attributes ? "<c p0:a=\"1\"/>" : "<p0:c/>";
  return s + "</r>";
}

void namespaces(benchmark::State& state, bool attributes) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = declarations(n, attributes);
  if (!xml::parse_bytes(bytes_of(text)).ok()) state.SkipWithError("the text does not parse");
  // CPU time of the thread: the machine may be shared.
  auto cpu_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  double best = 1e300;
  for (auto _ : state) {
    const double start = cpu_ms();
    Result<xml::Doc> r = xml::parse_bytes(bytes_of(text));
    benchmark::DoNotOptimize(r);
    best = std::min(best, cpu_ms() - start);
  }
  if (n == 200000) {
    char e[32];
    std::snprintf(e, sizeof e, "%.1f ms", best);
    bench::summary_row(attributes ? "namespaces: 200,000 prefixed attributes, one parse"
                                  : "namespaces: 200,000 declarations, one parse",
                       e, "the bound 1000 ms", best / 1000.0, "< 1 s", best < 1000.0);
  }
}

void BM_XmlNamespaceDeclarations(benchmark::State& state) {
  namespaces(state, false);
}
BENCHMARK(BM_XmlNamespaceDeclarations)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_XmlNamespacePrefixedAttributes(benchmark::State& state) {
  namespaces(state, true);
}
BENCHMARK(BM_XmlNamespacePrefixedAttributes)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvid

/*
 * Extracts a DOCX package's text and pictures into a Docx. The archive is loaded and bounded, then
 * the Extractor reads the image relationships before the body, because every picture reference in
 * the body is resolved through them. Paragraphs become text elements, each table row becomes one "
 * | "-joined text element, and drawing, VML and object image references become image elements.
 * Each media path is inflated at most once and cached, while the picture caps are charged per
 * reference, and a reference past them only raises the skipped count.
 */
#include "import/docx.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "import/enriched.hpp"
#include "morvid/rules/codes.hpp"
#include "formats/inflate.hpp"
#include "formats/zip_limits.hpp"
#include "formats/zip_read.hpp"
#include "value/js.hpp"
#include "documents/pathlex.hpp"

namespace morvid::import {

namespace {

using xml::NodeId;

// WordprocessingML, DrawingML, relationships, VML and markup-compatibility namespaces
// (transitional schemas).
constexpr UnitsView kW = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr UnitsView kA = u"http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr UnitsView kR = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr UnitsView kV = u"urn:schemas-microsoft-com:vml";
constexpr UnitsView kMC = u"http://schemas.openxmlformats.org/markup-compatibility/2006";

// The media type for a lower-case extension without its dot; none for the two names the
// host's lookup object would answer from its prototype.
std::optional<Units> media_type(UnitsView ext) {
  // Only these two extensions get no type; any other unknown extension still gets one through the
  // last line, so "svg" becomes "image/svg".
  if (ext == u"__proto__" || ext == u"constructor") return std::nullopt;
  if (ext == u"png") return Units(u"image/png");
  if (ext == u"jpg" || ext == u"jpeg") return Units(u"image/jpeg");
  if (ext == u"gif") return Units(u"image/gif");
  if (ext == u"bmp") return Units(u"image/bmp");
  if (ext == u"tiff") return Units(u"image/tiff");
  if (ext == u"webp") return Units(u"image/webp");
  if (ext == u"emf") return Units(u"image/x-emf");
  if (ext == u"wmf") return Units(u"image/x-wmf");
  return Units(u"image/") + Units(ext);
}

// A part or picture inflated to exactly its declared size.
Result<zip::ByteBuffer> inflate_declared(const zip::Entry& e) {
  return zip::inflate_entry(e, e.has_data ? e.size : 0);
}

const zip::Entry* file_entry(const zip::Zip& zip, UnitsView name) {
  const zip::Entry* e = zip.find(name);
  return e && !e->directory ? e : nullptr;
}

struct Rel {
  Units path;
  Units media_type;
};

// What became of one media path: its media entry (bytes kept), its size only (refused by the
// limits, bytes dropped), or a failed inflation.
struct Loaded {
  enum class State : std::uint8_t { Kept, Refused, Failed };
  State state = State::Failed;
  std::size_t media = 0;
  std::int64_t size = 0;
};

// Shared state between the passes: relationships() fills rels_ for picture(), body() sets the
// parsed document and namespace ids, and both feed out_ and the picture counters.
class Extractor {
 public:
  Extractor(const zip::Zip& zip, bool win32) : zip_(zip), win32_(win32) {}

  std::optional<Refusal> relationships();
  Result<Docx> body();

 private:
  // Body reading.
  void paragraph(NodeId p);
  void table(NodeId tbl);
  void cell(NodeId node, std::vector<Units>& row);
  void flush(std::vector<Units>& row);
  std::optional<NodeId> branch(NodeId alternate) const;
  void structural(NodeId node, UnitsView local, std::vector<NodeId>& out) const;
  Units paragraph_text(NodeId p) const;
  std::vector<DocxElem> pictures(NodeId node);
  void picture(UnitsView id, std::vector<DocxElem>& out);

  bool w(NodeId n, UnitsView local) const { return doc_->is_in(n, w_, local); }
  bool mc(NodeId n, UnitsView local) const { return doc_->is_in(n, mc_, local); }
  // The R:`local` attribute of an element, or none.
  std::optional<Units> r_attr(NodeId n, UnitsView local) const {
    return r_ ? doc_->attribute_ns(n, kR, local) : std::nullopt;
  }

  const zip::Zip& zip_;
  bool win32_;
  std::optional<xml::Doc> doc_;
  // The document's ids of the namespaces it reads (0: not in the document).
  std::uint32_t w_ = 0, a_ = 0, r_ = 0, v_ = 0, mc_ = 0;
  // Relationship id to every image target stored under it, in document order; picture() tries them
  // from the last.
  std::unordered_map<Units, std::vector<Rel>> rels_;
  // Keyed by resolved media path, so a file referenced several times is inflated once.
  std::unordered_map<Units, Loaded> loaded_;
  Docx out_;
  // Accepted picture references and their summed sizes; both grow with each accepted reference,
  // repeat references to one file included.
  std::int64_t accepted_ = 0;
  std::int64_t total_ = 0;
};

// A package with no relationships part, an empty one or one without elements simply has no image
// relationships.
std::optional<Refusal> Extractor::relationships() {
  const zip::Entry* part = file_entry(zip_, u"word/_rels/document.xml.rels");
  if (!part) part = file_entry(zip_, u"_rels/.rels");
  if (!part) return std::nullopt;
  Result<zip::ByteBuffer> bytes = inflate_declared(*part);
  if (!bytes.ok()) return Refusal::error(code::zip_size_mismatch);
  if (bytes.value().empty()) return std::nullopt;
  Result<xml::Doc> parsed = xml::parse_bytes(std::move(bytes).value());
  if (!parsed.ok()) return parsed.take_refusal();
  const xml::Doc& d = parsed.value();
  const std::vector<NodeId> top = d.element_children(0);
  if (top.empty()) return std::nullopt;
  std::vector<NodeId> all{top.front()};
  for (NodeId n : xml::descendants(d, top.front())) all.push_back(n);
  for (NodeId n : all) {
    if (d.local_name(n) != u"Relationship") continue;
    const std::optional<Units> id = d.attribute(n, u"Id");
    const Units type = d.attribute(n, u"Type").value_or(Units());
    const Units target = d.attribute(n, u"Target").value_or(Units());
    // Matched on any element whose local name is Relationship, whatever its namespace, and kept
    // only when its Type contains "/image".
    if (type.find(u"/image") == Units::npos) continue;
    // An absolute target loses its leading slash; anything else is taken relative to word/:
    // "media/a.png" and "/word/media/a.png" both become "word/media/a.png".
    Units path = !target.empty() && target[0] == u'/' ? Units(target.substr(1))
                                                       : Units(u"word/") + Units(target);
    // Targets that are not a file in the archive are dropped without error, before their extension
    // is looked at.
    if (!file_entry(zip_, path)) continue;
    Units ext = to_lower(extname(path, win32_));
    if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
    std::optional<Units> type_of = media_type(ext);
    // A __proto__ or constructor extension fails the whole extraction, not just this relationship.
    if (!type_of) return Refusal::error(code::docx_ext_prototype_key);
    if (id && !id->empty()) rels_[Units(*id)].push_back(Rel{std::move(path), std::move(*type_of)});
  }
  return std::nullopt;
}

// relationships() must have run first, since the pictures found here are resolved through rels_.
Result<Docx> Extractor::body() {
  const zip::Entry* part = file_entry(zip_, u"word/document.xml");
  if (!part) return Refusal::error(code::docx_no_document);
  Result<zip::ByteBuffer> bytes = inflate_declared(*part);
  if (!bytes.ok()) return Refusal::error(code::zip_size_mismatch);
  // The parsed document keeps the part's bytes and reads them in place.
  Result<xml::Doc> parsed = xml::parse_bytes(std::move(bytes).value());
  if (!parsed.ok()) return parsed.take_refusal();
  doc_.emplace(std::move(parsed).value());
  // A namespace the document never declares gets id 0, which makes r_attr answer none and
  // pictures() skip the searches that use it.
  w_ = doc_->find_ns(kW);
  a_ = doc_->find_ns(kA);
  r_ = doc_->find_ns(kR);
  v_ = doc_->find_ns(kV);
  mc_ = doc_->find_ns(kMC);

  const std::vector<NodeId> top = doc_->element_children(0);
  std::optional<NodeId> body;
  if (!top.empty()) {
    // The root and its descendants in document order are the nodes from the root onwards.
    const NodeId end = doc_->end(top.front());
    for (NodeId n = top.front(); n < end && !body; ++n)
      if (w(n, u"body")) body = n;
  }
  if (!body) return Refusal::error(code::docx_no_body);

  // Direct children are dispatched by local name alone, whatever their namespace; anything else is
  // ignored.
  for (NodeId child : doc_->element_children(*body)) {
    const UnitsView local = doc_->local_name(child);
    if (local == u"p") {
      paragraph(child);
    } else if (local == u"tbl") {
      table(child);
    } else if (local == u"AlternateContent") {
      // Inside the chosen branch, children other than p and tbl are only searched for pictures and
      // contribute no text.
      const std::optional<NodeId> chosen = branch(child);
      if (!chosen) continue;
      for (NodeId c : doc_->element_children(*chosen)) {
        const UnitsView l = doc_->local_name(c);
        if (l == u"p") {
          paragraph(c);
        } else if (l == u"tbl") {
          table(c);
        } else {
          for (DocxElem& e : pictures(c)) out_.elements.push_back(std::move(e));
        }
      }
    }
  }
  return std::move(out_);
}

// The first mc:Choice wins whatever it requires; an mc:Fallback is used only when there is no
// Choice.
std::optional<NodeId> Extractor::branch(NodeId alternate) const {
  const std::vector<NodeId> kids = doc_->element_children(alternate);
  for (NodeId c : kids)
    if (mc(c, u"Choice")) return c;
  for (NodeId c : kids)
    if (mc(c, u"Fallback")) return c;
  return std::nullopt;
}

// Looks through content controls and chosen AlternateContent branches but not into matched
// elements, so the rows of an inner table are not collected for the outer one.
void Extractor::structural(NodeId node, UnitsView local, std::vector<NodeId>& out) const {
  for (NodeId c : doc_->element_children(node)) {
    if (w(c, local)) {
      out.push_back(c);
    } else if (w(c, u"sdt") || w(c, u"sdtContent")) {
      structural(c, local, out);
    } else if (mc(c, u"AlternateContent")) {
      if (const std::optional<NodeId> chosen = branch(c)) structural(*chosen, local, out);
    }
  }
}

// Covers every w:r among the paragraph's descendants, nested ones included, taking the content of
// only the first w:t directly inside each run.
Units Extractor::paragraph_text(NodeId p) const {
  Units text;
  const NodeId end = doc_->end(p);
  for (NodeId n = p + 1; n < end; ++n) {
    if (!w(n, u"r")) continue;
    for (std::optional<NodeId> c = doc_->first_child(n); c; c = doc_->next_sibling(n, *c)) {
      if (w(*c, u"t")) {
        const NodeId t_end = doc_->end(*c);
        for (NodeId t = *c + 1; t < t_end; ++t) doc_->append_text(t, text);
        break;
      }
    }
  }
  // A paragraph holding only spaces trims to empty text and so yields no text element.
  return Units(trim(text));
}

void Extractor::paragraph(NodeId p) {
  Units text = paragraph_text(p);
  if (!text.empty()) out_.elements.push_back(DocxElem{DocxElem::Kind::Text, std::move(text), {}, 0, 0});
  for (DocxElem& e : pictures(p)) out_.elements.push_back(std::move(e));
}

// Emits the gathered cell texts as one element, so {"A", "B"} becomes "A | B"; an empty row emits
// nothing.
void Extractor::flush(std::vector<Units>& row) {
  if (row.empty()) return;
  Units joined;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) joined += u" | ";
    joined += row[i];
  }
  row.clear();
  out_.elements.push_back(DocxElem{DocxElem::Kind::Text, std::move(joined), {}, 0, 0});
}

// Each row gives at most one text element; cells with empty text were never added, so no empty
// separators appear.
void Extractor::table(NodeId tbl) {
  std::vector<NodeId> rows;
  structural(tbl, u"tr", rows);
  for (NodeId tr : rows) {
    std::vector<Units> row;
    std::vector<NodeId> cells;
    structural(tr, u"tc", cells);
    for (NodeId tc : cells) cell(tc, row);
    flush(row);
  }
}

// A paragraph with pictures, or a nested table, first flushes the texts gathered so far, so those
// texts come out ahead of the pictures or inner rows; later cells start a new element.
void Extractor::cell(NodeId node, std::vector<Units>& row) {
  for (NodeId c : doc_->element_children(node)) {
    if (w(c, u"p")) {
      Units text = paragraph_text(c);
      if (!text.empty()) row.push_back(std::move(text));
      std::vector<DocxElem> pics = pictures(c);
      if (!pics.empty()) {
        flush(row);
        for (DocxElem& e : pics) out_.elements.push_back(std::move(e));
      }
    } else if (w(c, u"tbl")) {
      flush(row);
      table(c);
    } else if (w(c, u"sdt") || w(c, u"sdtContent")) {
      cell(c, row);
    } else if (mc(c, u"AlternateContent")) {
      if (const std::optional<NodeId> chosen = branch(c)) cell(*chosen, row);
    }
  }
}

// Pictures come out grouped by source: every DrawingML blip first, then VML pict image data, then
// object image data, each group in document order.
std::vector<DocxElem> Extractor::pictures(NodeId node) {
  std::vector<DocxElem> out;
  const NodeId end = doc_->end(node);
  // Each `outer` element's `inner` descendants, in document order.
  auto each = [&](std::uint32_t outer_ns, UnitsView outer, std::uint32_t inner_ns, UnitsView inner,
                  auto&& take) {
    if (outer_ns == 0 || inner_ns == 0) return;
    for (NodeId n = node + 1; n < end; ++n) {
      if (!doc_->is_in(n, outer_ns, outer)) continue;
      const NodeId inner_end = doc_->end(n);
      for (NodeId m = n + 1; m < inner_end; ++m)
        if (doc_->is_in(m, inner_ns, inner)) take(m);
    }
  };
  each(w_, u"drawing", a_, u"blip", [&](NodeId blip) {
    picture(r_attr(blip, u"embed").value_or(Units()), out);
  });
  each(w_, u"pict", v_, u"imagedata", [&](NodeId data) {
    const Units id = r_attr(data, u"id").value_or(Units());
    // An imagedata without r:id, or with an empty one, falls back to its r:pict attribute.
    picture(id.empty() ? r_attr(data, u"pict").value_or(Units()) : id, out);
  });
  each(w_, u"object", v_, u"imagedata", [&](NodeId data) {
    picture(r_attr(data, u"id").value_or(Units()), out);
  });
  return out;
}

// Empty or unknown ids, and ids whose targets all fail to inflate, add no element and do not raise
// the skipped count.
void Extractor::picture(UnitsView id, std::vector<DocxElem>& out) {
  if (id.empty()) return;
  const auto found = rels_.find(Units(id));
  if (found == rels_.end()) return;
  const std::vector<Rel>& rels = found->second;
  const Rel* chosen = nullptr;
  Loaded* media = nullptr;
  // Walks the targets from the last stored one backwards and stops at the first that did not fail.
  for (std::size_t i = rels.size(); i-- > 0 && !chosen;) {
    const Rel& rel = rels[i];
    // Each path is inflated only on its first use; later references reuse its state, size and
    // media index.
    auto [it, fresh] = loaded_.try_emplace(rel.path);
    Loaded& l = it->second;
    if (fresh) {
      const zip::Entry* entry = file_entry(zip_, rel.path);
      Result<zip::ByteBuffer> bytes =
          entry ? inflate_declared(*entry) : Result<zip::ByteBuffer>(
                                                 Refusal::error(code::zip_size_mismatch));
      if (!bytes.ok()) {
        l.state = Loaded::State::Failed;
        continue;
      }
      l.size = static_cast<std::int64_t>(bytes.value().size());
      // Whether the bytes are kept depends on the counters at first inflation; the same caps are
      // checked again below for every reference.
      if (accepted_ < kDocxMaxPictures && l.size <= kDocxPictureBytes &&
          total_ + l.size <= kDocxAllPictureBytes) {
        l.state = Loaded::State::Kept;
        l.media = out_.media.size();
        out_.media.push_back(std::move(bytes).value());
      } else {
        l.state = Loaded::State::Refused;
      }
    }
    if (l.state == Loaded::State::Failed) continue;
    chosen = &rel;
    media = &l;
  }
  if (!chosen) return;
  // A file refused once stays refused: the count and the total only grow. So a refused file
  // needs no bytes, only its size.
  if (media->state == Loaded::State::Kept && accepted_ < kDocxMaxPictures &&
      media->size <= kDocxPictureBytes && total_ + media->size <= kDocxAllPictureBytes) {
    // With nothing accepted yet, a kept 10-byte file gets ordinal 1 and total_ becomes 10; a
    // second reference to it gets ordinal 2 and total_ 20, sharing one media slot.
    total_ += media->size;
    ++accepted_;
    out.push_back(DocxElem{DocxElem::Kind::Image, {}, chosen->media_type,
                           static_cast<std::uint32_t>(accepted_), media->media});
  } else {
    ++out_.skipped;
  }
}

}  // namespace

Result<xml::Doc> parse_xml(zip::Bytes bytes) {
  return xml::parse_bytes(zip::ByteBuffer(bytes.begin(), bytes.end()));
}

Result<Docx> extract_docx(zip::Bytes document, bool win32) {
  Result<zip::Zip> loaded = zip::load(document);
  if (!loaded.ok()) {
    const std::string& c = loaded.refusal().code();
    // These two load codes are reported as the generic "damaged" code; every other load failure
    // keeps its own.
    if (c == code::zip_null_entry || c == code::zip_hang) return Refusal::error(code::damaged);
    return loaded.take_refusal();
  }
  const zip::Zip& archive = loaded.value();
  if (std::optional<Refusal> r = zip::assert_bounds(archive, zip::kPackageLimits)) return *r;
  Extractor x(archive, win32);
  if (std::optional<Refusal> r = x.relationships()) return *r;
  return x.body();
}

Units enriched_text(const Docx& docx) {
  return import::enriched_text(docx.elements);
}

// One size per image element in element order, so a file shown twice is counted twice, as
// picture() charged the caps.
std::vector<std::int64_t> media_sizes(const Docx& docx) {
  std::vector<std::int64_t> out;
  for (const DocxElem& e : docx.elements)
    if (e.is_image()) out.push_back(static_cast<std::int64_t>(docx.media.at(e.media).size()));
  return out;
}

}  // namespace morvid::import

// Shadow comparisons: the engine runs the host's own work a second time on the same inputs and
// says whether it reaches the host's result. The bridge decodes the host's arguments into the
// plain inputs below (bytes, UTF-16 texts, the host's results) and reports the Verdict.
//
// Every function is pure and thread-safe (it shares nothing), never throws for bad input and
// never reads past the limits it states.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "morvid/rules/val.hpp"

namespace morvid {

// ---- Verdicts -------------------------------------------------------------------------------

struct Verdict {
  enum class Kind { Agree, Differ, Skip };
  Kind kind = Kind::Agree;
  // Differ: the first difference found (one of the differ codes below). Skip: why the engine
  // declined (a code of codes.hpp, or the text the engine's own step declined with).
  std::string code;

  static Verdict agree() { return {}; }
  static Verdict differ(std::string c) { return {Kind::Differ, std::move(c)}; }
  static Verdict skip(std::string c) { return {Kind::Skip, std::move(c)}; }
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// The host's run failed, with this code text.
struct HostFailed {
  Units code;
};

// Differ codes.
namespace differ {
inline constexpr char error_category[] = "error-category";  // both failed, with different codes
inline constexpr char engine_failed_only[] = "engine-failed-only";  // the engine failed, the host did not
inline constexpr char js_failed_only[] = "js-failed-only";  // the host failed, the engine did not
inline constexpr char manifest[] = "manifest";  // the manifest texts differ
inline constexpr char files_names[] = "files-names";  // extracted files differ in number or a name
inline constexpr char files_bytes[] = "files-bytes";  // an extracted file's bytes differ
inline constexpr char doc[] = "doc";  // the rewritten manifests differ
inline constexpr char doc_not_json[] = "doc-not-json";  // the document text is not one JSON value
inline constexpr char trace_order[] = "trace-order";  // the frame look-ups do not follow the trace
inline constexpr char frames[] = "frames";  // the frame lists differ
inline constexpr char dropped[] = "dropped";  // the dropped lists differ
inline constexpr char cross_read[] = "cross-read";  // the sealed package is not a readable ZIP
inline constexpr char cross_read_names[] = "cross-read-names";  // the sealed package's entries are not the expected ones
inline constexpr char cross_read_inflate[] = "cross-read-inflate";  // an entry of the sealed package does not inflate within the limits
inline constexpr char cross_read_manifest[] = "cross-read-manifest";  // the sealed manifest differs from the manifest text
inline constexpr char engine_read_bad_xml[] = "engine-read-bad-xml";  // the host failed with "xml-error" where the engine read the document
inline constexpr char text[] = "text";  // the enriched texts differ
inline constexpr char skipped[] = "skipped";  // the numbers of pictures or images left out differ
inline constexpr char image_count[] = "image-count";  // the DOCX pictures differ in number
inline constexpr char image_index_size[] = "image-index-size";  // a DOCX picture's ordinal or byte length differs
inline constexpr char image_type[] = "image-type";  // a DOCX picture's content type differs or the host gave none
inline constexpr char image_bytes[] = "image-bytes";  // a DOCX picture's bytes differ
inline constexpr char images[] = "images";  // the PDF images' (ordinal, size) lists differ
}  // namespace differ

// ---- Packages -------------------------------------------------------------------------------
// All under the package limits: packages of at most 536,870,912 bytes, 2,000 files, 64 MiB per
// entry, 768 MiB inflated in all.

using PackageBytes = std::span<const std::uint8_t>;

// Read: the host's manifest written as pretty JSON ("null" when the package has none).
using ReadWant = std::variant<HostFailed, Units>;

// The host read `package`'s manifest.
Verdict compare_read(PackageBytes package, const ReadWant& want);

// Open: the files the host extracted, in order (relative path, bytes), and its rewritten
// manifest as pretty JSON.
struct OpenedFile {
  Units name;
  std::vector<std::uint8_t> bytes;
};
struct Opened {
  std::vector<OpenedFile> files;
  Units manifest;
};
using OpenWant = std::variant<HostFailed, Opened>;

// The host opened `package` into the work directory `work_dir` (Windows rules when `win32`).
Verdict compare_open(PackageBytes package, bool win32, UnitsView work_dir, const OpenWant& want);

// Seal: one frame look-up the host's sealing made, in order. The host's trace item
// [frame path, source path, answer, file name] with answer "size" is a found frame (source path
// and file name set); with "missing" or "unconfined" a frame not found, that word the reason.
struct SealTraceItem {
  Units frame_path;
  bool found = false;
  Units source_path;  // found only
  Units file_name;    // found only
  Units reason;       // not found only
};

// What the host's sealing produced: the manifest text, the frames (package name, source path)
// and the dropped references (frame path, reason), in order.
struct SealWant {
  Units manifest;
  std::vector<std::pair<Units, Units>> frames;
  std::vector<std::pair<Units, Units>> dropped;
};

// The host sealed `document` (JSON text) with the answers of `trace`, got `want`, and wrote
// `package`.
Verdict compare_seal(UnitsView document, std::span<const SealTraceItem> trace,
                     const SealWant& want, PackageBytes package);

// ---- Import -------------------------------------------------------------------------------
// The host imported a Word or PDF document into text lines and pictures; the engine reads the
// same input and compares. Counts and ordinals are the host's Numbers, compared exactly (1.5 or
// NaN never equals a count).

// One picture the host accepted from a DOCX, in order. Its size is the length of `bytes`.
struct DocxImage {
  double index = 0;                        // the picture's ordinal, 1 for the first
  std::optional<Units> content_type;       // absent when the host gave none
  std::vector<std::uint8_t> bytes;
};

// What the host's DOCX import produced: the enriched text (lines and "[SCREENSHOT n]"
// markers), the number of pictures it left out, and the accepted pictures.
struct DocxImport {
  Units text;
  double skipped = 0;
  std::vector<DocxImage> images;
};
using DocxWant = std::variant<HostFailed, DocxImport>;

// The host imported the DOCX `document` (Windows rules for picture extensions when `win32`).
// Declines with skip and the XML reader's code when a part is not well-formed XML, whatever
// the host reported. The engine's other failures (ZIP codes, "damaged", "docx-*", and
// "over-caps" past 500 pictures, 64 MiB for one or 256 MiB in all) are matched against the
// host's: the same code agrees, another is "error-category", none "engine-failed-only". When
// only the host failed: "engine-read-bad-xml" for its "xml-error", else "js-failed-only". When
// both read it, the first difference in this order: "text", "skipped", "image-count",
// "image-index-size" (ordinal, or byte length), "image-type", "image-bytes".
Verdict compare_docx(PackageBytes document, bool win32, const DocxWant& want);

// What the host's PDF import produced: the enriched text, the number of images it left out, and
// per kept image the pair (ordinal, encoded size), in order.
struct PdfImport {
  Units text;
  double skipped = 0;
  std::vector<std::pair<double, double>> images;
};
using PdfWant = std::variant<HostFailed, PdfImport>;

// The host read a PDF, recording the trace `trace_text` (JSON text of the trace value, UTF-16),
// and imported it as `want`. Declines with skip "pdf-trace-json" when the text is not one JSON
// value (JSON white space may follow it) and with the JSON reader's own code past one of its
// limits. A broken rule of the trace is a difference with that rule's code ("pdf-trace",
// "pdf-page-not-read", ...), also when the host failed. The engine's "over-caps" (past 80
// images, 16 MiB for one or 96 MiB in all) is matched against the host's failure as for DOCX.
// When only the host failed: "engine-read-bad-xml" for its "xml-error", else
// "js-failed-only". When both read it, the first difference in this order: "text", "skipped",
// "images".
Verdict compare_pdf(UnitsView trace_text, const PdfWant& want);

}  // namespace morvid

// The comparisons against packages that the host's ZIP library wrote and read: sealed with the
// host's naming, opened into POSIX and Windows work directories, read; then one change to each
// host result must be found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvid/rules/compare.hpp"
#include "oracle.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

// unhex reads pairs of lower-case hex digits, so "0a" gives 10. A final unpaired digit is dropped.
std::vector<std::uint8_t> unhex(const Units& hex) {
  std::vector<std::uint8_t> out;
  auto digit = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

std::string shown(const Verdict& v) {
  switch (v.kind) {
    case Verdict::Kind::Agree: return "agree";
    case Verdict::Kind::Differ: return "differ:" + v.code;
    case Verdict::Kind::Skip: return "skip:" + v.code;
  }
  return "?";
}

// Each element of v must be a two-element array of strings.
std::vector<std::pair<Units, Units>> pairs_of(const JsVal& v) {
  std::vector<std::pair<Units, Units>> out;
  for (const JsVal& p : v.as_array()) out.emplace_back(p.as_array()[0].as_string(), p.as_array()[1].as_string());
  return out;
}

// The host's expected result carries a string "err" when the host itself failed; otherwise this
// returns null.
const JsVal* host_failure(const JsVal& want) {
  const JsVal& err = get(want, "err");
  return err.is_string() ? &err : nullptr;
}

// Each seal case rebuilds the host trace from rows of path, source, status and name. A status of
// "size" marks a found frame with no reason; any other status is the missing reason. After the
// unchanged case agrees, each single change to the manifest, the trace length, the last frame or
// the dropped list must be reported under its own code. Empty frame or dropped lists skip their
// change.
TEST(PackageOracle, SealsAgreeAndChangesAreFound) {
  int checked = 0;
  for (const JsVal& c : testing::oracle_cases("package-cases")) {
    if (!is_string_eq(get(c, "kind"), "seal")) continue;
    const std::vector<std::uint8_t> pkg = unhex(get(c, "pkg").as_string());
    std::vector<SealTraceItem> trace;
    for (const JsVal& t : get(c, "trace").as_array()) {
      const Array& f = t.as_array();
      const bool found = is_string_eq(f[2], "size");
      trace.push_back({f[0].as_string(), found, f[1].as_string(), f[3].as_string(),
                       found ? Units() : f[2].as_string()});
    }
    SealWant want{get(c, "manifest").as_string(), pairs_of(get(c, "frames")), pairs_of(get(c, "dropped"))};
    const Units& doc = get(c, "doc").as_string();
    const std::string what = testing::show(get(c, "doc"));
    auto verdict = [&](const std::vector<SealTraceItem>& tr, const SealWant& w) {
      return shown(compare_seal(doc, tr, w, PackageBytes(pkg.data(), pkg.size())));
    };
    EXPECT_EQ(verdict(trace, want), "agree") << what;

    SealWant changed = want;
    changed.manifest += u"\n";
    EXPECT_EQ(verdict(trace, changed), "differ:manifest") << what;
    std::vector<SealTraceItem> longer = trace;
    longer.push_back({u"/x", false, {}, {}, u"missing"});
    EXPECT_EQ(verdict(longer, want), "differ:trace-order") << what;
    if (!want.frames.empty()) {
      changed = want;
      changed.frames.back().second += u"x";
      EXPECT_EQ(verdict(trace, changed), "differ:frames") << what;
    }
    if (!want.dropped.empty()) {
      changed = want;
      changed.dropped.pop_back();
      EXPECT_EQ(verdict(trace, changed), "differ:dropped") << what;
    }
    ++checked;
  }
  // Requiring more than 50 seal cases keeps a missing or filtered case file from passing silently.
  EXPECT_GT(checked, 50);
}

// Read cases want either a manifest string or a host error. Open cases want a pair of a file list
// and a manifest, where each file is a name and its bytes in hex. A host failure on open only has
// to agree, and no changes are tried.
TEST(PackageOracle, ReadsAndOpensAgreeAndChangesAreFound) {
  int reads = 0, opens = 0;
  for (const JsVal& c : testing::oracle_cases("package-cases")) {
    const std::vector<std::uint8_t> pkg = unhex(get(c, "pkg").as_string());
    const PackageBytes bytes(pkg.data(), pkg.size());
    const JsVal& want = get(c, "want");
    const JsVal* err = host_failure(want);
    if (is_string_eq(get(c, "kind"), "read")) {
      const ReadWant w = err ? ReadWant(HostFailed{err->as_string()}) : ReadWant(want.as_string());
      EXPECT_EQ(shown(compare_read(bytes, w)), "agree") << testing::show(want);
      if (!err) {
        // A trailing space in the host's manifest and a host failure on a readable package must
        // both be reported as differences.
        EXPECT_EQ(shown(compare_read(bytes, want.as_string() + u" ")), "differ:manifest");
        EXPECT_EQ(shown(compare_read(bytes, HostFailed{u"bad-json"})), "differ:js-failed-only");
      }
      ++reads;
    } else if (is_string_eq(get(c, "kind"), "open")) {
      const bool win32 = get(c, "win32").as_bool();
      const Units& dir = get(c, "dir").as_string();
      if (err) {
        EXPECT_EQ(shown(compare_open(bytes, win32, dir, HostFailed{err->as_string()})), "agree")
            << testing::show(c);
        continue;
      }
      Opened o;
      for (const JsVal& f : want.as_array()[0].as_array())
        o.files.push_back({f.as_array()[0].as_string(), unhex(f.as_array()[1].as_string())});
      o.manifest = want.as_array()[1].as_string();
      EXPECT_EQ(shown(compare_open(bytes, win32, dir, o)), "agree") << testing::show(want);
      // An extra byte in the last file and a missing last file must be reported under distinct
      // codes.
      if (!o.files.empty()) {
        Opened changed = o;
        changed.files.back().bytes.push_back(0);
        EXPECT_EQ(shown(compare_open(bytes, win32, dir, changed)), "differ:files-bytes");
        changed = o;
        changed.files.pop_back();
        EXPECT_EQ(shown(compare_open(bytes, win32, dir, changed)), "differ:files-names");
      }
      ++opens;
    }
  }
  EXPECT_GT(reads, 60);
  EXPECT_GT(opens, 300);
}

}  // namespace
}  // namespace morvid

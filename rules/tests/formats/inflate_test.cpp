// Inflating entries under the package limits: chunk counting, the shared budget, the output cap
// and the host's cut of unfinished streams; and the declared-size bounds checked before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/inflate.hpp"
#include "formats/zip_limits.hpp"
#include "formats/zip_builder.hpp"

namespace morvid::zip {
namespace {

// An entry over bytes that the test keeps alive.
struct Held {
  // entry.data points into bytes, so the entry is only read while its Held is alive.
  std::string bytes;
  Entry entry;
};

// A declared size of 0 marks the entry as having no data. Any other size, negative included, marks
// it as having data.
Held stored(std::string data, std::int64_t declared) {
  Held h{std::move(data), {}};
  h.entry.has_data = declared != 0;
  h.entry.size = declared;
  h.entry.data = Bytes(reinterpret_cast<const std::uint8_t*>(h.bytes.data()), h.bytes.size());
  return h;
}

// Same as stored, but the held bytes are read as a raw deflate stream.
Held deflated(std::string compressed, std::int64_t declared) {
  Held h = stored(std::move(compressed), declared);
  h.entry.deflate = true;
  return h;
}

// Text that compresses but not to nothing.
std::string text(std::size_t n) {
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += "word" + std::to_string(x >> 20) + (x & 8 ? ' ' : '\n');
  }
  s.resize(n);
  return s;
}

// Folds success and refusal into one string, so a single EXPECT_EQ covers both; refusals start
// with "!".
std::string run(const Entry& e, std::int64_t limit, std::int64_t* budget = nullptr) {
  auto r = inflate_entry(e, limit, budget);
  return r ? std::string(r.value().begin(), r.value().end()) : "!" + r.refusal().code();
}

// With has_data false, the bytes are never read, the result is empty and the budget is not
// touched.
TEST(ZipInflate, NoDataLeavesTheBudgetAlone) {
  Held h = stored("unread", 0);
  std::int64_t budget = 5;
  EXPECT_EQ(run(h.entry, 0, &budget), "");
  EXPECT_EQ(budget, 5);
}

TEST(ZipInflate, StoredChunksAgainstLimitAndBudget) {
  const std::string data = text(40000);  // chunks of 16384, 16384, 7232
  Held h = stored(data, 40000);
  EXPECT_EQ(run(h.entry, 40000), data);
  // A limit one byte short is refused. At 32768, two whole chunks fit, but the third takes the
  // running size to 40000.
  EXPECT_EQ(run(h.entry, 39999), "!too-large-entry");
  EXPECT_EQ(run(h.entry, 32768), "!too-large-entry");

  std::int64_t budget = 40000;
  EXPECT_EQ(run(h.entry, 1 << 20, &budget), data);
  EXPECT_EQ(budget, 0);
  budget = 39999;
  // Every chunk is taken from the budget as it is read. With 39999, the last chunk takes it to -1,
  // which is refused.
  EXPECT_EQ(run(h.entry, 1 << 20, &budget), "!too-large-total");
  EXPECT_EQ(budget, -1);  // what was taken stays taken
  budget = 16000;
  // The first chunk alone takes 16000 to -384, so inflation stops there.
  EXPECT_EQ(run(h.entry, 1 << 20, &budget), "!too-large-total");
  EXPECT_EQ(budget, 16000 - 16384);
  budget = 0;  // the entry limit is checked first within a chunk
  EXPECT_EQ(run(h.entry, 16383, &budget), "!too-large-entry");
  EXPECT_EQ(budget, 0);
  // A negative limit refuses even the first chunk.
  EXPECT_EQ(run(h.entry, -1), "!too-large-entry");
}

TEST(ZipInflate, StoredLengthMustMatch) {
  // A stored entry must hold exactly its declared size, whether the data is short, long, empty or
  // the size is negative.
  EXPECT_EQ(run(stored("123456789", 10).entry, 100), "!zip-size-mismatch");
  EXPECT_EQ(run(stored("12345678901", 10).entry, 100), "!zip-size-mismatch");
  EXPECT_EQ(run(stored("", 10).entry, 100), "!zip-size-mismatch");
  EXPECT_EQ(run(stored("1234567890", -5).entry, 100), "!zip-size-mismatch");
  EXPECT_EQ(run(stored("1234567890", 10).entry, 100), "1234567890");
}

TEST(ZipInflate, DeflateStreams) {
  const std::string data = text(100000);
  const std::string z = ziptest::deflate_raw(data);
  EXPECT_EQ(run(deflated(z, 100000).entry, 1 << 20), data);
  // Inflated output must equal the declared size exactly. An output above the limit is refused as
  // too-large-entry instead.
  EXPECT_EQ(run(deflated(z, 99999).entry, 1 << 20), "!zip-size-mismatch");
  EXPECT_EQ(run(deflated(z, 100001).entry, 1 << 20), "!zip-size-mismatch");
  EXPECT_EQ(run(deflated(z, 100000).entry, 99999), "!too-large-entry");
  EXPECT_EQ(run(deflated(z, 100000).entry, -1), "!too-large-entry");
  // Bytes after the end of the stream are ignored.
  EXPECT_EQ(run(deflated(z + "trailing garbage", 100000).entry, 1 << 20), data);
  // Empty input and input that is not deflate produce fewer bytes than declared, which shows as a
  // size mismatch.
  EXPECT_EQ(run(deflated("", 5).entry, 1 << 20), "!zip-size-mismatch");
  EXPECT_EQ(run(deflated("\xff\xff\xff\xff not deflate", 10).entry, 1 << 20), "!zip-size-mismatch");
}

// A stream that stops early keeps only whole chunks, as the host's streaming inflater does: a
// truncated stream of 40,000 bytes yields 32,768, which passes when that is the declared size.
TEST(ZipInflate, UnfinishedStreamsAreCutToWholeChunks) {
  const std::string data = text(40000);
  const std::string z = ziptest::deflate_raw(data);
  // Dropping the last 8 bytes leaves a stream that never reaches its end.
  const std::string cut = z.substr(0, z.size() - 8);
  EXPECT_EQ(run(deflated(cut, 40000).entry, 1 << 20), "!zip-size-mismatch");
  // Of the 40000 inflated bytes, the whole chunks are 2 × 16384 = 32768.
  EXPECT_EQ(run(deflated(cut, 32768).entry, 1 << 20), data.substr(0, 32768));
  // Damage in the middle: what was inflated before it, in whole chunks.
  std::string damaged = z;
  // Flips bits in one middle byte.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  auto r = inflate_entry(deflated(damaged, 40000).entry, 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.refusal().code(), "zip-size-mismatch");
}

TEST(ZipInflate, BombsStopAtTheCap) {
  // entry_bytes + 1 zero bytes must compress below 200000 bytes. The test relies on inflation
  // stopping at the cap rather than after reading the whole output.
  const std::string bomb = ziptest::zero_stream(kPackageLimits.entry_bytes + 1);
  EXPECT_LT(bomb.size(), 200000u);
  const Held h = deflated(bomb, 100);
  // The declared size is only 100, yet the refusal is too-large-entry, so the cap is met before
  // any size comparison.
  EXPECT_EQ(run(h.entry, entry_limit(kPackageLimits, u"bomb")), "!too-large-entry");
  EXPECT_EQ(run(h.entry, 1000), "!too-large-entry");
  std::int64_t budget = 50000;
  EXPECT_EQ(run(h.entry, 1 << 20, &budget), "!too-large-total");
  // Three chunks leave 50000 − 49152 = 848; the fourth takes the budget negative and stops the
  // stream.
  EXPECT_EQ(budget, 50000 - 4 * 16384);
  budget = -7;
  // A budget that is already negative is refused at the first chunk.
  EXPECT_EQ(run(h.entry, 1 << 20, &budget), "!too-large-total");
}

// An output of exactly entry_bytes inflates in full, so the limit itself is allowed.
TEST(ZipInflate, ExactlyAtTheLimit) {
  const Held h =
      deflated(ziptest::zero_stream(kPackageLimits.entry_bytes), kPackageLimits.entry_bytes);
  auto r = inflate_entry(h.entry, entry_limit(kPackageLimits, u"manifest.json"));
  ASSERT_TRUE(r) << r.refusal().code();
  EXPECT_EQ(static_cast<std::int64_t>(r.value().size()), kPackageLimits.entry_bytes);
}

// One budget variable carries across calls: a leaves 100000 − 60000 = 40000, too little for b's
// 60000.
TEST(ZipInflate, BudgetIsSharedAcrossEntries) {
  const std::string a = text(60000), b = text(60000);
  const Held ha = deflated(ziptest::deflate_raw(a), 60000);
  const Held hb = stored(b, 60000);
  std::int64_t budget = 100000;
  EXPECT_EQ(run(ha.entry, 1 << 20, &budget), a);
  EXPECT_EQ(budget, 40000);
  EXPECT_EQ(run(hb.entry, 1 << 20, &budget), "!too-large-total");
}

Zip zip_of(std::vector<std::pair<std::u16string, Entry>> files) {
  return Zip{std::move(files)};
}

// An entry with a declared size and no bytes, enough for assert_bounds, which is given only
// declared sizes here.
Entry file(std::int64_t size) {
  Entry e;
  e.has_data = size != 0;
  e.size = size;
  return e;
}

Entry dir() {
  Entry e;
  e.directory = true;
  return e;
}

// "ok" when assert_bounds returns nothing, otherwise the refusal's code.
std::string bounds(const Zip& z, const Limits& l = kPackageLimits) {
  auto r = assert_bounds(z, l);
  return r ? r->code() : "ok";
}

// The manifest limit applies only to the exact top-level name "manifest.json", case included. A
// manifest limit of 0 falls back to the entry limit.
TEST(ZipLimits, EntryLimitForTheManifest) {
  Limits l;
  l.entry_bytes = 10;
  l.manifest_bytes = 20;
  EXPECT_EQ(entry_limit(l, u"manifest.json"), 20);
  EXPECT_EQ(entry_limit(l, u"Manifest.json"), 10);
  EXPECT_EQ(entry_limit(l, u"frames/manifest.json"), 10);
  l.manifest_bytes = 0;
  EXPECT_EQ(entry_limit(l, u"manifest.json"), 10);
}

// Under kPackageLimits, 2000 files pass alongside 10 directories. One more file, even with size 0,
// gives bounds-entries.
TEST(ZipLimits, EntryCountIgnoresDirectories) {
  std::vector<std::pair<std::u16string, Entry>> files;
  for (int i = 0; i < 2000; ++i)
    files.emplace_back(ascii_units(std::to_string(i) + ".png"), file(1));
  for (int i = 0; i < 10; ++i) files.emplace_back(ascii_units(std::to_string(i) + "/"), dir());
  EXPECT_EQ(bounds(zip_of(files)), "ok");
  files.emplace_back(u"one more", file(0));
  EXPECT_EQ(bounds(zip_of(files)), "bounds-entries");
}

TEST(ZipLimits, DeclaredSizes) {
  Limits l;
  l.entry_bytes = 100;
  l.manifest_bytes = 1000;
  l.total_bytes = 500;
  // 100 equals the entry limit, and 100 + 400 equals the total limit, so both limits include their
  // bound.
  EXPECT_EQ(bounds(zip_of({{u"a", file(100)}, {u"manifest.json", file(400)}}), l), "ok");
  EXPECT_EQ(bounds(zip_of({{u"a", file(101)}}), l), "bounds-entry");
  // 1000 is within the manifest's own limit but over the total.
  EXPECT_EQ(bounds(zip_of({{u"manifest.json", file(1000)}}), l), "bounds-total");
  // The per-entry check comes before the total: 1001 fails as bounds-entry even though it is also
  // over the total.
  EXPECT_EQ(bounds(zip_of({{u"manifest.json", file(1001)}}), l), "bounds-entry");
  // Found in map order: the running total fails before the later oversized entry.
  EXPECT_EQ(bounds(zip_of({{u"manifest.json", file(450)}, {u"b", file(60)}, {u"c", file(200)}}), l),
            "bounds-total");
  // c comes first and is over the entry limit of 100.
  EXPECT_EQ(bounds(zip_of({{u"c", file(200)}, {u"manifest.json", file(450)}}), l), "bounds-entry");
  // Negative declared sizes and directories are not counted.
  EXPECT_EQ(bounds(zip_of({{u"neg", file(-2000000000)}, {u"a", file(100)}, {u"d/", dir()}}), l),
            "ok");
}

}  // namespace
}  // namespace morvid::zip

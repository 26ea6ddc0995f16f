/*
 * Tests the record helpers: canonical_json as the hashing form, SHA-256 string keys and tokens,
 * owner and working-directory keys, edge normalization, and records built by make_record and read
 * back by parse_record. make_record puts "v":1 in the body, keeps only the known subject fields,
 * normalizes edges, hashes the body and names the record by its zero-padded lc and the hash.
 * parse_record parses the text, validates its fields, recomputes the hash and, for a string name,
 * checks that name against the hash.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "value/hash.hpp"
#include "morvid/rules/sha256.hpp"
#include "value/record.hpp"
#include "morvid/rules/codes.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;
using testing::U;

TEST(Canonical, SortsKeysByCodeUnitsAndDropsUndefined) {
  JsVal v = obj({{"b", JsVal::number(1)}, {"a", J(R"([1,null,"x"])")}, {"c", JsVal()}});
  // Keys are sorted and the undefined entry "c" disappears, while an array keeps its order.
  EXPECT_EQ(canonical_json(v), R"({"a":[1,null,"x"],"b":1})");
  // Sorting is by code unit, so "B" (0x42) comes before lowercase letters and "a" comes before its
  // extension "aa".
  EXPECT_EQ(canonical_json(J(R"({"aa":1,"a":2,"B":3})")), R"({"B":3,"a":2,"aa":1})");
  EXPECT_EQ(canonical_json(JsVal::number(1e21)), "1e+21");
  EXPECT_EQ(canonical_json(JsVal::number(NAN)), "null");
  EXPECT_EQ(canonical_json(JsVal::array({JsVal()})), "[null]");
  // An astral key sorts by its surrogate units, so before U+FFFF.
  EXPECT_EQ(canonical_json(J(R"({"\uffff":1,"\ud83d\ude00":2})")),
            "{\"\xF0\x9F\x98\x80\":2,\"\xEF\xBF\xBF\":1}");
}

TEST(Keys, StringKeysAndTokens) {
  const std::string empty = sha256_hex("", 0);
  EXPECT_EQ(empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // string_key gives the leading n hex digits of the digest, and prefixed_token appends 16 of them
  // to its prefix.
  EXPECT_EQ(string_key(u"", 16), empty.substr(0, 16));
  EXPECT_EQ(string_key(u"", 64), empty);
  EXPECT_EQ(prefixed_token("copy.", u"x"), "copy." + sha256_hex("x", 1).substr(0, 16));
  // A lone surrogate hashes as U+FFFD.
  EXPECT_EQ(string_key(Units(1, 0xD800), 40), string_key(u"\uFFFD", 40));
}

TEST(Keys, OwnerKeys) {
  Units user = u"u1", holder = u"h1", salt = u"s", none;
  auto keys = owner_keys(&user, &holder, &salt);
  ASSERT_EQ(keys.size(), 2u);
  // Each key hashes a "kind:id" text, with "|library:" and the salt appended, truncated to 32 hex
  // digits and tagged u- or m-.
  EXPECT_EQ(keys[0], "u-" + string_key(u"account:u1|library:s", 32));
  EXPECT_EQ(keys[1], "m-" + string_key(u"holder:h1|library:s", 32));
  auto holder_only = owner_keys(nullptr, &holder, &none);
  ASSERT_EQ(holder_only.size(), 1u);
  // With an empty salt the "|library:" part is left out.
  EXPECT_EQ(holder_only[0], "m-" + string_key(u"holder:h1", 32));
  // An empty user id with no holder gives no keys at all.
  EXPECT_TRUE(owner_keys(&none, nullptr, nullptr).empty());
}

TEST(Keys, WorkingDirNameHashesLengthPrefixedUtf16) {
  // "ab" -> "2:" then 61 00 62 00
  std::string bytes = std::string("2:") + std::string("a\0b\0", 4);
  EXPECT_EQ(working_dir_name({u"ab"}), sha256_hex(bytes).substr(0, 40));
  // Splitting the same text into different parts must change the name.
  EXPECT_NE(working_dir_name({u"a", u"b"}), working_dir_name({u"ab"}));
}

TEST(Edges, Normalize) {
  auto norm = [](std::string_view text) {
    auto r = normalize_edges(J(text));
    return r ? show(*r) : std::string("fail");
  };
  // Unknown fields are dropped, a missing parent becomes null, and keys are reordered to
  // version_id, parent_version_id, seq.
  EXPECT_EQ(norm(R"([{"seq":1,"version_id":"v","x":1}])"),
            R"([{"version_id":"v","parent_version_id":null,"seq":1}])");
  EXPECT_EQ(norm(R"([{"version_id":"v","parent_version_id":"p","seq":2}])"),
            R"([{"version_id":"v","parent_version_id":"p","seq":2}])");
  // Refused inputs: a non-array, a non-object edge, an empty version_id, a seq that is not a
  // positive integer, and a parent that is empty or not a string.
  for (const char* bad : {R"({})", R"([1])", R"([{"version_id":"","seq":1}])",
                          R"([{"version_id":"v","seq":0}])", R"([{"version_id":"v","seq":1.5}])",
                          R"([{"version_id":"v","parent_version_id":"","seq":1}])",
                          R"([{"version_id":"v","parent_version_id":3,"seq":1}])"})
    EXPECT_EQ(norm(bad), "fail") << bad;
  // One edge over kMaxEdges makes the whole list fail, even though every edge is valid.
  Array many(kMaxEdges + 1, J(R"({"version_id":"v","seq":1})"));
  EXPECT_FALSE(normalize_edges(JsVal::array(std::move(many))));
}

// The subject carries an unknown "note" field, so tests can see it left out of the body.
JsVal merge_fields(double lc) {
  return J(R"({"type":"merge","device_id":"dev","lc":)" + std::to_string(static_cast<long long>(lc)) +
           R"(,"at":"2026-01-01T00:00:00Z","subject":{"keeper_lineage":"k","consumed_lineage":"c",
           "edges":[{"version_id":"v1","seq":1}],"note":"extra"}})");
}

TEST(Records, MakeAndParseRoundTrip) {
  JsVal made = *make_record(merge_fields(42));
  const std::string hash = to_utf8(get(made, "hash").as_string());
  const Units name = get(made, "name").as_string();
  // lc is zero-padded to 12 digits before the dash and the hash.
  EXPECT_EQ(to_utf8(name), "000000000042-" + hash + ".json");
  EXPECT_EQ(show(get(made, "body")),
            R"({"v":1,"type":"merge","device_id":"dev","lc":42,"at":"2026-01-01T00:00:00Z",)"
            R"("subject":{"keeper_lineage":"k","consumed_lineage":"c","edges":[{"version_id":"v1",)"
            R"("parent_version_id":null,"seq":1}]}})");
  // The hash in the name covers the body, which has "v" first and no note.
  EXPECT_EQ(hash, hash_record(get(made, "body")));

  Units text = U(stringify_pretty(get(made, "body")));
  JsVal parsed = parse_record(JsVal::string(name), text).value();
  EXPECT_TRUE(get(parsed, "ok").as_bool());
  EXPECT_EQ(to_utf8(get(get(parsed, "record"), "hash").as_string()), hash);
  // A null name skips the name check, so the body alone decides.
  EXPECT_TRUE(get(parse_record(JsVal(), text).value(), "ok").as_bool());

  // A 13-digit lc is not cut, so the padding is only a minimum width.
  EXPECT_EQ(to_utf8(get(*make_record(merge_fields(1234567890123)), "name").as_string()).substr(0, 14),
            "1234567890123-");
}

// The host names a record by String(lc), which switches to the exponent form at 1e21; its own
// reader then finds no "<digits>-" prefix to strip and refuses the name. Kept as the host does it.
TEST(Records, ClockOf1e21IsNamedInExponentFormAndRefusedUnderThatName) {
  struct Case {
    const char* lc;
    std::string name_prefix;
    std::string reason;
  } cases[] = {
      {"999999999999999868928", "999999999999999900000-", "ok"},  // the largest double below 1e21
      {"1e21", "00000001e+21-", "hash-mismatch"},
      {"1e300", "0000001e+300-", "hash-mismatch"},
  };
  for (const Case& c : cases) {
    JsVal made = *make_record(J(std::string(R"({"type":"folder.create","device_id":"d","lc":)") +
                                c.lc + R"(,"subject":{"folder":"f"}})"));
    const std::string hash = to_utf8(get(made, "hash").as_string());
    const JsVal& name = get(made, "name");
    EXPECT_EQ(to_utf8(name.as_string()), c.name_prefix + hash + ".json") << c.lc;
    JsVal parsed = parse_record(name, U(stringify_pretty(get(made, "body")))).value();
    const std::string got =
        get(parsed, "ok").as_bool() ? "ok" : to_utf8(get(parsed, "reason").as_string());
    EXPECT_EQ(got, c.reason) << c.lc;
  }
}

TEST(Records, ExtraSubjectFieldsAreKeptButNotHashed) {
  Units body = U(R"({"v":1,"type":"merge","device_id":"d","lc":1,"at":null,"subject":)"
                 R"({"keeper_lineage":"k","consumed_lineage":"c"}})");
  Units with_note = U(R"({"v":1,"type":"merge","device_id":"d","lc":1,"at":null,"subject":)"
                      R"({"keeper_lineage":"k","consumed_lineage":"c","note":"n"},"extra":2})");
  JsVal a = parse_record(JsVal(), body).value();
  JsVal b = parse_record(JsVal(), with_note).value();
  // The note and the top-level "extra" leave the hash unchanged, yet both remain on the parsed
  // record.
  EXPECT_EQ(get(get(a, "record"), "hash"), get(get(b, "record"), "hash"));
  EXPECT_EQ(show(get(get(b, "record"), "subject")),
            R"({"keeper_lineage":"k","consumed_lineage":"c","note":"n"})");
  EXPECT_EQ(show(get(get(b, "record"), "extra")), "2");
}

TEST(Records, ParseReasons) {
  const std::string good =
      R"({"v":1,"type":"tombstone","device_id":"d","lc":3,"subject":{"target_kind":"k","target_id":"t"}})";
  std::string hash = to_utf8(get(get(parse_record(JsVal(), U(good)).value(), "record"), "hash").as_string());
  std::string flipped = hash;
  // Changing one hex digit gives a name whose hash no longer matches the body.
  flipped[5] = flipped[5] == 'a' ? 'b' : 'a';
  // "[]" gets unsupported-version and not not-an-object, so an array passes the object check and
  // fails on its missing v. Required subject fields are checked one by one, so the first one
  // missing or of the wrong type is named. A string name that holds the hash, alone or after the
  // digit prefix, passes. null, 0 and false are accepted as names.
  struct Case {
    JsVal name;
    std::string text;
    std::string want;
  } cases[] = {
      {JsVal(), "{", "unparseable"},
      {JsVal(), good + "x", "unparseable"},
      {JsVal(), "3", "not-an-object"},
      {JsVal(), "[]", "unsupported-version"},
      {JsVal(), R"({"hash":"x","v":1})", "body-carries-hash"},
      {JsVal(), R"({"v":2})", "unsupported-version"},
      {JsVal(), R"({"v":"1"})", "unsupported-version"},
      {JsVal(), R"({"v":1,"type":"nope"})", "unknown-type"},
      {JsVal(), R"({"v":1,"type":"tombstone","device_id":""})", "no-device"},
      {JsVal(), R"({"v":1,"type":"tombstone","device_id":"d","lc":-1})", "bad-lc"},
      {JsVal(), R"({"v":1,"type":"tombstone","device_id":"d","lc":1.5})", "bad-lc"},
      {JsVal(), R"({"v":1,"type":"tombstone","device_id":"d","lc":1})", "no-subject"},
      {JsVal(), R"({"v":1,"type":"tombstone","device_id":"d","lc":1,"subject":[]})",
       "missing-subject-field:target_kind"},
      {JsVal(), R"({"v":1,"type":"tombstone","device_id":"d","lc":1,"subject":{"target_kind":1}})",
       "missing-subject-field:target_id"},
      {JsVal(), R"({"v":1,"type":"split","device_id":"d","lc":1,"subject":{"source_lineage":1,)"
                R"("version_id":1,"new_lineage_id":1,"edges":[{"version_id":"v","seq":1}]}})",
       "bad-edges"},
      {JsVal::ascii("000000000003-" + flipped + ".json"), good, "hash-mismatch"},
      {JsVal::ascii("notes"), good, "hash-mismatch"},
      {JsVal::ascii("000000000003-" + hash + ".json"), good, "ok"},
      {JsVal::ascii(hash), good, "ok"},
      {JsVal::ascii("12-.json"), good, "ok"},
      {JsVal::number(0), good, "ok"},
      {JsVal::boolean(false), good, "ok"},
  };
  for (const Case& c : cases) {
    JsVal r = parse_record(c.name, U(c.text)).value();
    std::string got = get(r, "ok").as_bool() ? "ok" : to_utf8(get(r, "reason").as_string());
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(Records, ParseRefusals) {
  // Truthy names that are not strings refuse the whole parse instead of yielding a failed record.
  for (const JsVal& name : {JsVal::boolean(true), JsVal::number(7), JsVal::array(), JsVal::object()})
    EXPECT_EQ(parse_record(name, u"{}").refusal(), Refusal::skip(code::record_name_type));
  // Seventy brackets exceed the depth limit, and that skip passes through rather than becoming
  // "unparseable".
  EXPECT_EQ(parse_record(JsVal(), U(std::string(70, '['))).refusal(),
            Refusal::skip(code::json_too_deep));
}

TEST(Records, MakeFailures) {
  // In order, these fail for: not an object, unknown type, empty device, negative lc, missing
  // folder, a subject that is not an object, and edges that are not an array.
  for (const char* bad : {
           R"([])",
           R"({"type":"nope","device_id":"d","lc":1,"subject":{}})",
           R"({"type":"folder.create","device_id":"","lc":1,"subject":{"folder":"f"}})",
           R"({"type":"folder.create","device_id":"d","lc":-1,"subject":{"folder":"f"}})",
           R"({"type":"folder.create","device_id":"d","lc":1,"subject":{}})",
           R"({"type":"folder.create","device_id":"d","lc":1,"subject":"folder"})",
           R"({"type":"unmerge","device_id":"d","lc":1,"subject":{"merge_record":"m","edges":{}}})",
       })
    EXPECT_FALSE(make_record(J(bad))) << bad;
  // Null is a value: only Undefined identity fields fail.
  EXPECT_TRUE(make_record(J(R"({"type":"folder.create","device_id":"d","lc":0,"subject":{"folder":null}})")));
}

}  // namespace
}  // namespace morvid

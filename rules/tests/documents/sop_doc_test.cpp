/*
 * Tests the sop document helpers. steps_of yields entries only when the document is an object
 * whose "steps" is an array. assign replaces a key in place or appends a new one, and leaves
 * non-objects untouched. kDocumentKeys holds no repeated name.
 */
#include <gtest/gtest.h>

#include <set>

#include "documents/sop_doc.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;

TEST(SopDocument, StepsOfReadsAnythingButAnArrayAsNoSteps) {
  EXPECT_TRUE(sop::steps_of(J("{}")).empty());
  EXPECT_TRUE(sop::steps_of(J(R"({"steps":{"0":{}}})")).empty());
  EXPECT_TRUE(sop::steps_of(J(R"({"steps":"x"})")).empty());
  EXPECT_TRUE(sop::steps_of(J("[1]")).empty());
  EXPECT_EQ(sop::steps_of(J(R"({"steps":[{"id":"s1"},2]})")).size(), 2u);
}

TEST(SopDocument, AssignKeepsEveryOtherKeyInPlace) {
  JsVal doc = J(R"({"title":"A","layout":{"zoom":2},"steps":[],"viewer":1})");
  sop::assign(doc, sop::kTitle, JsVal::ascii("B"));
  sop::assign(doc, sop::kVersionPending, JsVal::boolean(true));
  EXPECT_EQ(show(doc),
            R"({"title":"B","layout":{"zoom":2},"steps":[],"viewer":1,"version_pending":true})");
  JsVal not_a_doc = J("[1]");
  sop::assign(not_a_doc, sop::kTitle, JsVal::null());
  EXPECT_EQ(show(not_a_doc), "[1]");
}

TEST(SopDocument, KeyNamesAreDistinct) {
  // The set drops repeats, so equal sizes mean every name is distinct.
  std::set<std::string_view> seen(sop::kDocumentKeys.begin(), sop::kDocumentKeys.end());
  EXPECT_EQ(seen.size(), sop::kDocumentKeys.size());
}

}  // namespace
}  // namespace morvid

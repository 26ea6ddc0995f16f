// A refusal keeps the kinds its table entry admits: it may change kind only into one of them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "morvid/rules/codes.hpp"
#include "morvid/rules/result.hpp"

namespace morvid {
namespace {

TEST(Refusal, ChangesKindOnlyWhereItsEntryAdmits) {
  // A reader's error that a comparison declines: the entry admits both kinds.
  const Refusal declined = Refusal::error(code::xml_root).as_skip();
  EXPECT_EQ(declined, Refusal::skip(code::xml_root));
  EXPECT_EQ(declined.code(), "xml-root");
  // A skip stays a skip.
  EXPECT_EQ(Refusal::skip(code::date_value).as_skip(), Refusal::skip(code::date_value));
  // An error-only code returned as a skip is a logic fault, never a wrong kind.
  EXPECT_THROW((void)Refusal::error(code::bad_json).as_skip(), std::logic_error);
  EXPECT_THROW((void)Refusal::error(code::panic).as_skip(), std::logic_error);
}

TEST(Refusal, TableTypesSayTheKinds) {
  static_assert(code::bad_json.admits_error() && !code::bad_json.admits_skip());
  static_assert(!code::json_too_deep.admits_error() && code::json_too_deep.admits_skip());
  static_assert(code::xml_depth.admits_error() && code::xml_depth.admits_skip());
  EXPECT_EQ(code::xml_attr_duplicate.text(), "xml-attr-duplicate");
  EXPECT_TRUE(code::frame_missing == "missing");
}

}  // namespace
}  // namespace morvid

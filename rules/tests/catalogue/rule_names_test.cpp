// The rule names shipped with the package (lib/rule-names.json, also the RuleName type) are
// exactly the engine's table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/rule_catalogue.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

TEST(RuleNames, ShippedListIsTheTable) {
  std::ifstream in(std::string(MORVID_SOURCE_DIR) + "/lib/rule-names.json");
  ASSERT_TRUE(in) << "lib/rule-names.json is missing: run node scripts/gen-rule-names.js";
  std::stringstream text;
  text << in.rdbuf();
  const JsVal listed = testing::J(text.str());
  ASSERT_TRUE(listed.is_array());

  std::vector<std::string> shipped, table;
  for (const JsVal& name : listed.as_array()) shipped.push_back(to_utf8(name.as_string()));
  for (const RuleDef& def : rule_table()) table.emplace_back(def.name);
  EXPECT_EQ(shipped, table) << "run node scripts/gen-rule-names.js";
}

}  // namespace
}  // namespace morvid

// Property text conversions.
#include <gtest/gtest.h>

#include "text.hpp"

namespace morvid::window_info {
namespace {

// Control bytes and NUL pass through unchanged; a lone bad byte or a truncated sequence becomes
// one U+FFFD, while each byte of a surrogate or overlong encoding gets its own.
TEST(RepairUtf8, KeepsWellFormedTextAndReplacesEachBadSequence) {
  EXPECT_EQ(repair_utf8("plain \x1f title\n"), "plain \x1f title\n");
  EXPECT_EQ(repair_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"), "caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(repair_utf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  const char* fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(repair_utf8("a\xff"
                        "b"),
            std::string("a") + fffd + "b");
  EXPECT_EQ(repair_utf8("\xc3"), fffd);                                     // truncated sequence
  EXPECT_EQ(repair_utf8("\xed\xa0\x80"), std::string(fffd) + fffd + fffd);  // surrogate
  EXPECT_EQ(repair_utf8("\xc0\xaf"), std::string(fffd) + fffd);             // overlong
}

// Bytes below 0x80 stay as they are; each higher byte becomes its two-byte UTF-8 form, so 0xE9
// becomes C3 A9.
TEST(Latin1ToUtf8, MapsEveryByteToItsCodePoint) {
  EXPECT_EQ(latin1_to_utf8("Caf\xe9"), "Caf\xc3\xa9");
  EXPECT_EQ(latin1_to_utf8("\xff\x80 x"), "\xc3\xbf\xc2\x80 x");
}

}  // namespace
}  // namespace morvid::window_info

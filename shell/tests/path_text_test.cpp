#include "services/path_text.h"

#include <gtest/gtest.h>

#include "framework/text.h"

namespace halvi::services {
namespace {

TEST(PathText, LossyUtf8ReplacesEachInvalidSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // a truncated sequence is one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not text
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form is not text either
      {"\xF4\x90\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor one above U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(framework::lossy_utf8(in), out);
    EXPECT_EQ(framework::is_valid_utf8(in), in == out) << in;
  }
  EXPECT_EQ(quoted("/a \"b\"\\c"), "\"/a \\\"b\\\"\\\\c\"");
}

TEST(PathText, IsWithinComparesWholeComponents) {
  struct Case {
    const char* inner;
    const char* outer;
    bool within;
  };
  const Case cases[] = {
      {"/home/u", "/home/u", true},         {"/home/u/Documents/Halvi", "/home/u", true},
      {"/home/u2/Halvi", "/home/u", false}, {"/home/u/../x", "/home/u", false},
      {"/home/u/./a/", "/home/u/", true},   {"/", "/home/u", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_within(c.inner, c.outer), c.within) << c.inner << " in " << c.outer;
  EXPECT_TRUE(same_components("/a/b/", "/a/./b"));
}

}  // namespace
}  // namespace halvi::services

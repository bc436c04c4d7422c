/*
 * Checks that download_file_name keeps only the last part of a suggested path and falls back to
 * "download" when no usable name is left, as for "notes/", ".." or an empty suggestion.
 */
#include "framework/downloads.h"

#include <gtest/gtest.h>

namespace halvi::framework {
namespace {

TEST(Downloads, SaveDialogOffersTheSuggestedNameWithoutFolders) {
  const std::pair<const char*, const char*> cases[] = {
      {"halvi-export-2026-12-16.json", "halvi-export-2026-12-16.json"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"notes/", "download"},
      {"..", "download"},
      {"", "download"},
  };
  for (const auto& [suggested, offered] : cases) EXPECT_EQ(download_file_name(suggested), offered) << suggested;
}

}  // namespace
}  // namespace halvi::framework

// libunrar.so exports the published functions and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(UnrarExports, ExactlyThePublishedFunctions) {
  // nm lists the library's defined dynamic symbols, and its errors go to the same pipe.
  std::string cmd = std::string("nm -D --defined-only ") + TOVRIK_UNRAR_LIBRARY + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char type[8], name[400];
    unsigned long long addr;
    // Only lines with an address, a type and a name are taken.
    if (std::sscanf(line, "%llx %7s %399s", &addr, type, name) == 3) names.insert(name);
  }
  // A nonzero status means nm itself failed.
  ASSERT_EQ(pclose(p), 0);
  const std::set<std::string> published = {"RAROpenArchive",        "RAROpenArchiveEx", "RARCloseArchive",
                                           "RARReadHeader",         "RARReadHeaderEx",  "RARProcessFile",
                                           "RARProcessFileW",       "RARSetCallback",   "RARSetChangeVolProc",
                                           "RARSetProcessDataProc", "RARSetPassword",   "RARGetDllVersion"};
  // Set equality: nothing is missing and nothing is extra.
  EXPECT_EQ(names, published);
}

}  // namespace

// tovrik-cli and the libraries it loads must run on a machine without a
// desktop: no QtWidgets, QtGui, X11, xcb or OpenGL among what they need,
// directly (their own dynamic section) or through another library.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The NEEDED entries of a binary's dynamic section, as readelf prints them.
std::vector<std::string> needed(const std::string& binary) {
  const std::string out = run("readelf -d '" + binary + "'");
  std::vector<std::string> libs;
  const std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), entry); it != std::sregex_iterator(); ++it)
    libs.push_back((*it)[1]);
  return libs;
}

// Every library the loader maps for the binary, needed ones of needed ones too.
std::vector<std::string> loaded(const std::string& binary) {
  const std::string out = run("ldd '" + binary + "' 2>&1");
  std::vector<std::string> libs;
  const std::regex line(R"(^\s*(\S+\.so[^\s]*))");
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string l = out.substr(start, end - start);
    std::smatch m;
    if (std::regex_search(l, m, line)) libs.push_back(m[1]);
    start = end + 1;
  }
  return libs;
}

const std::regex kDesktop(R"(libQt6(Widgets|Gui|OpenGL|XcbQpa)|libX11|libxcb|libGL|libEGL|libOpenGL|libxkbcommon)");
const std::regex kAnyQt(R"(libQt6)");

struct Case {
  const char* what;
  const char* path;
  bool qtCoreAllowed;  // the CLI is a Qt Core program; the engine libraries have no Qt at all
};

const Case kCases[] = {
    {"tovrik-cli", TOVRIK_CLI_PATH, true},
    {"libzipeng.so", TOVRIK_ZIPENG_PATH, false},
    {"libunzeng.so", TOVRIK_UNZENG_PATH, false},
    {"libunrar.so", TOVRIK_UNRAR_PATH, false},
};

TEST(Linkage, NoDesktopLibrariesNeeded) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> direct = needed(c.path);
    ASSERT_FALSE(direct.empty()) << "readelf found no dynamic section in " << c.path;
    for (const std::string& lib : direct) {
      EXPECT_FALSE(std::regex_search(lib, kDesktop)) << c.what << " needs " << lib;
      if (!c.qtCoreAllowed) EXPECT_FALSE(std::regex_search(lib, kAnyQt)) << c.what << " needs " << lib;
    }
    for (const std::string& lib : loaded(c.path))
      EXPECT_FALSE(std::regex_search(lib, kDesktop)) << c.what << " loads " << lib;
  }
}

}  // namespace

// Walks a folder tree with the search window's walker and prints every file
// that matches the pattern, one path a line.
//   search-driver FOLDER PATTERN
#include <QTextStream>
#include <cstdio>

#include "DirWalker.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: search-driver FOLDER PATTERN\n");
    return 2;
  }
  TDirNavigator nav;
  std::vector<SearchResult> results;
  if (!nav.Walk(QString::fromLocal8Bit(argv[1]), true, QByteArray(argv[2]), results)) {
    std::fprintf(stderr, "%s\n", nav.Error.toLocal8Bit().constData());
    return 1;
  }
  QByteArray out;
  for (const SearchResult& r : results) out += r.path.toLocal8Bit() + '\n';
  std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
  return 0;
}

// Times TZipEngine::List in-process on one archive: the reader alone, without
// process start-up or output. Prints the best and median of N runs and checks
// that every run found the same entries.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ZipEngine.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: list_time ARCHIVE [RUNS]\n");
    return 2;
  }
  const QString archive = QString::fromLocal8Bit(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  TZipEngine engine;
  engine.Unattended = true;
  std::vector<double> ms;
  int entries = -1;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    engine.setZipFileName(archive);
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
    if (engine.ZipFileName().isEmpty()) {
      std::fprintf(stderr, "list failed: %s\n", qPrintable(engine.LastMessage()));
      return 2;
    }
    if (entries >= 0 && engine.EntryCount() != entries) {
      std::fprintf(stderr, "entry count changed between runs\n");
      return 2;
    }
    entries = engine.EntryCount();
  }
  std::sort(ms.begin(), ms.end());
  std::printf("entries=%d best_ms=%.2f median_ms=%.2f runs=%d\n", entries, ms.front(), ms[ms.size() / 2], runs);
  return 0;
}

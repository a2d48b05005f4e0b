// Prints the program folder as the running program sees it, once a line
// arrives on its standard input (so that the test can move the program's
// file first), then 1 or 0 for an installed layout.
#include <cstdio>
#include <iostream>
#include <string>

#include <QFile>

#include "UserPaths.h"

int main() {
  std::string line;
  std::getline(std::cin, line);
  const QString folder = tovrik::programFolder();
  std::printf("%s\n%d\n", QFile::encodeName(folder).constData(), tovrik::isInstalledLayout(folder) ? 1 : 0);
  return 0;
}

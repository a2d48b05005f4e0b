#pragma once
// tovrik-cli on RAR archives: the same commands and output as for ZIP,
// carried out by the RAR component.
#include <QString>
#include <QStringList>

namespace cli {

struct ParsedArgs;

// True when the file starts with a RAR 4 or RAR 5 signature, or, whatever
// it holds, when its name ends in ".rar".
bool isRarArchive(const QString& path);

int rarList(const QString& archive, bool tsv, const QString& password);
// x: -d DIR, -o, -p PASSWORD, member names (or * and ? patterns) to extract.
int rarExtract(const ParsedArgs& args);
int rarTest(const QString& archive, const QString& password);

}  // namespace cli

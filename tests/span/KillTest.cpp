// Killed half-way: a join over an existing archive, the two self-extracting
// conversions over an existing file, and a move to another file system. The
// work runs in a child process that sends itself SIGKILL at one step (a
// numbered block of progress, or a named step of the replace); afterwards
// the name holds the old file byte for byte or the complete new one, the
// file converted from is there unless the new one is complete, and nothing
// else is left in the folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileCopy.h"
#include "Shell.h"
#include "SpanFixture.h"
#include "ZipEngine.h"

using namespace span;

namespace {

// Where the child stops: after `block` progress blocks, or at `step`.
struct KillPoint {
  const char* step;  // a step of shellReplaceWith / shellRemoveFile / the copy; nullptr: a progress block
  int block;         // for a step that repeats ("block-written"), the how-manieth
};

void killIf(bool now) {
  if (now) ::raise(SIGKILL);
}

// Runs work in a child; true when the child died of SIGKILL (the point was
// reached), false when it ran to its end.
bool runKilled(const KillPoint& p, const std::function<void(std::function<void()> onBlock)>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int steps = 0, blocks = 0;
    auto stepHook = [&](const char* s) {
      if (p.step && std::strcmp(s, p.step) == 0) killIf(++steps >= std::max(p.block, 1));
    };
    tovrik::installShellStepHook(stepHook);
    tovrik::installFileCopyStepHook(stepHook);
    work([&] { killIf(!p.step && ++blocks == p.block); });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The trash on the same file system as the files, never the real one.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath("data")));
  }
  void TearDown() override { qunsetenv("XDG_DATA_HOME"); }
  QString path(const QString& name) const { return tmp.filePath(name); }
  // A fresh folder for one run.
  QString folder(const QString& name) {
    const QString f = path(name);
    QDir(f).removeRecursively();
    QDir().mkpath(f);
    return f;
  }
  QTemporaryDir tmp;
};

TEST_F(KillTest, JoinOverAnExistingArchive) {
  const QString source = path("source.zip");
  writeSmallSource(source, 40);
  const KillPoint points[] = {{nullptr, 1},          {nullptr, 20},     {nullptr, 60},
                              {"trash-reserved", 1}, {"old-linked", 1}, {"committed", 1}};
  for (const KillPoint& p : points) {
    SCOPED_TRACE(p.step ? p.step : ("block " + std::to_string(p.block)).c_str());
    const QString vols = folder("vols"), out = folder("out");
    {
      TZipEngine e;
      QStringList messages;
      keepMessages(e, messages);
      e.MaxVolumeSize = 30000;
      e.MinFreeVolumeSize = 1000;
      ASSERT_EQ(e.WriteSpan(source, vols + "/set.zip"), 0) << messages.join('|').toStdString();
    }
    const QStringList volumes = filesIn(vols);
    ASSERT_GE(volumes.size(), 3);
    const QString last = vols + "/" + volumes.last();
    writeFile(out + "/joined.zip", "the previous archive");
    const bool killed = runKilled(p, [&](std::function<void()> onBlock) {
      TZipEngine e;
      e.Unattended = true;
      e.OnProgress = [&](TZipEngine*, ProgressType t, const QString&, int64_t) {
        if (t == ProgBytes) onBlock();
      };
      QString target = out + "/joined.zip";
      e.ReadSpan(last, target);
    });
    EXPECT_TRUE(killed) << "the point was not reached";
    const QByteArray now = readFile(out + "/joined.zip");
    EXPECT_TRUE(now == "the previous archive" || now == readFile(source)) << now.left(40).toStdString();
    EXPECT_EQ(filesIn(out), QStringList{"joined.zip"});
    EXPECT_EQ(filesIn(vols), volumes);
  }
}

// Both conversions over a file of the new one's name that is there already.
TEST_F(KillTest, ConversionsOverAnExistingFile) {
  const QString stub = path("stub.bin");
  writeFile(stub, QByteArray(5000, 'S'));
  const QString source = path("source.zip");
  writeSmallSource(source, 30);
  const QByteArray zip = readFile(source);
  // The complete results, from runs that are not killed.
  QByteArray newExe, newZip;
  {
    const QString ref = folder("ref");
    QFile::copy(source, ref + "/a.zip");
    TZipEngine e;
    e.Unattended = true;
    e.SFXPath = stub;
    e.setZipFileName(ref + "/a.zip");
    ASSERT_EQ(e.ZipToSFX(), 0);
    newExe = readFile(ref + "/a.exe");
    ASSERT_EQ(e.SFXToZip(), 0);
    newZip = readFile(ref + "/a.zip");
    ASSERT_EQ(newZip, zip);
  }
  struct Way {
    const char* name;
    bool toExe;
  } ways[] = {{"sfx", true}, {"unsfx", false}};
  const KillPoint points[] = {{nullptr, 1},     {nullptr, 10},         {"trash-reserved", 1}, {"old-linked", 1},
                              {"committed", 1}, {"trash-reserved", 2}, {"trashed", 1}};
  for (const Way& w : ways) {
    for (const KillPoint& p : points) {
      SCOPED_TRACE(std::string(w.name) + " at " + (p.step ? p.step : "block " + std::to_string(p.block)) + " #" +
                   std::to_string(p.block));
      const QString f = folder("conv");
      const QString from = f + (w.toExe ? "/a.zip" : "/a.exe"), to = f + (w.toExe ? "/a.exe" : "/a.zip");
      const QByteArray fromBytes = w.toExe ? zip : newExe;
      const QByteArray result = w.toExe ? newExe : newZip;
      writeFile(from, fromBytes);
      writeFile(to, "the old file of that name");
      const bool killed = runKilled(p, [&](std::function<void()> onBlock) {
        TZipEngine e;
        e.Unattended = true;
        e.SFXPath = stub;
        e.OnProgress = [&](TZipEngine*, ProgressType t, const QString&, int64_t) {
          if (t == ProgBytes) onBlock();
        };
        e.setZipFileName(from);
        if (w.toExe) e.ZipToSFX();
        else e.SFXToZip();
      });
      EXPECT_TRUE(killed) << "the point was not reached";
      const QByteArray now = readFile(to);
      const bool complete = now == result;
      EXPECT_TRUE(complete || now == "the old file of that name") << now.left(40).toStdString();
      // The file converted from goes only once the new one is in place.
      if (QFile::exists(from)) EXPECT_EQ(readFile(from), fromBytes);
      else EXPECT_TRUE(complete);
      for (const QString& name : filesIn(f)) EXPECT_TRUE(name == "a.zip" || name == "a.exe") << name.toStdString();
    }
  }
}

// Save archive as onto another file system: the copy never shows under any
// name until it is complete, and the original goes only after that.
TEST_F(KillTest, MoveToAnotherFileSystem) {
  struct stat a {
  }, b{};
  if (::stat("/dev/shm", &b) != 0 || ::stat(QFile::encodeName(tmp.path()).constData(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  QTemporaryDir shm(QStringLiteral("/dev/shm/tovrik-kill-XXXXXX"));
  ASSERT_TRUE(shm.isValid());
  QByteArray data(5 * 1024 * 1024 + 123, '\0');
  for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);
  const KillPoint points[] = {{"block-written", 1}, {"block-written", 4}, {"linked", 1}};
  for (const KillPoint& p : points) {
    SCOPED_TRACE(std::string(p.step) + " #" + std::to_string(p.block));
    const QString from = folder("src") + "/big.zip";
    writeFile(from, data);
    const QString to = shm.filePath("big.zip");
    QFile::remove(to);
    const bool killed = runKilled(p, [&](std::function<void()>) { tovrik::moveFileNoReplace(from, to); });
    EXPECT_TRUE(killed) << "the point was not reached";
    const bool moved = QFile::exists(to);
    if (moved) EXPECT_EQ(readFile(to), data);
    if (QFile::exists(from)) EXPECT_EQ(readFile(from), data);
    else EXPECT_TRUE(moved);
    EXPECT_TRUE(filesIn(shm.path()).isEmpty() || filesIn(shm.path()) == QStringList{"big.zip"})
        << filesIn(shm.path()).join(' ').toStdString();
    EXPECT_TRUE(filesIn(path("src")).isEmpty() || filesIn(path("src")) == QStringList{"big.zip"});
  }
  // Run to its end: moved, nothing else on either side.
  const QString from = folder("src") + "/big.zip";
  writeFile(from, data);
  QFile::remove(shm.filePath("big.zip"));
  ASSERT_TRUE(tovrik::moveFileNoReplace(from, shm.filePath("big.zip")));
  EXPECT_EQ(readFile(shm.filePath("big.zip")), data);
  EXPECT_TRUE(filesIn(path("src")).isEmpty());
}

}  // namespace

namespace {

// tovrik-cli join on a set where a named pipe stands under a volume's name:
// refused with a message instead of waiting for a writer that never comes.
// An existing output is replaced only by a complete join.
TEST_F(KillTest, JoinRefusesANamedPipeAsAVolume) {
  const QString source = path("source.zip");
  writeSmallSource(source, 40);
  struct Case {
    const char* title;
    int pipeVolume;  // 1-based; the last one is the volume named on the command line
  } cases[] = {{"the last volume", 0}, {"a middle volume", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const QString vols = folder("vols"), out = folder("out");
    TZipEngine e;
    e.MaxVolumeSize = 30000;
    e.MinFreeVolumeSize = 1000;
    ASSERT_EQ(e.WriteSpan(source, vols + "/set.zip"), 0);
    const QStringList volumes = filesIn(vols);
    ASSERT_GE(volumes.size(), 3);
    const QString pipe = vols + "/" + volumes[c.pipeVolume ? c.pipeVolume - 1 : volumes.size() - 1];
    QFile::remove(pipe);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    writeFile(out + "/joined.zip", "the previous archive");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TOVRIK_CLI), {"join", vols + "/" + volumes.last(), out + "/joined.zip"});
    ASSERT_TRUE(p.waitForStarted());
    const bool ended = p.waitForFinished(60000);
    if (!ended) p.kill(), p.waitForFinished();
    ASSERT_TRUE(ended) << "join waits on the pipe";
    const QString said = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitCode(), 2) << said.toStdString();
    EXPECT_TRUE(said.contains(pipe + " is not a regular file")) << said.toStdString();
    EXPECT_EQ(readFile(out + "/joined.zip"), "the previous archive");
    EXPECT_EQ(filesIn(out), QStringList{"joined.zip"});
  }
  // With the pipe gone the same join replaces the old archive.
  const QString vols = folder("vols"), out = folder("out");
  TZipEngine e;
  e.MaxVolumeSize = 30000;
  e.MinFreeVolumeSize = 1000;
  ASSERT_EQ(e.WriteSpan(source, vols + "/set.zip"), 0);
  writeFile(out + "/joined.zip", "the previous archive");
  EXPECT_EQ(run(QStringLiteral(TOVRIK_CLI), {"join", vols + "/" + filesIn(vols).last(), out + "/joined.zip"}), 0);
  EXPECT_EQ(readFile(out + "/joined.zip"), readFile(source));
  EXPECT_EQ(filesIn(out), QStringList{"joined.zip"});
}

}  // namespace

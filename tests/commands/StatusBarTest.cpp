// The status bar at rest and during an operation: the selection panel
// follows the archive just opened, and the file being processed stays
// readable beside the progress bar.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include "CommandFixture.h"
#include "StatusPanel.h"
#include "ExtractDialog.h"

namespace {

QString rarFixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

}  // namespace

// Whatever opens next, "Selected ..." never keeps the figures of the archive
// whose rows were selected before.
TEST_F(CommandTest, SelectionPanelFollowsTheArchiveOpenedNext) {
  const QString a = makeArchive("a.zip", {{"1.txt", "11111"}, {"2.txt", "22"}, {"3.txt", "3"}});
  const QString b = makeArchive("b.zip", {{"x.txt", QByteArray(55, 'x')}});
  QFile notRar(dir.filePath("fake.rar"));
  ASSERT_TRUE(notRar.open(QIODevice::WriteOnly));
  notRar.write("this is no archive at all");
  notRar.close();
  struct Case {
    QString next;
    QString selection;
  } cases[] = {
      {b, "Selected 1 files,  55 Bytes"},
      {rarFixture("rar5_multiple_files.rar"), "Selected 1 files,  4 KB"},
      {notRar.fileName(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next.toStdString());
    prompts.answerFiles({a});
    form->BU_OpenClick();
    form->SelectAll2Click();
    ASSERT_EQ(form->Panel3->text(), "Selected 3 files,  8 Bytes");
    prompts.answerFiles({c.next});
    form->BU_OpenClick();
    EXPECT_EQ(form->Panel3->text(), c.selection);
  }
}

// While a member is extracted its name is shown left of the progress bar; a
// long name is cut in its middle, so that its end is still seen and nothing
// of it is painted under the bar.
TEST_F(CommandTest, LongFileNameStaysClearOfTheProgressBar) {
  const QString longName = QString("a_rather_long_file_name_").repeated(4) + "that_ends_here.txt";
  const QString zip = makeArchive("long.zip", {{"short.txt", "s"}, {longName, QByteArray(70000, 'l')}});
  const QString target = dir.filePath("out");
  QDir().mkpath(target);
  settings->cb_AfterExtracted->setChecked(false);
  form->resize(800, 400);
  form->show();
  open(zip);
  int seen = 0;
  form->ZipEngine1->OnProgress = [&](TZipEngine* s, ProgressType t, const QString& name, int64_t size) {
    form->ZipEngine1Progress(s, t, name, size);
    if (t != ProgFileBegin) return;
    ++seen;
    auto* panel = form->Panel4;
    ASSERT_TRUE(form->ProgressBar1->isVisible());
    const int barLeft = form->ProgressBar1->geometry().left();
    // The panel painted without its children: no text under the bar.
    QImage image(panel->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(pal);
    panel->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    int inked = 0;
    for (int y = 3; y < image.height() - 3; ++y)
      for (int x = barLeft; x < image.width() - 3; ++x)
        if (qGray(image.pixel(x, y)) < 128) ++inked;
    EXPECT_EQ(inked, 0) << name.toStdString();
    if (auto* status = dynamic_cast<StatusPanel*>(panel)) {
      const QString shown = status->shownText();
      if (name == longName) {
        EXPECT_TRUE(shown.startsWith("a_rather")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("ends_here.txt")) << shown.toStdString();
      } else {
        EXPECT_EQ(shown, name);
      }
    }
  };
  modal.on<TExtract>([&](TExtract* dlg) {
    dlg->SelectFolder(target);
    dlg->BitBtn1Click();
  });
  form->BU_ExtractClick();
  EXPECT_EQ(seen, 2);
}

// The Help menu: the help page and the maker's page go through ShellOpen
// (recorded by its test hook), the about box shows this build's version, and
// every picture and page the shipped help page refers to exists.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "MainWindowFixture.h"
#include "Shell.h"
#include "AboutBox.h"

class HelpTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    tovrik::setShellOpenHandler([this](const QString& t) { opened << t; });
  }
  void TearDown() override {
    tovrik::setShellOpenHandler(nullptr);
    MainWindowFixture::TearDown();
  }
  QStringList opened;
};

TEST_F(HelpTest, HelpAndHomepageOpenThroughTheShell) {
  form->Help1Click();
  form->MorvaneHomepage1Click();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0], AppFolder() + "Help/mainwindow.html");
  // Unless the build names another, the maker's page is the help page.
  EXPECT_EQ(opened[1], TovrikHomepage());
  EXPECT_FALSE(opened[1].isEmpty());
  // The folder "Help" is missing here: nothing is said.
  EXPECT_TRUE(prompts.records.empty());
}

TEST_F(HelpTest, AboutBoxShowsTheBuildVersionAndOffersTheHomepage) {
  bool shown = false;
  modal.on<QDialog>([&](QDialog* d) {
    auto* box = qobject_cast<TF_SPInfo*>(d);
    ASSERT_NE(box, nullptr);
    shown = true;
    EXPECT_EQ(box->la_Version->text(), TOVRIK_PROJECT_VERSION);
    EXPECT_EQ(box->Label1->text(), "Version");
    EXPECT_EQ(box->Image1->pixmap().size(), QSize(199, 140));
    box->show();
    box->Button3->click();
    EXPECT_TRUE(box->isVisible());  // the homepage leaves the box open
    box->Button2->click();
    EXPECT_FALSE(box->isVisible());
  });
  form->About2Click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(opened, QStringList{TovrikHomepage()});
}

TEST_F(HelpTest, EveryPictureAndPageTheHelpPageRefersToExists) {
  const QString page = QStringLiteral(TOVRIK_BIN_DIR) + "/Help/mainwindow.html";
  QFile f(page);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << page.toStdString();
  const QString html = QString::fromUtf8(f.readAll());
  const QRegularExpression ref(QStringLiteral("(?:src|href)=\"([^\"#]+)\""));
  int images = 0;
  for (auto it = ref.globalMatch(html); it.hasNext();) {
    const QString target = it.next().captured(1);
    if (target.contains(':')) continue;  // a web address
    EXPECT_TRUE(QFile::exists(QFileInfo(page).dir().filePath(target))) << target.toStdString();
    if (target.endsWith(".png")) ++images;
  }
  EXPECT_GE(images, 5);
  // Every anchor a link jumps to is there.
  const QRegularExpression jump(QStringLiteral("href=\"#([^\"]+)\""));
  for (auto it = jump.globalMatch(html); it.hasNext();) {
    const QString id = it.next().captured(1);
    EXPECT_TRUE(html.contains("id=\"" + id + "\"")) << id.toStdString();
  }
}

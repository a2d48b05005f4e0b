#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "CommandFixture.h"

using FeedbackTest = CommandTest;

TEST_F(FeedbackTest, ProgressBarStepsFollowTheFileSize) {
  struct Case {
    int64_t size;
    int blocks;
    int maximum;
    int position;
  } cases[] = {
      {0, 0, 1, 1},          // under 32768 bytes: full at once
      {32768, 0, 1, 1},      // exactly one step
      {3 * 32768, 2, 3, 3},  // two blocks reach the end
      {3 * 32768, 5, 3, 3},  // later blocks leave it there
      {10 * 32768, 1, 10, 2},
  };
  for (const Case& c : cases) {
    form->ZipEngine1Progress(form->ZipEngine1.get(), ProgFileBegin, "dir/sub/name.txt", c.size);
    EXPECT_EQ(form->Panel4->text(), "name.txt");
    for (int i = 0; i < c.blocks; ++i) form->ZipEngine1Progress(form->ZipEngine1.get(), ProgBytes, QString(), 32768);
    EXPECT_EQ(form->ProgressBar1->maximum(), c.maximum) << c.size;
    EXPECT_EQ(form->ProgressBar1->value(), c.position) << c.size << " after " << c.blocks;
  }
  form->ZipEngine1Progress(form->ZipEngine1.get(), ProgBatchEnd, QString(), 0);
  EXPECT_EQ(form->ProgressBar1->minimum(), 1);
  EXPECT_EQ(form->ProgressBar1->maximum(), 10);
  EXPECT_EQ(form->ProgressBar1->value(), 1);
}

TEST_F(FeedbackTest, OnlyLibraryErrorsAreShown) {
  form->ZipEngine1Message(form->ZipEngine1.get(), 0, "shown by the engine already");
  EXPECT_TRUE(prompts.records.empty());
  form->ZipEngine1Message(form->ZipEngine1.get(), 1, "disk full");
  ASSERT_EQ(prompts.records.size(), 1u);
  EXPECT_EQ(prompts.records[0].kind, tovrik::PromptKind::Warning);
  EXPECT_EQ(prompts.records[0].text, "Error message from DLL: disk full");
  EXPECT_EQ(prompts.records[0].buttons, tovrik::BtnOk);
}

TEST_F(FeedbackTest, CancelButtonFirstMatchingRuleWins) {
  // The self-extracting copy loop's mark wins even in RAR mode.
  form->CancelButTag = 1;
  form->RarMode = true;
  form->CancelButClick();
  EXPECT_EQ(form->CancelButTag, 0);
  EXPECT_FALSE(form->rar->Stop);
  // RAR mode stops the RAR component and leaves the engine alone.
  form->CancelButClick();
  EXPECT_TRUE(form->rar->Stop);
  EXPECT_FALSE(form->ZipEngine1->Cancel);
  // With nothing running, nothing happens.
  form->RarMode = false;
  form->CancelButClick();
  EXPECT_FALSE(form->ZipEngine1->Cancel);
}

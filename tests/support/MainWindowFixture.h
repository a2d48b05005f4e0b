#pragma once
// A main window with its settings dialog over a fresh program folder; its
// modal windows are answered through modal (ModalAnswers.h).
#include <memory>

#include "ModalAnswers.h"
#include "TestApp.h"
#include "MainWindow.h"
#include "SettingsFile.h"
#include "SettingsDialog.h"

class MainWindowFixture : public AppFolderTest {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    form = std::make_unique<TMainform>();
    settings = std::make_unique<TF_Settings>(SettingsFilePath(), form->SettingsHandlers());
    form->F_Settings = settings.get();
  }
  void TearDown() override {
    settings.reset();
    form.reset();
    AppFolderTest::TearDown();
  }

  ModalAnswers modal;
  std::unique_ptr<TMainform> form;
  std::unique_ptr<TF_Settings> settings;
};

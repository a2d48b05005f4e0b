/*
 * Answers each Prompts call from the shared answers queue after appending a Record of the call.
 * Tests therefore script replies in call order and inspect afterwards what was asked. Any answer
 * is taken by whichever call comes next, whatever kind of answer it is.
 */
#include "Prompts.h"

namespace tovrik {

ScriptedPrompts::Answer ScriptedPrompts::next() {
  // An empty queue gives a default Answer (accepted, button 0), so every later call takes its
  // default path.
  if (answers.empty()) return Answer{};
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

int ScriptedPrompts::message(PromptKind kind, const QString& caption, const QString& text, int buttons,
                             int defaultButton) {
  records.push_back({Call::Message, kind, caption, text, buttons, {}});
  Answer a = next();
  // A scripted button is returned even when it was not offered.
  if (a.button) return a.button;
  if (!a.accepted) return (buttons & BtnCancel) ? BtnCancel : BtnNo;
  // With no default given, the lowest offered bit wins. Yes|No gives BtnYes, Ok|Cancel gives
  // BtnOk, and buttons 0 gives BtnOk.
  if (defaultButton) return defaultButton;
  // The first button offered is the default answer.
  for (int b = 1; b <= BtnNoToAll; b <<= 1)
    if (buttons & b) return b;
  return BtnOk;
}

bool ScriptedPrompts::inputBox(const QString& caption, const QString& prompt, QString& text) {
  records.push_back({Call::InputBox, PromptKind::Plain, caption, prompt, 0, {}});
  Answer a = next();
  if (!a.accepted) return false;
  // Any accepted answer sets text, so an answerButton() consumed here empties it.
  text = a.text;
  return true;
}

QString ScriptedPrompts::password(const QString& caption, const QString& prompt) {
  records.push_back({Call::Password, PromptKind::Plain, caption, prompt, 0, {}});
  Answer a = next();
  return a.accepted ? a.text : QString();
}

QString ScriptedPrompts::secretText(const QString& caption, const QString& label, int maxLength) {
  records.push_back({Call::SecretText, PromptKind::Plain, caption, label, 0, {}, maxLength});
  Answer a = next();
  if (!a.accepted) return QString();
  // The cut mirrors the field's limit: "abcdef" with maxLength 4 returns "abcd", and a limit of
  // zero or less cuts nothing.
  return maxLength > 0 ? a.text.left(maxLength) : a.text;
}

QStringList ScriptedPrompts::openFiles(const FileDialogRequest& request) {
  records.push_back({Call::OpenFiles, PromptKind::Plain, request.title, request.title, 0, request});
  Answer a = next();
  return a.accepted ? a.files : QStringList();
}

QString ScriptedPrompts::saveFile(const FileDialogRequest& request) {
  records.push_back({Call::SaveFile, PromptKind::Plain, request.title, request.title, 0, request});
  Answer a = next();
  // An accepted answer without files returns an empty name, the same as a cancel.
  return a.accepted && !a.files.isEmpty() ? a.files.first() : QString();
}

bool ScriptedPrompts::pickFolder(const QString& title, QString& path) {
  records.push_back({Call::PickFolder, PromptKind::Plain, title, title, 0, {}});
  Answer a = next();
  if (!a.accepted) return false;
  path = a.text;
  return true;
}

bool ScriptedPrompts::pickColor(PromptRgb& color) {
  records.push_back({Call::PickColor, PromptKind::Plain, {}, {}, 0, {}});
  Answer a = next();
  if (!a.accepted) return false;
  color = a.color;
  return true;
}

}  // namespace tovrik

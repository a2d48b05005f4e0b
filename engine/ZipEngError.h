#pragma once
// EZipEngine: the engine's internal failure, carrying a catalogue number.
// It is caught at the boundary of every engine operation and reported there.
#include <QByteArray>
#include <QString>
#include <exception>

class EZipEngine : public std::exception {
 public:
  // Catalogue text of the number; shown or not as the flag says.
  EZipEngine(int id, bool display);
  // Catalogue text with the argument formatted in; always shown.
  EZipEngine(int id, int arg);
  EZipEngine(int id, const QString& arg);

  int MessageId() const { return id_; }
  bool DisplayMessage() const { return display_; }
  const QString& Message() const { return text_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  int id_;
  bool display_;
  QString text_;
  QByteArray utf8_;
};

#pragma once
// The X direct-save protocol (XdndDirectSave0) for drags out of the file
// list. The drag offers the type XdndDirectSave0 besides text/uri-list, and
// the drag source's window carries a property of that name holding a file
// name. A target that supports the protocol writes a file URI into the
// property and asks for the XdndDirectSave0 data; the files are then copied
// into that URI's folder and the answer is "S", or "E" when copying failed,
// or "F" when the URI is no local file, so that the target falls back to the
// URI list.
#include <QMimeData>
#include <QStringList>
#include <functional>

inline constexpr char kDirectSaveType[] = "XdndDirectSave0";

class DirectSaveData : public QMimeData {
  Q_OBJECT
 public:
  // from: the files and folders the drag carries (the extracted members).
  explicit DirectSaveData(QStringList from);

  // The file name offered to the target: the single file or folder, or the
  // archive-like name given when there are several.
  QString offeredName() const;
  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

  // Reads the URI the target wrote into the property; the X property of the
  // drag source by default (see DirectSaveWindow).
  std::function<QByteArray()> ReadTargetUri;
  // Where the last successful request put the files.
  QString savedIn() const { return savedIn_; }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  QStringList from_;
  mutable QString savedIn_;
};

// Copies a file or a folder tree to target (which must not exist); false
// when any part could not be copied.
bool CopyTree(const QString& from, const QString& target);

// The X side: while a drag runs, the XdndSelection owner is the drag
// source's window. Put sets the property with the offered name there; Take
// reads what the target wrote; Clear removes it after the drag. All do
// nothing off X.
namespace DirectSaveWindow {
void Put(const QString& name);
QByteArray Take();
void Clear();
}  // namespace DirectSaveWindow

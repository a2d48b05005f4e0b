/*
 * Implements the drag side of XdndDirectSave0 for drags out of the file list. DirectSaveData
 * offers the extra type only while it carries files. When a target asks for that type, it reads
 * the target's URI (by default through DirectSaveWindow::Take), copies the files with CopyTree and
 * answers "S", "E" or "F". Put, Take and Clear look up the drag source window as the XdndSelection
 * owner on every call, then write, read or delete the property there. The drag code calls Put once
 * the drag runs and Clear when it ends.
 */
#include "DirectSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <xcb/xcb.h>

DirectSaveData::DirectSaveData(QStringList from) : from_(std::move(from)) {
  // The default reads the X property; a caller can replace ReadTargetUri with any function that
  // returns the URI bytes.
  ReadTargetUri = [] { return DirectSaveWindow::Take(); };
}

QString DirectSaveData::offeredName() const {
  // One carried item offers its own name, for example "a.txt"; two or more offer the fixed name
  // "members".
  if (from_.size() == 1) return QFileInfo(from_.first()).fileName();
  return QStringLiteral("members");
}

QStringList DirectSaveData::formats() const {
  QStringList f = QMimeData::formats();
  // The direct-save type is added only when there is something to copy, so formats() agrees with
  // hasFormat().
  if (!from_.isEmpty()) f << QString::fromLatin1(kDirectSaveType);
  return f;
}

bool DirectSaveData::hasFormat(const QString& mimeType) const {
  if (mimeType == QLatin1String(kDirectSaveType)) return !from_.isEmpty();
  return QMimeData::hasFormat(mimeType);
}

bool CopyTree(const QString& from, const QString& target) {
  const QFileInfo info(from);
  // An existing target is refused, so nothing is ever overwritten. Files and symbolic links,
  // including links to folders, are copied as single files; folders are created with mkdir, which
  // needs the parent to exist.
  if (QFileInfo::exists(target)) return false;
  if (!info.isDir() || info.isSymLink()) return QFile::copy(from, target);
  if (!QDir().mkdir(target)) return false;
  const QDir dir(from);
  bool ok = true;
  for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    ok = CopyTree(dir.filePath(entry), target + QLatin1Char('/') + entry) && ok;
  return ok;
}

QVariant DirectSaveData::retrieveData(const QString& mimeType, QMetaType type) const {
  if (mimeType != QLatin1String(kDirectSaveType)) return QMimeData::retrieveData(mimeType, type);
  // Without a reader the bytes are empty, and an empty QUrl is not valid, so the answer is "F".
  // trimmed() drops a trailing newline the target may have written.
  const QUrl url = QUrl::fromEncoded(ReadTargetUri ? ReadTargetUri().trimmed() : QByteArray());
  if (!url.isValid() || !url.isLocalFile()) return QByteArray("F");
  // The target names a file in the folder it wants; one member takes that
  // name, several keep their own names in that folder.
  const QFileInfo wanted(url.toLocalFile());
  const QString folder = wanted.absolutePath();
  bool ok = QFileInfo(folder).isDir();
  if (ok && from_.size() == 1) {
    ok = CopyTree(from_.first(), wanted.absoluteFilePath());
  } else if (ok) {
    for (const QString& f : from_) ok = CopyTree(f, folder + QLatin1Char('/') + QFileInfo(f).fileName()) && ok;
  }
  if (!ok) return QByteArray("E");
  // savedIn_ is mutable because retrieveData is const, and it changes only on success.
  savedIn_ = folder;
  return QByteArray("S");
}

namespace {

xcb_connection_t* xConnection() {
  // This is null without an application or off X, so every DirectSaveWindow function returns
  // early.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  // only_if_exists is 0, so the atom is created if missing. The xcb reply is freed with free(),
  // and a failed reply gives XCB_ATOM_NONE.
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

// The window that owns the drag's selection: the source window of XdndEnter.
xcb_window_t dragSource(xcb_connection_t* c) {
  xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(
      c, xcb_get_selection_owner(c, atom(c, "XdndSelection")), nullptr);
  const xcb_window_t w = r ? r->owner : XCB_WINDOW_NONE;
  free(r);
  return w;
}

}  // namespace

namespace DirectSaveWindow {

void Put(const QString& name) {
  xcb_connection_t* c = xConnection();
  if (!c) return;
  const xcb_window_t w = dragSource(c);
  if (w == XCB_WINDOW_NONE) return;
  const QByteArray bytes = name.toUtf8();
  // The property is replaced with 8-bit text/plain data, then flushed so the server holds it
  // before a target reads it.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, kDirectSaveType), atom(c, "text/plain"), 8,
                      uint32_t(bytes.size()), bytes.constData());
  xcb_flush(c);
}

QByteArray Take() {
  xcb_connection_t* c = xConnection();
  if (!c) return {};
  const xcb_window_t w = dragSource(c);
  if (w == XCB_WINDOW_NONE) return {};
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, atom(c, kDirectSaveType), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
  QByteArray value;
  // Only 8-bit data is taken; any other format, or no reply, yields an empty array.
  if (r && r->format == 8)
    value = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  free(r);
  return value;
}

void Clear() {
  xcb_connection_t* c = xConnection();
  if (!c) return;
  const xcb_window_t w = dragSource(c);
  if (w == XCB_WINDOW_NONE) return;
  // Removing the property after the drag keeps a later drag from seeing the old URI.
  xcb_delete_property(c, w, atom(c, kDirectSaveType));
  xcb_flush(c);
}

}  // namespace DirectSaveWindow

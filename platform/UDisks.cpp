/*
 * Drives' udisks2 half: it finds the udisks2 block object behind a mount point and calls its
 * Filesystem and Block methods on the system bus, blocking until the reply. A D-Bus error reply
 * counts as failure and its text goes to error; an empty object path fails before any message is
 * sent. Formatting chains unmount, format and mount on the same object and stops at the first
 * failure.
 */
#include "UDisks.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QVariantMap>
#include <unistd.h>

#include "Drives.h"

namespace tovrik {
namespace udisks {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
// Thirty minutes for Format; every other call waits two minutes.
constexpr int kFormatTimeoutMs = 30 * 60 * 1000;

bool failed(const QDBusMessage& reply, QString* error) {
  if (reply.type() != QDBusMessage::ErrorMessage) return false;
  // The readable message when there is one, otherwise the error's name.
  if (error) *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  return true;
}

bool call(const QString& object, const QString& iface, const QString& method, const QVariantList& args, QString* error,
          int timeoutMs = 120 * 1000) {
  if (object.isEmpty()) {
    if (error) *error = QStringLiteral("no udisks2 block device behind this folder");
    return false;
  }
  QDBusMessage m = QDBusMessage::createMethodCall(kService, object, iface, method);
  m.setArguments(args);
  const QDBusMessage reply = QDBusConnection::systemBus().call(m, QDBus::Block, timeoutMs);
  return !failed(reply, error);
}

}  // namespace

bool available() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* i = bus.interface();
  if (!i) return false;
  // A service that is not running but can be activated counts too, since the bus starts it on the
  // first call.
  if (i->isServiceRegistered(kService).value()) return true;
  return i->activatableServiceNames().value().contains(kService);
}

QString blockObjectFor(const QString& root) {
  const MountInfo m = drives().mountInfoOf(root);
  // Only mounts of device nodes have a block object; anything else gives "", which call turns into
  // its no-device error.
  if (!m.device.startsWith(QLatin1String("/dev/"))) return {};
  // Resolving links turns a device link into the kernel name the object is named after; when it
  // cannot be resolved, the given name is used.
  const QString real = QFileInfo(m.device).canonicalFilePath();
  QString name = QFileInfo(real.isEmpty() ? m.device : real).fileName();
  // Object paths allow letters, digits and "_" only; udisks escapes the rest.
  QString escaped;
  for (const QChar c : name) {
    if (c.isLetterOrNumber() && c.unicode() < 128) escaped += c;
    else escaped += QStringLiteral("_%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
  }
  return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

bool setLabel(const QString& root, const QString& label, QString* error) {
  return call(blockObjectFor(root), kFilesystem, QStringLiteral("SetLabel"), {label, QVariantMap()}, error);
}

bool unmount(const QString& root, QString* error) {
  return call(blockObjectFor(root), kFilesystem, QStringLiteral("Unmount"), {QVariantMap()}, error);
}

bool formatVfat(const QString& root, const QString& label, QString* error) {
  const QString object = blockObjectFor(root);
  if (!call(object, kFilesystem, QStringLiteral("Unmount"), {QVariantMap()}, error)) return false;
  QVariantMap options;
  options.insert(QStringLiteral("label"), label);
  // Asks Format to return only once the format is done, so the Mount after it finds the new
  // filesystem.
  options.insert(QStringLiteral("no-block"), false);
  if (!call(object, kBlock, QStringLiteral("Format"), {QStringLiteral("vfat"), options}, error, kFormatTimeoutMs))
    return false;
  return call(object, kFilesystem, QStringLiteral("Mount"), {QVariantMap()}, error);
}

}  // namespace udisks

bool Drives::removableService() { return udisks::available(); }

bool Drives::setVolumeLabel(const QString& root, const QString& label) { return udisks::setLabel(root, label); }

bool Drives::formatVolume(const QString& root, const QString& label, QString* error) {
  return udisks::formatVfat(root, label, error);
}

QString Drives::currentDiskRoot(const QString& root) {
  // The root is kept only while it is still a mount point of its own and exists.
  if (mountInfoOf(root).mountPoint == root && QFileInfo::exists(root)) return root;
  // A disk taken out and another put in is mounted where the desktop
  // mounts it, usually under a folder named by its label.
  for (const QString& mp : mountPoints())
    if (driveType(mp) == DriveType::Removable) return mp;
  return root;
}

bool Drives::unmount(const QString& root) {
  ::sync();
  return udisks::unmount(root);
}

}  // namespace tovrik

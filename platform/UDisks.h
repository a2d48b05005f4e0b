#pragma once
// udisks2 over the system D-Bus: labels, formatting and unmounting of the
// removable disk behind a mount point. Used by Drives; tests replace Drives.
#include <QString>

namespace tovrik::udisks {

// True when the udisks2 service runs or can be started on the system bus.
bool available();
// The udisks2 object of the block device mounted at root ("" when none).
QString blockObjectFor(const QString& root);
bool setLabel(const QString& root, const QString& label, QString* error = nullptr);
bool unmount(const QString& root, QString* error = nullptr);
// Unmounts, formats as vfat with the label, and mounts again.
bool formatVfat(const QString& root, const QString& label, QString* error = nullptr);

}  // namespace tovrik::udisks

#pragma once
// The directory entry the component's reader hands out; the record layouts
// live with the shared directory parser.
#include <QString>

#include "ZipRecords.h"

// One central directory entry of the current archive, in directory order.
// The first sixteen fields are bytes 4 to 45 of the central header, the
// sizes, the offset and the disk widened to the values of the ZIP64 extra
// field where the header's own fields are saturated.
struct ZipDirEntry {
  uint8_t VersionMadeBy = 0;
  uint8_t HostSystem = 0;
  uint16_t VersionNeeded = 0;
  uint16_t GeneralFlags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;  // time in the low 16 bits, date in the high 16 bits
  uint32_t Crc = 0;
  uint64_t PackedSize = 0;
  uint64_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint32_t DiskStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint64_t LocalHeaderOffset = 0;
  // "/" is the separator; "\\" is one too only in names from DOS and
  // Windows hosts, and was turned into "/" there.
  QString Name;
  QString Comment;  // empty when there is none
  bool IsEncrypted = false;

  static ZipDirEntry fromHeader(const zipformat::CentralHeader& h) {
    ZipDirEntry e;
    e.VersionMadeBy = h.versionMadeBy;
    e.HostSystem = h.hostSystem;
    e.VersionNeeded = h.versionNeeded;
    e.GeneralFlags = h.flags;
    e.Method = h.method;
    e.DosDateTime = h.dosDateTime;
    e.Crc = h.crc;
    e.PackedSize = h.packedSize;
    e.UnpackedSize = h.unpackedSize;
    e.NameLength = h.nameLength;
    e.ExtraLength = h.extraLength;
    e.CommentLength = h.commentLength;
    e.DiskStart = h.diskStart;
    e.InternalAttributes = h.internalAttributes;
    e.ExternalAttributes = h.externalAttributes;
    e.LocalHeaderOffset = h.localHeaderOffset;
    e.IsEncrypted = (h.flags & zipformat::FlagEncrypted) != 0;
    return e;
  }
};

#pragma once
// The archive as libarchive reads it. ArcView walks the blocks of a RAR
// 1.5-4.x or RAR 5 archive across its volumes (as one concatenated stream,
// the way libarchive's readers take a volume set) and hands them on:
//  - plain blocks and data unchanged;
//  - encrypted headers decrypted and rewritten as plain ones;
//  - encrypted member data decrypted (lazily, when libarchive reads it),
//    the encryption marks cleared and the sizes and CRCs adjusted.
// While walking it records what libarchive does not tell: packed size, CRC,
// method, host OS, flags and the encryption records of each entry, in
// archive order (split continuations merged, service headers left out).
#include "RarBytes.h"
#include "RarCrypto.h"
#include "SafeOutput.h"
#include "VolumeReader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace unrar {

struct Block5;  // a RAR 5 header being read (Headers5.cpp)

// How a member's data (or the headers) are encrypted.
struct EncRecord {
  bool rar5 = false;
  bool supported = true;  // false: RAR 2.0 cipher or an unknown RAR 5 version
  uint8_t salt[16] = {};
  unsigned kdfCount = 0;  // RAR 5: log2 of the PBKDF2 rounds
  uint8_t iv[16] = {};
  bool hasCheck = false;
  uint8_t check[12] = {};
  bool tweaked = false;  // RAR 5: checksums keyed with the password
};

struct EntryInfo {
  std::string name;    // UTF-8, '/' separated
  std::string volume;  // volume that holds its (first) header
  bool rar5 = false;
  uint32_t flags = 0;  // RHDF_*
  uint64_t packSize = 0, unpSize = 0;
  bool unpSizeKnown = true;
  uint32_t hostOS = 0, crc = 0, dosTime = 0, unpVer = 0, method = 0, attr = 0, dictKB = 0;
  bool hasCrc = false;
  uint32_t hashType = 0;  // RAR_HASH_*
  uint8_t hash[32] = {};
  uint32_t redirType = 0;  // FSREDIR_*
  std::string redirName;
  bool dirTarget = false;
  uint64_t mtime = 0, ctime = 0, atime = 0;  // 100 ns since 1601, 0 unknown
  unsigned parts = 1;                        // headers merged into it (one per volume it spans)
  bool isDir = false;
  bool encrypted = false;
  EncRecord enc;
  // RAR 5 packed and encrypted, shown to libarchive with its cipher padding
  // (the password was not known when its header went by).
  bool paddedView = false;
  // Its encrypted data was read (by libarchive, peeking while reading the
  // header) before the password was known, and handed out undecrypted.
  bool servedRaw = false;
};

struct ArchiveInfo {
  bool rar5 = false;
  bool volume = false, solid = false, locked = false, recovery = false;
  bool encHeaders = false, firstVolume = true, newNumbering = false, signedArc = false;
  bool hasComment = false;
  bool commentStored = false;  // comment holds the text
  bool commentPacked = false;  // comment holds packed data, commentHeader its header as a file's
  Bytes commentHeader;
  std::string comment;
};

// Supplies keys: asks for a password when it has none. Returns 0, or
// ERAR_MISSING_PASSWORD / ERAR_BAD_PASSWORD.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual int rar3(const uint8_t salt[8], crypto::Rar3Key& out) = 0;
  virtual int rar5(const EncRecord& rec, crypto::Rar5Keys& out) = 0;
  // The keys when the password is known already, without asking; false
  // otherwise (or when it does not fit).
  virtual bool rar5Known(const EncRecord& rec, crypto::Rar5Keys& out) = 0;
  virtual bool rar3Known(const uint8_t salt[8], crypto::Rar3Key& out) = 0;
  // The last key given does not fit (found out after decryption).
  virtual void rejected() = 0;
};

class ArcView {
 public:
  ArcView(VolumeReader& in, KeySource& keys) : in_(in), keys_(keys) {}
  ~ArcView();

  // libarchive's read callback: the next chunk of the view; 0 at its end,
  // -1 on failure (error() tells the code).
  long read(const void** chunk);
  // libarchive's skip callback: skips within the current member's data.
  int64_t skip(int64_t n);

  // Walks headers (skipping data) until the first entry is known or the
  // archive ends; fills info(). Used on open. Returns 0 or an ERAR_ code.
  int scanToFirstEntry();
  // From the start of a volume that holds the first part of the entry
  // `name`, walks the headers of that volume and of the ones after it
  // until that entry's last part is read (or the walk ends), and gives the
  // entry with its parts merged: packed size summed, the last part's
  // checksum. A continuation that starts the volume belongs to an entry of
  // an earlier volume and is passed over. Returns 0 or an ERAR_ code; on a
  // failure `whole` holds what was found before it, when anything was.
  int scanSplitEntry(const std::string& name, EntryInfo& whole, bool& found);

  int error() const { return error_; }
  // The walk stopped at bytes that are no block (a damaged or zeroed
  // header, a header cut short) before an end-of-archive block was seen:
  // whatever libarchive makes of them, the archive is damaged.
  bool damagedEnd() const { return damagedEnd_; }
  const ArchiveInfo& info() const { return info_; }
  const std::vector<EntryInfo>& entries() const { return entries_; }
  // Bytes handed out so far (read and skipped).
  uint64_t position() const { return position_; }
  // Collect stored comment data (for the open scan).
  void collectComment(bool on) { collect_ = on; }
  // Find where packed encrypted RAR 5 data ends when the password is known
  // (only worth a key when the data is going to be read).
  void cutPadding(bool on) { cutPadding_ = on; }

 private:
  enum class State { Signature, Header, Data, VolumeEnd, End };
  long fail(int code);
  int readSignature();
  // The next header of the volume and what follows it, into the view: 1
  // when it is handed on (or dropped from the view), 0 at the volume's
  // end, -1 on failure. One file per RAR version; each reads the header
  // and hands it to the function of its block type.
  int readHeader4();  // Headers4.cpp
  int readHeader5();  // Headers5.cpp
  // The next header's bytes into h, decrypted when the headers are. False
  // when there is none to read on: `done` is then readHeader's result
  // (damaged bytes are handed on instead of a header).
  bool readBlock4(Bytes& h, int& done);
  bool readBlock5(Bytes& h, int& done);
  // RAR 4 blocks; flags are the header's.
  int mainBlock4(Bytes& h, uint16_t flags);
  int fileBlock4(Bytes& h, uint16_t flags);  // file and comment headers: one layout
  int endBlock4(Bytes& h, uint16_t flags);
  // RAR 5 blocks.
  int mainBlock5(Block5& b);
  int fileBlock5(Block5& b);        // file and service headers: one layout
  int encryptionBlock5(Block5& b);  // the headers after it are encrypted
  int endBlock5(Block5& b);
  // A comment's header: whether its data (`size` bytes) is to be collected;
  // not when it is unreadable (encrypted or split) or too long.
  bool commentBlock4(const Bytes& h, uint64_t size, uint8_t method, bool unreadable);
  bool commentBlock5(const Block5& b, uint32_t method, bool unreadable);
  int emitHeader(const uint8_t* p, size_t n);
  // The header h into the view and then its data: `raw` bytes of the
  // volume, of which `out` are handed out (decrypted with enc when there
  // is one); owner is the entry they belong to, or -1.
  int handOn(const Bytes& h, uint64_t raw, uint64_t out, const EncRecord* enc, bool collect, long owner);
  bool readEncryptedRest(crypto::CbcDecryptor& dec, const uint8_t* blk, size_t total, Bytes& h);
  bool readPlainRest(const uint8_t* base, size_t total, Bytes& h);
  int startData(uint64_t raw, uint64_t out, const EncRecord* enc, bool collect, long owner);
  bool ensureCipher();
  long produceData(const void** chunk);
  void finishRegion();
  // False: a continuation that continues nothing (refused).
  bool addEntry(EntryInfo&& e, bool continuation);
  void handOnDamaged(const uint8_t* p, size_t n);
  bool packedEnd5(uint64_t dataAt, uint64_t size, const EncRecord& enc, uint64_t& end);

  VolumeReader& in_;
  KeySource& keys_;
  State state_ = State::Signature;
  int error_ = 0;
  bool format5_ = false;
  bool first_ = true;
  bool collect_ = false;
  bool cutPadding_ = false;
  ArchiveInfo info_;
  std::vector<EntryInfo> entries_;
  uint64_t position_ = 0;

  // Volume bookkeeping.
  bool endMoreVolumes_ = false;
  bool lastSplitAfter_ = false;
  bool sawEnd_ = false;
  bool damagedEnd_ = false;
  bool skipLeadingContinuation_ = false;

  // Header decryption.
  bool headersEncrypted_ = false;
  bool headerKeyReady_ = false;
  crypto::Rar5Keys headerKeys5_{};

  // Current data region.
  uint64_t rawLeft_ = 0;  // bytes still in the file
  uint64_t outLeft_ = 0;  // bytes still to hand out
  bool regionEncrypted_ = false;
  bool regionCollect_ = false;
  bool regionRaw_ = false;  // encrypted, no key: handed out as it is
  long regionOwner_ = -1;   // entry whose data this is
  EncRecord regionEnc_;
  std::unique_ptr<crypto::CbcDecryptor> cipher_;
  Bytes out_;
  Bytes pending_;  // decrypted bytes not yet handed out
  size_t pendingAt_ = 0;
};

// DOS date-time (local time) of a Unix time, and back. A DOS word that names
// no real date and time gives kNoUnixTime (SafeOutput.h).
uint32_t dosTimeFromUnix(int64_t t);
int64_t unixFromDosTime(uint32_t dos);
uint64_t winTimeFromUnix(int64_t t, uint32_t nsec);

}  // namespace unrar

#include "ArcView.h"

#include "DosDateTime.h"
#include "Headers.h"
#include "unrar.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace unrar {

namespace {

constexpr uint8_t kSig4[7] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
constexpr uint8_t kSig5[8] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kSfxSearch = 1024 * 1024;

}  // namespace

uint32_t dosTimeFromUnix(int64_t t) { return zipformat::unixToDosDateTime(time_t(t)); }

int64_t unixFromDosTime(uint32_t dos) {
  const auto t = zipformat::dosDateTimeToUnix(dos);
  return t ? int64_t(*t) : kNoUnixTime;
}

uint64_t winTimeFromUnix(int64_t t, uint32_t nsec) {
  if (t < -11644473600LL) return 0;
  return uint64_t(t + 11644473600LL) * 10000000ull + nsec / 100;
}

ArcView::~ArcView() = default;

long ArcView::fail(int code) {
  if (!error_) error_ = code;
  state_ = State::End;
  return -1;
}

long ArcView::read(const void** chunk) {
  if (error_) return -1;
  for (;;) {
    switch (state_) {
      case State::Signature: {
        int r = readSignature();
        if (r < 0) return -1;
        if (r == 0) {
          state_ = State::End;
          continue;
        }
        break;
      }
      case State::Header: {
        int r = format5_ ? readHeader5() : readHeader4();
        if (r < 0) return -1;
        if (r == 0) {
          state_ = State::VolumeEnd;
          continue;
        }
        if (out_.empty()) continue;
        break;
      }
      case State::Data: {
        long n = produceData(chunk);
        if (n != 0) return n;
        continue;
      }
      case State::VolumeEnd: {
        if (!(endMoreVolumes_ || lastSplitAfter_)) {
          state_ = State::End;
          continue;
        }
        int rc = in_.nextVolume();
        if (rc) return fail(rc);
        endMoreVolumes_ = lastSplitAfter_ = sawEnd_ = false;
        headersEncrypted_ = false;  // the next volume's main header says again
        state_ = State::Signature;
        continue;
      }
      case State::End: return 0;
    }
    // A header or signature is in out_.
    *chunk = out_.data();
    position_ += out_.size();
    return long(out_.size());
  }
}

int ArcView::readSignature() {
  uint8_t sig[8];
  size_t n = in_.readFull(sig, 7);
  if (n == 0 && !first_) return 0;
  bool ok4 = n == 7 && std::memcmp(sig, kSig4, 7) == 0;
  bool ok5 = n == 7 && std::memcmp(sig, kSig5, 7) == 0;
  if (!ok4 && !ok5 && first_) {
    // A self-extracting archive: the signature follows the program.
    Bytes head(kSfxSearch);
    std::memcpy(head.data(), sig, n);
    size_t got = n + in_.readFull(head.data() + n, kSfxSearch - n);
    for (size_t i = 1; i + 7 <= got; ++i) {
      if (std::memcmp(head.data() + i, kSig4, 6) == 0 && (head[i + 6] == 0 || head[i + 6] == 1)) {
        if (!in_.seekTo(i)) break;
        return readSignature();
      }
    }
    return int(fail(ERAR_BAD_ARCHIVE));
  }
  if (!ok4 && !ok5) return int(fail(ERAR_BAD_ARCHIVE));
  if (ok5) {
    if (in_.readFull(sig + 7, 1) != 1 || sig[7] != 0) return int(fail(ERAR_BAD_ARCHIVE));
  }
  if (!first_ && ok5 != format5_) return int(fail(ERAR_BAD_ARCHIVE));
  format5_ = ok5;
  info_.rar5 = ok5;
  first_ = false;
  out_.assign(sig, sig + (ok5 ? 8 : 7));
  state_ = State::Header;
  return 1;
}

// Bytes where a header should be that are none: handed on as the view's
// last chunk (libarchive says what it makes of them), and the walk ends
// marked damaged, since no end-of-archive block came first.
void ArcView::handOnDamaged(const uint8_t* p, size_t n) {
  out_.assign(p, p + n);
  state_ = State::End;
  damagedEnd_ = true;
}

int ArcView::emitHeader(const uint8_t* p, size_t n) {
  out_.assign(p, p + n);
  return 1;
}

int ArcView::handOn(const Bytes& h, uint64_t raw, uint64_t out, const EncRecord* enc, bool collect, long owner) {
  emitHeader(h.data(), h.size());
  startData(raw, out, enc, collect, owner);
  return 1;
}

// The rest of an encrypted header of `total` bytes whose first 16-byte
// block is decrypted in blk already: the blocks up to the padded length are
// read and decrypted, the padding dropped. False when the volume ends first.
bool ArcView::readEncryptedRest(crypto::CbcDecryptor& dec, const uint8_t* blk, size_t total, Bytes& h) {
  const size_t padded = roundUp16(total);
  h.resize(padded);
  std::memcpy(h.data(), blk, 16);
  if (in_.readFull(h.data() + 16, padded - 16) < padded - 16) return false;
  dec.decrypt(h.data() + 16, h.data() + 16, padded - 16);
  h.resize(total);
  return true;
}

// The rest of a plain header of `total` bytes whose first 7 are in base.
// When the volume ends first, what is there is handed on as the view's
// last chunk (libarchive reports the damage) and false returned.
bool ArcView::readPlainRest(const uint8_t* base, size_t total, Bytes& h) {
  h.resize(total);
  std::memcpy(h.data(), base, 7);
  const size_t got = in_.readFull(h.data() + 7, total - 7);
  if (got == total - 7) return true;
  h.resize(7 + got);
  handOnDamaged(h.data(), h.size());
  return false;
}

bool ArcView::addEntry(EntryInfo&& e, bool continuation) {
  if (continuation) {
    // Walking from a later volume: its first entry goes on with one from
    // the volume before, which this walk has not seen.
    if (skipLeadingContinuation_ && entries_.empty()) return true;
    // A continuation goes on with the entry just before it, which says that
    // it goes on and has the same name. Anything else would put one entry's
    // name on another's data.
    if (entries_.empty() || !(entries_.back().flags & RHDF_SPLITAFTER) || entries_.back().name != e.name) return false;
    EntryInfo& last = entries_.back();
    last.packSize += e.packSize;
    ++last.parts;
    if (!(e.flags & RHDF_SPLITAFTER)) {
      last.flags &= ~uint32_t(RHDF_SPLITAFTER);
      if (e.hasCrc) {
        last.crc = e.crc;
        last.hasCrc = true;
      }
      if (e.hashType == RAR_HASH_BLAKE2) {
        last.hashType = RAR_HASH_BLAKE2;
        std::memcpy(last.hash, e.hash, 32);
      }
    }
    return true;
  }
  e.volume = in_.currentName();
  entries_.push_back(std::move(e));
  return true;
}

// ---- data ----

int ArcView::startData(uint64_t raw, uint64_t out, const EncRecord* enc, bool collect, long owner) {
  regionOwner_ = owner;
  regionRaw_ = false;
  rawLeft_ = raw;
  outLeft_ = std::min(out, raw);
  regionEncrypted_ = enc != nullptr;
  if (enc) regionEnc_ = *enc;
  regionCollect_ = collect && collect_;
  cipher_.reset();
  state_ = raw ? State::Data : State::Header;
  return 0;
}

// The cipher for the current region, when the password is known. Keys are
// never asked for here: libarchive reads some data while reading a header
// (a RAR 4 link's target, for one), and a password is asked only for a
// member that is to be tested or extracted, before its data is read.
bool ArcView::ensureCipher() {
  if (cipher_) return true;
  if (regionEnc_.rar5) {
    crypto::Rar5Keys k;
    if (!keys_.rar5Known(regionEnc_, k)) return false;
    cipher_ = std::make_unique<crypto::CbcDecryptor>(k.key.data(), 32, regionEnc_.iv);
  } else {
    crypto::Rar3Key k;
    if (!keys_.rar3Known(regionEnc_.salt, k)) return false;
    cipher_ = std::make_unique<crypto::CbcDecryptor>(k.key.data(), 16, k.iv.data());
  }
  return true;
}

void ArcView::finishRegion() {
  cipher_.reset();
  regionCollect_ = false;
  state_ = State::Header;
}

long ArcView::produceData(const void** chunk) {
  if (outLeft_ == 0) {
    if (rawLeft_) {
      uint64_t s = in_.skip(rawLeft_);
      if (s < rawLeft_) {
        rawLeft_ = 0;
        state_ = State::End;
        return 0;
      }
      rawLeft_ = 0;
    }
    finishRegion();
    return 0;
  }
  if (out_.size() < kChunk) out_.resize(kChunk);
  if (regionEncrypted_ && !regionRaw_ && !ensureCipher()) {
    regionRaw_ = true;
    if (regionOwner_ >= 0 && size_t(regionOwner_) < entries_.size()) entries_[size_t(regionOwner_)].servedRaw = true;
  }
  if (!regionEncrypted_ || regionRaw_) {
    size_t want = size_t(std::min<uint64_t>(outLeft_, kChunk));
    long r = in_.read(out_.data(), want);
    if (r < 0) return fail(ERAR_EREAD);
    if (r == 0) {  // cut short: libarchive sees the end and reports it
      state_ = State::End;
      return 0;
    }
    rawLeft_ -= uint64_t(r);
    outLeft_ -= uint64_t(r);
    if (regionCollect_) info_.comment.append(reinterpret_cast<char*>(out_.data()), size_t(r));
    position_ += uint64_t(r);
    *chunk = out_.data();
    return r;
  }
  size_t want = size_t(std::min<uint64_t>(rawLeft_, kChunk)) & ~size_t(15);
  if (want == 0) {  // not whole cipher blocks: damaged
    in_.skip(rawLeft_);
    rawLeft_ = outLeft_ = 0;
    state_ = State::End;
    return 0;
  }
  size_t got = in_.readFull(out_.data(), want);
  size_t whole = got & ~size_t(15);
  if (whole == 0) {
    state_ = State::End;
    return 0;
  }
  cipher_->decrypt(out_.data(), out_.data(), whole);
  rawLeft_ -= got;
  size_t give = size_t(std::min<uint64_t>(whole, outLeft_));
  outLeft_ -= give;
  if (got < want) outLeft_ = 0, rawLeft_ = 0, state_ = State::End;  // cut short
  if (regionCollect_) info_.comment.append(reinterpret_cast<char*>(out_.data()), give);
  position_ += give;
  *chunk = out_.data();
  if (give == 0) return 0;
  return long(give);
}

int64_t ArcView::skip(int64_t n) {
  if (state_ != State::Data || n <= 0 || regionCollect_ || error_) return 0;
  uint64_t want = uint64_t(n);
  if (!regionEncrypted_) {
    uint64_t k = std::min(want, outLeft_);
    uint64_t s = in_.skip(k);
    rawLeft_ -= s;
    outLeft_ -= s;
    position_ += s;
    if (outLeft_ == 0) finishRegion();
    return int64_t(s);
  }
  if (want < outLeft_) return 0;
  uint64_t give = outLeft_;
  uint64_t s = in_.skip(rawLeft_);
  if (s < rawLeft_) {
    rawLeft_ = outLeft_ = 0;
    state_ = State::End;
    return 0;
  }
  rawLeft_ = outLeft_ = 0;
  position_ += give;
  finishRegion();
  return int64_t(give);
}

int ArcView::scanSplitEntry(const std::string& name, EntryInfo& whole, bool& found) {
  skipLeadingContinuation_ = true;
  found = false;
  long at = -1;  // the entry's first part, once read
  for (;;) {
    if (at < 0 && !entries_.empty() && entries_.back().name == name && (entries_.back().flags & RHDF_SPLITAFTER))
      at = long(entries_.size() - 1);
    if (at >= 0 && (entries_.size() > size_t(at) + 1 || !(entries_[size_t(at)].flags & RHDF_SPLITAFTER))) break;
    const void* chunk;
    if (read(&chunk) <= 0) break;
    if (state_ == State::Data) skip(int64_t(outLeft_));
  }
  if (at >= 0) {
    whole = entries_[size_t(at)];
    found = true;
  }
  return error_;
}

int ArcView::scanToFirstEntry() {
  for (;;) {
    const void* chunk;
    long r = read(&chunk);
    if (r < 0) return error_;
    if (r == 0 || !entries_.empty()) return 0;
    if (state_ == State::Data && !regionCollect_) skip(int64_t(outLeft_));
  }
}

}  // namespace unrar

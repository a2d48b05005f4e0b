#pragma once
// The archive file being read: opened read-only, read through one buffer in
// large blocks so that walking a directory of many small records costs few
// system calls.
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

class ZipInput {
 public:
  explicit ZipInput(size_t bufferSize = 256 * 1024);
  ~ZipInput();
  ZipInput(const ZipInput&) = delete;
  ZipInput& operator=(const ZipInput&) = delete;

  bool open(const QString& fileName);
  void close();
  bool isOpen() const { return file_.isOpen(); }
  // The file descriptor, for copies the kernel makes (copy_file_range);
  // -1 when closed.
  int handle() const { return file_.isOpen() ? file_.handle() : -1; }
  const QString& fileName() const { return name_; }

  int64_t size() const { return size_; }
  int64_t pos() const { return pos_; }
  bool atEnd() const { return pos_ >= size_; }

  // Moves to an absolute position within the file; false outside [0, size].
  bool seek(int64_t position);
  // Reads up to n bytes; returns how many came (fewer only at the end).
  size_t read(void* dst, size_t n);
  // Skips n bytes; returns how many were skipped (fewer only at the end).
  size_t skip(size_t n);

 private:
  bool fill();

  QFile file_;
  QString name_;
  int64_t size_ = 0;
  int64_t pos_ = 0;       // logical position of the next byte
  int64_t bufStart_ = 0;  // file position of buf_[0]
  size_t bufLen_ = 0;     // valid bytes in buf_
  std::vector<char> buf_;
};

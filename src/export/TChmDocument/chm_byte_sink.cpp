/*
 * Writes a help container through a temporary file created beside the target, so the target
 * changes only when Finish succeeds. The constructor creates and opens the temporary file, and
 * Write stores bytes at given offsets. Finish syncs, closes and renames the file over the target.
 * Discard, which the destructor also runs, closes and deletes whatever is left. Each failure
 * raises EChmError built from an errno value.
 */
#include "export/TChmDocument/chm_byte_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>

#include "export/TChmDocument/chm_error.h"

namespace qp::chm {

namespace {

[[noreturn]] void FailErrno(int error) { throw EChmError(ErrnoReason(error)); }

}  // namespace

TChmFileSink::TChmFileSink(const QString& target) : FTarget(target) {
  const QFileInfo info(target);
  if (info.isDir()) FailErrno(EISDIR);
  // The temporary file sits in the target's folder, so the later rename stays on one file system.
  QByteArray pattern = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
  FFd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (FFd < 0) FailErrno(errno);
  FTempPath = QFile::decodeName(pattern);
  // mkstemp gives 0600; a help file is an ordinary document.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(FFd, 0666 & ~mask);
}

TChmFileSink::~TChmFileSink() { Discard(); }

void TChmFileSink::Write(uint64_t offset, const char* data, uint64_t size) {
  if (FFd < 0) FailErrno(EBADF);
  while (size > 0) {
    // pwrite may write less than asked. The loop continues from where it stopped, retries on EINTR
    // and treats a zero-byte write as a full disk.
    const ssize_t done = ::pwrite(FFd, data, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno);
    }
    if (done == 0) FailErrno(ENOSPC);
    data += done;
    size -= static_cast<uint64_t>(done);
    offset += static_cast<uint64_t>(done);
  }
}

void TChmFileSink::Finish() {
  if (FFd < 0) FailErrno(EBADF);
  if (::fsync(FFd) != 0) FailErrno(errno);
  const int fd = FFd;
  // The descriptor is cleared before close, so Discard never closes it a second time, even when
  // close fails.
  FFd = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(QFile::encodeName(FTempPath).constData());
    FTempPath.clear();
    FailErrno(error);
  }
  if (::rename(QFile::encodeName(FTempPath).constData(), QFile::encodeName(FTarget).constData()) !=
      0) {
    const int error = errno;
    ::unlink(QFile::encodeName(FTempPath).constData());
    FTempPath.clear();
    FailErrno(error);
  }
  // Cleared once renamed, so Discard cannot delete what is now the target.
  FTempPath.clear();
  // The rename is durable only once the folder is synced.
  const int dir = ::open(QFile::encodeName(QFileInfo(FTarget).absolutePath()).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void TChmFileSink::Discard() noexcept {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (!FTempPath.isEmpty()) {
    ::unlink(QFile::encodeName(FTempPath).constData());
    FTempPath.clear();
  }
}

TChmSinkFactory FileSinkFactory() {
  return [](const QString& target) { return std::make_unique<TChmFileSink>(target); };
}

}  // namespace qp::chm

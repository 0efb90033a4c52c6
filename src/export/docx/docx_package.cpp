/*
 * Builds a zip archive entirely in memory with libzip. An empty growable buffer source is opened
 * as an archive, and each stored part is added without copying. The archive is then closed, which
 * writes it into the buffer, and the buffer is read back into a QByteArray. Every failure returns
 * empty bytes and sets *error.
 */
#include "export/docx/docx_package.h"

#include <zip.h>

#include <memory>

namespace qp {

namespace {

struct TSourceCloser {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

}  // namespace

QByteArray TZipPackage::Bytes(QString* error) const {
  zip_error_t zipError;
  zip_error_init(&zipError);
  // The archive is written into a buffer source that outlives the archive handle.
  std::unique_ptr<zip_source_t, TSourceCloser> buffer(
      zip_source_buffer_create(nullptr, 0, 0, &zipError));
  if (!buffer) {
    *error = QStringLiteral("Cannot make a zip buffer: %1")
                 .arg(QString::fromUtf8(zip_error_strerror(&zipError)));
    zip_error_fini(&zipError);
    return {};
  }
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &zipError);
  if (!archive) {
    *error = QStringLiteral("Cannot make a zip archive: %1")
                 .arg(QString::fromUtf8(zip_error_strerror(&zipError)));
    zip_error_fini(&zipError);
    return {};
  }
  // zip_close frees the source the archive was opened on. This extra reference keeps the buffer
  // alive for reading back, and the unique_ptr drops the last reference.
  zip_source_keep(buffer.get());
  for (const auto& [name, bytes] : FParts) {
    // With freep 0 the source points at the data in FParts instead of owning it. That data must
    // stay alive until zip_close, which happens within this call.
    zip_source_t* part =
        zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!part || zip_file_add(archive, name.toUtf8().constData(), part, ZIP_FL_ENC_UTF_8) < 0) {
      // A source that zip_file_add did not take is freed here.
      if (part) zip_source_free(part);
      *error = QStringLiteral("Cannot add %1 to the archive: %2")
                   .arg(name, QString::fromUtf8(zip_strerror(archive)));
      zip_discard(archive);
      return {};
    }
  }
  if (zip_close(archive) < 0) {
    *error = QStringLiteral("Cannot finish the archive: %1")
                 .arg(QString::fromUtf8(zip_strerror(archive)));
    zip_discard(archive);
    return {};
  }
  QByteArray out;
  zip_stat_t stat;
  // After the close the buffer holds the finished archive. The stat gives its size, and open and
  // read copy it out in one piece.
  if (zip_source_stat(buffer.get(), &stat) < 0 || zip_source_open(buffer.get()) < 0) {
    *error = QStringLiteral("Cannot read the archive back.");
    return {};
  }
  out.resize(static_cast<qsizetype>(stat.size));
  const zip_int64_t read = zip_source_read(buffer.get(), out.data(), stat.size);
  zip_source_close(buffer.get());
  if (read != static_cast<zip_int64_t>(stat.size)) {
    *error = QStringLiteral("Cannot read the archive back.");
    return {};
  }
  return out;
}

}  // namespace qp

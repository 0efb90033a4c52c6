// Where the container's bytes go. The writer writes through IChmByteSink only, so tests can put
// a sink in between that fails the N-th write or reports a full disk.
//
// TChmFileSink writes a temporary file beside the target ("." + target name + random suffix);
// Finish() syncs it, renames it over the target and syncs the folder, so the target is either
// the old file or the complete new one. Discard() removes the temporary file. One thread.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace qp::chm {

class IChmByteSink {
 public:
  virtual ~IChmByteSink() = default;
  // Writes `size` bytes at `offset`; raises EChmError with the reason alone on failure.
  virtual void Write(uint64_t offset, const char* data, uint64_t size) = 0;
  // Makes the written bytes the target file; raises EChmError with the reason on failure.
  virtual void Finish() = 0;
  // Drops everything written; the target stays as it was. Safe to call more than once.
  virtual void Discard() noexcept = 0;
  // The temporary file's path (empty when there is none).
  virtual QString TemporaryPath() const = 0;
};

// Makes the sink for a target path; raises EChmError with the reason alone on failure.
using TChmSinkFactory = std::function<std::unique_ptr<IChmByteSink>(const QString& target)>;

class TChmFileSink final : public IChmByteSink {
 public:
  explicit TChmFileSink(const QString& target);
  ~TChmFileSink() override;
  TChmFileSink(const TChmFileSink&) = delete;
  TChmFileSink& operator=(const TChmFileSink&) = delete;

  void Write(uint64_t offset, const char* data, uint64_t size) override;
  void Finish() override;
  void Discard() noexcept override;
  QString TemporaryPath() const override { return FTempPath; }

 private:
  QString FTarget;
  QString FTempPath;
  int FFd = -1;
};

TChmSinkFactory FileSinkFactory();

}  // namespace qp::chm

// Writes a few small notebook-shaped files (the four notebook tables with documents,
// attachments and icons; plain and encrypted; two page sizes) into the folder given on the
// command line, to start the repair fuzzer's corpus from.
#include "engine/io/file_system.h"
#include "engine_samples.h"
#include "support/fault_file_system.h"
#include "support/notebook_file.h"

int main(int argc, char** argv) {
  const char* folder = vdb::fuzz::SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  struct {
    const char* Name;
    uint16_t PageSize;
    const char* Password;
    int Sections;
  } seeds[] = {
      {"plain-2048.vik", 2048, "", 4},
      {"plain-4096.vik", 4096, "", 8},
      {"aes128-2048.vik", 2048, "fuzz", 3},
  };
  bool ok = true;
  for (const auto& seed : seeds) {
    vdb::test::TFaultFileSystem fs;
    vdb::test::TNotebookShape shape;
    shape.Sections = seed.Sections;
    shape.Attachments = 2;
    shape.Icons = 1;
    shape.PageSize = seed.PageSize;
    shape.BlobBlockSize = 512;
    shape.MaxDocumentSize = 1500;
    if (*seed.Password) shape.Password = vdb::TVDBPassword{seed.Password, vdb::craRijndael_128};
    vdb::test::CreateNotebookFile(&fs, vdb::fuzz::kNotebookName, shape);
    ok = vdb::fuzz::WriteSeed(folder, seed.Name, fs.Contents(vdb::fuzz::kNotebookName)) && ok;
  }
  return ok ? 0 : 1;
}

// Fuzzes reading a compiled help file as TChmDocument's open modes do: the input is the whole
// file; it is checked, every stream is read and a few names are looked up through the index.
// Any outcome but success or EChmError is a fault. Seeds: chm_open_seeds, or any file from
// `quillpad-cli chm-pack`.
#include <cstddef>
#include <cstdint>

#include "export/TChmDocument/chm_error.h"
#include "export/TChmDocument/chm_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (bool own : {false, true}) {
    try {
      qp::chm::TChmReader reader(bytes, own);
      for (const qp::chm::TChmEntry& entry : reader.Entries()) {
        try {
          (void)reader.Read(entry);
        } catch (const qp::EChmError&) {
        }
        (void)reader.Find(entry.Name);
      }
      (void)reader.Find("/#SYSTEM");
    } catch (const qp::EChmError&) {
    }
  }
  return 0;
}

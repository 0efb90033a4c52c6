/*
 * Resets a page buffer to a fresh page: zeroed bytes, signature, no next page, object ID -1,
 * record ID (-1, 0).
 */
#include "engine/cache/page.h"

#include <algorithm>
#include <cstring>

namespace vdb {

void TVDBPage::InitPage() {
  std::fill(FPageBuffer.begin(), FPageBuffer.end(), 0);
  std::memcpy(Buffer() + format::kPgSignature, format::kPageSignature, format::kPageSignatureSize);
  SetNextPageNo(-1);
  SetObjectID(-1);
  SetRecordID(-1, 0);
}

}  // namespace vdb

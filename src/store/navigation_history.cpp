// The Back/Forward history: recording, moving and dropping deleted sections.
#include "store/navigation_history.h"

#include <algorithm>

namespace qp {

void TNavigationHistory::Reset(int32_t tag) {
  FEntries.fill(0);
  FEntries[0] = tag > 0 ? tag : 0;
  FIndex = 0;
  FLength = 0;
}

void TNavigationHistory::Record(int32_t tag) {
  if (tag <= 0) return;
  if (FIndex == kLast) {
    // Full: the oldest visit goes, the index stays on the last place.
    std::copy(FEntries.begin() + 1, FEntries.end(), FEntries.begin());
  } else {
    ++FIndex;
  }
  if (FIndex > 0 && FEntries[static_cast<size_t>(FIndex - 1)] == tag) --FIndex;
  FLength = FIndex;
  FEntries[static_cast<size_t>(FIndex)] = tag;
}

int32_t TNavigationHistory::Back() {
  if (!CanGoBack()) return 0;
  --FIndex;
  return Current();
}

int32_t TNavigationHistory::Forward() {
  if (!CanGoForward()) return 0;
  ++FIndex;
  return Current();
}

void TNavigationHistory::SectionsDeleted(const std::vector<int32_t>& tags) {
  if (tags.empty()) return;
  std::array<int32_t, kLast + 1> kept{};
  int count = 0;
  int index = -1;  // the new place of the current visit (or of the one before it)
  for (int i = 0; i <= FLength; ++i) {
    const int32_t tag = FEntries[static_cast<size_t>(i)];
    const bool deleted = tag > 0 && std::find(tags.begin(), tags.end(), tag) != tags.end();
    if (!deleted && !(count > 0 && kept[static_cast<size_t>(count - 1)] == tag))
      kept[static_cast<size_t>(count++)] = tag;
    if (i == FIndex) index = count - 1;
  }
  if (count == 0) {
    Reset(0);
    return;
  }
  FEntries = kept;
  FLength = count - 1;
  FIndex = std::clamp(index, 0, FLength);
}

}  // namespace qp

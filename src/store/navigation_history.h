// TNavigationHistory: the Back/Forward history of visited sections. Entries are section tags
// (permanent numbers), so adding, deleting or moving other sections never sends Back to a
// section that merely moved into a recorded place.
//
// H[0..100] holds the visits, Index() the current one (0..100) and Length() the last one that
// Forward may reach. Recording a section after the current visit drops the visits ahead of it;
// the same section is never recorded twice in a row; the 102nd visit drops the oldest.
//
// Invariants:
//   1. 0 <= Index() <= Length() <= kLast.
//   2. No two neighbouring entries of H[0..Length()] are equal (after a recorded visit, and
//      after SectionsDeleted merges the neighbours a drop brought together), so Back and
//      Forward always move to another section.
// Plain C++; main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qp {

class TNavigationHistory {
 public:
  static constexpr int kLast = 100;  // H[0..kLast]

  // Empties the history; H[0] := `tag` (the section focused by the loading, 0 for none).
  void Reset(int32_t tag = 0);
  // Records a visit of `tag` (ignored when tag <= 0).
  void Record(int32_t tag);
  // Moves back or forward one visit and returns the section to show, or 0 when the move is not
  // possible (the history is then unchanged). A target of 0 is only possible for H[0] after a
  // Reset without a section: the caller then shows the root.
  int32_t Back();
  int32_t Forward();
  bool CanGoBack() const { return FIndex >= 1 && FIndex <= FLength; }
  bool CanGoForward() const { return FIndex < FLength; }

  // Drops every entry of the deleted sections. The index stays on the same visit; when that
  // visit itself is dropped, on the visit before it. Neighbours made equal by the drop merge.
  void SectionsDeleted(const std::vector<int32_t>& tags);

  int Index() const { return FIndex; }
  int Length() const { return FLength; }
  int32_t Entry(int i) const { return FEntries[static_cast<size_t>(i)]; }
  // The tag of the current visit.
  int32_t Current() const { return Entry(FIndex); }

 private:
  std::array<int32_t, kLast + 1> FEntries{};
  int FIndex = 0;
  int FLength = 0;
};

}  // namespace qp

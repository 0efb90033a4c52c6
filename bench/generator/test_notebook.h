// Generated notebooks for tests and benchmarks: `sections` sections in a tree nested up to six
// levels, each with a generated document (generated_document.h) and its title as name, written
// into a new notebook in one transaction with the notebook's default compression of Data
// (bzip2, mode 7). Section i (1-based, pre-order) has Tag i and the document of
// SectionSeed(seed, i). The same options give the same file content. Call with a
// QGuiApplication running.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace qp::gen {

inline constexpr int kDefaultSections = 10000;
inline constexpr uint64_t kDefaultSeed = 20260101;
inline constexpr int kMaxLevel = 6;

struct TNotebookOptions {
  int Sections = kDefaultSections;
  uint64_t Seed = kDefaultSeed;
  int TextBytes = 20 * 1024;  // text of each document
};

// The Level of each section in pre-order: the first is 1, each next one at most one deeper
// than the one before it, none deeper than kMaxLevel.
std::vector<int> SectionLevels(int sections, uint64_t seed);

// The seed of section `idx`'s document.
uint64_t SectionSeed(uint64_t seed, int idx);

// Creates `path` (replacing a file of that name) and fills it. Returns false with the reason in
// `error` when the notebook cannot be created or written; no half-filled notebook is left
// behind then (the transaction is rolled back).
bool GenerateNotebook(const QString& path, const TNotebookOptions& options, std::string* error);

}  // namespace qp::gen

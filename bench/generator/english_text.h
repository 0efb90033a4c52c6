// English-like text for generated notebooks: words drawn with English word frequencies (the
// most common words of written English in rank order, each weighted by Zipf's law, 1/(rank +
// 2.7)), joined into sentences (8 to 24 words, a capital first letter, now and then a comma, a
// full stop or a question mark) and titles. Deterministic for a given seed on every platform:
// it draws from its own 64-bit generator, never from the standard distributions.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace qp::gen {

// SplitMix64: a small generator whose sequence depends only on the seed.
class TRandom {
 public:
  explicit TRandom(uint64_t seed) : FState(seed) {}
  uint64_t Next();
  // A whole number in [0, bound) (bound > 0).
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }
  // A number in [low, high].
  int Between(int low, int high) { return low + static_cast<int>(Below(high - low + 1)); }
  // True with the chance percent / 100.
  bool Chance(int percent) { return Below(100) < static_cast<uint32_t>(percent); }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t FState;
};

// A seed for part `index` of the whole seeded by `seed`, independent of the other parts.
uint64_t MixSeed(uint64_t seed, uint64_t index);

class TEnglishText {
 public:
  explicit TEnglishText(TRandom& random) : FRandom(random) {}

  // One word, lower case, drawn by frequency.
  const QString& Word();
  // One sentence without a trailing space: "The first of them was..." ending in '.' or '?'.
  QString Sentence();
  // `count` words joined by spaces, lower case.
  QString Words(int count);
  // `count` words with capital first letters ("Notes On The Plan").
  QString Title(int count);

  // The vocabulary in rank order (for tests).
  static const std::vector<QString>& Vocabulary();

 private:
  TRandom& FRandom;
};

}  // namespace qp::gen

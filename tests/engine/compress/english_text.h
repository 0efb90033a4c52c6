// English-like text for compression tests, benchmarks and fuzz seeds: words drawn from a small
// vocabulary with a fixed seed, so it compresses about as well as a real note. Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vdb::test {

inline std::vector<uint8_t> EnglishText(size_t size, uint32_t seed = 1) {
  static const char* const kWords[] = {
      "the",  "notebook", "keeps",   "every", "word",    "of",     "a",      "note",
      "and",  "section",  "written", "in",    "plain",   "text",   "with",   "some",
      "more", "careful",  "thought", "about", "storage", "blocks", "people", "years",
      "is",   "never",    "lost",    "when",  "power",   "fails",  "today",  "tomorrow"};
  std::mt19937 random(seed);
  std::vector<uint8_t> text;
  text.reserve(size + 16);
  while (text.size() < size) {
    const char* word = kWords[random() % (sizeof kWords / sizeof kWords[0])];
    while (*word) text.push_back(static_cast<uint8_t>(*word++));
    const uint32_t r = random() % 16;
    text.push_back(r == 0 ? '.' : r == 1 ? ',' : ' ');
    if (r == 0) text.push_back(random() % 4 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

}  // namespace vdb::test

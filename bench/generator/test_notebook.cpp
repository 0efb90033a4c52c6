/*
 * Generates a notebook whose shape and contents all follow from one seed. SectionLevels draws the
 * tree from the seed mixed with 0, and section i draws its document from the seed mixed with i.
 * Because tags start at 1, the two never share a seed, and a section's document depends only on
 * the seed and its index. GenerateNotebook writes every section in one transaction and rolls back
 * on any exception.
 */
#include "test_notebook.h"

#include <exception>

#include "english_text.h"
#include "generated_document.h"
#include "store/bench_sections.h"
#include "store/notebook.h"

namespace qp::gen {

std::vector<int> SectionLevels(int sections, uint64_t seed) {
  TRandom random(MixSeed(seed, 0));
  std::vector<int> levels;
  // The max keeps reserve away from a negative count; such a count just yields an empty vector.
  levels.reserve(static_cast<size_t>(std::max(sections, 0)));
  int level = 1;
  for (int i = 0; i < sections; ++i) {
    if (i > 0) {
      // A pick of 0–34 goes one level deeper (while below kMaxLevel), 35–69 keeps the level, and
      // 70–99 jumps to a random level from 1 to the current one.
      const int pick = static_cast<int>(random.Below(100));
      if (pick < 35 && level < kMaxLevel)
        ++level;  // a child of the previous section
      else if (pick >= 70)
        level = random.Between(1, level);  // back up to an ancestor's sibling
    }
    levels.push_back(level);
  }
  return levels;
}

uint64_t SectionSeed(uint64_t seed, int idx) { return MixSeed(seed, static_cast<uint64_t>(idx)); }

bool GenerateNotebook(const QString& path, const TNotebookOptions& options, std::string* error) {
  TNotebook notebook;
  if (!notebook.NewNotebook(path)) {
    *error = "cannot create the notebook " + path.toStdString();
    return false;
  }
  vdb::TVDBDatabase& database = notebook.Database1();
  const std::vector<int> levels = SectionLevels(options.Sections, options.Seed);
  try {
    database.StartTransaction();
    // Tags run 1..Sections, so section idx takes levels[idx - 1].
    for (int idx = 1; idx <= options.Sections; ++idx) {
      QString title;
      const QByteArray stream =
          DocumentStream(SectionSeed(options.Seed, idx), options.TextBytes, &title);
      qp::bench::AppendSection(notebook.DataTable(), idx, levels[static_cast<size_t>(idx - 1)],
                               title.toStdU16String(),
                               std::string(stream.constData(), static_cast<size_t>(stream.size())));
    }
    database.Commit();
  } catch (const std::exception& e) {
    *error = std::string("cannot write the sections: ") + e.what();
    // Rollback is tried only inside a transaction, and its own failure is swallowed, so the first
    // error is kept and the notebook still gets closed.
    try {
      if (database.InTransaction()) database.Rollback();
    } catch (const std::exception&) {
    }
    notebook.CloseForExit();
    return false;
  }
  notebook.CloseForExit();
  return true;
}

}  // namespace qp::gen

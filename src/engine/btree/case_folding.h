// Unicode simple case folding (one code point to one code point, CaseFolding.txt statuses C
// and S), the fold that case-insensitive text keys are compared after. The table is generated
// into case_folding_table.cpp by scripts/gen_case_folding.py and fixed with the engine: it
// never depends on the environment. Any thread.
//
// Every fold keeps a character's UTF-16 length and, beyond the BMP, its high surrogate (the
// generator refuses a table where it would not), so UTF-16 text can be folded unit by unit.
#pragma once

namespace vdb {

// The simple case fold of `c`; `c` itself when it has none.
char32_t SimpleCaseFold(char32_t c);

// The Unicode version the table was generated from ("15.0.0").
const char* CaseFoldingVersion();

}  // namespace vdb

// Parses the text form of the copy statement:
//
//   SELECT * INTO <table> FROM '<file>'.<table> PASSWORD '<password>'
//     [WHERE <field> >= <integer> AND <field> <= <integer>
//      | WHERE <field> IN (<integer>, ...)]
//
// Keywords in any case, any white space between tokens, quotes inside quoted text doubled,
// integers with an optional minus sign, names plain (see IsPlainObjectName); the two fields of a
// range are the same field. Nothing else is accepted. A refusal raises EVDBException
// kInvalidCopyStatement with the 1-based position of the offending token, what was expected
// there and what kind of token was found; the message never repeats any text of the statement,
// so neither the password nor the file name can reach a log through it. Any thread.
#pragma once

#include <string_view>

#include "engine/interface/copy_statement.h"

namespace vdb {

TVDBCopyStatement ParseCopyStatement(std::string_view sql);

}  // namespace vdb

// The disassembler: a compiled program as one line of text, node by node, for tests and
// diagnostics. Each node is written as its mnemonic with its operands in parentheses,
// separated by blanks; a program that cannot be walked ends with "<bad>".
//
//   number(1) number(2) number(3) mul add
//   column(t0.f1) string('ab') concat      outer(1) column(t0.f0)   in(2) not
//   any(0,gt) subquery(#0) exists(#1) aggregate(#0) param(#0) current-of('c1')
#pragma once

#include <string>

#include "krdbf/sql/code.h"

namespace krdbf::sql {

std::string Disassemble(const Code& code);

// The mnemonic of an opcode ("add", "gt", ...); "op<n>" for unknown values.
std::string Mnemonic(uint8_t opcode);

}  // namespace krdbf::sql

#pragma once
// The table from typed key sequences to kana, read from ./system/typing.ini.

namespace q2 {

// Engine start: loads the table. 0 when typing.ini cannot be read.
int LoadTypingTable();

} // namespace q2

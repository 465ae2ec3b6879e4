#pragma once
// The script state of a save slot ("QMSS"): every context of the game's chain with the texts of
// its script files and every block's state, parameters and positions; and its restore.
#include <cstdint>

namespace q2 {

// The snapshot as a heap block (AllocBlock) for the caller; *size gets its length. Null on
// failure (also when the read progress cannot be recorded or written).
uint8_t* BuildScriptSnapshot(uint32_t* size);
// Rebuilds the contexts of a snapshot of `size` bytes, run after every script was stopped; the
// main script thread is created suspended. 1 on success; 0 otherwise (every script stopped).
int RestoreScriptSnapshot(const uint8_t* buffer, uint32_t size);

} // namespace q2

// The list of every board the library has found, addressed by position
// (0 to 23). Boards are appended by the families' enumeration and stay until
// the library unloads, present or not. Guarded by the global lock.
//
// A board pointer read from the list stays valid until unload, so callers
// read it under the lock and let the lock go before using the board.
#pragma once

#include <functional>
#include <memory>

namespace netlib {

class TBoard;

inline constexpr int kMaxBoards = 24;

int BoardCount();
// The board at `index`, or null for a bad index.
TBoard* BoardAt(int index);
// Appends the board (the list owns it) and returns its index; -1 when 24
// boards are listed already (the board is then destroyed).
int AddBoard(std::unique_ptr<TBoard> board);
// The index of a listed board, or -1.
int IndexOfBoard(const TBoard* board);
// The first listed board for which `match` answers true, or null. The global
// lock is not held while `match` runs.
TBoard* FindBoard(const std::function<bool(TBoard&)>& match);
// Destroys every board, last first (unload, tests). No thread may use them.
void DestroyBoards();

} // namespace netlib

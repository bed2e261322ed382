/*
 * Keeps up to kMaxBoards owned board pointers in a fixed array with a count, and reads or changes
 * both only under the global lock. Boards are added only at the end by AddBoard and removed only
 * from the end by DestroyBoards, so an index stays bound to one board until unload.
 */
#include "network/BoardList.h"

#include "network/Board.h"
#include "network/LibraryLock.h"

#include <mutex>

namespace netlib {
namespace {
// Plain storage, trivially destructible: it stays usable until the library
// is gone; DestroyBoards frees the boards.
TBoard* boards[kMaxBoards];
// Number of filled slots; AddBoard refuses null, so slots 0 to boardCount-1 always hold non-null
// pointers.
int boardCount = 0;
} // namespace

int BoardCount()
{
    std::lock_guard guard(GlobalLock());
    return boardCount;
}

TBoard* BoardAt(int index)
{
    std::lock_guard guard(GlobalLock());
    if (index < 0 || index >= boardCount) return nullptr;
    return boards[index];
}

int AddBoard(std::unique_ptr<TBoard> board)
{
    // A null board is refused before any lock is taken and uses no slot.
    if (!board) return -1;
    {
        std::lock_guard guard(GlobalLock());
        if (boardCount < kMaxBoards) {
            // Ownership passes to the array only once a free slot is certain; with 24 boards
            // listed the unique_ptr keeps the board.
            boards[boardCount] = board.release();
            return boardCount++;
        }
    }
    return -1;  // `board` is destroyed outside the global lock
}

int IndexOfBoard(const TBoard* board)
{
    std::lock_guard guard(GlobalLock());
    for (int i = 0; i < boardCount; ++i)
        if (boards[i] == board) return i;
    return -1;
}

TBoard* FindBoard(const std::function<bool(TBoard&)>& match)
{
    // Each step takes the lock afresh through BoardAt, so `match` runs unlocked; the first null
    // index ends the search.
    for (int i = 0;; ++i) {
        TBoard* board = BoardAt(i);
        if (!board) return nullptr;
        if (match(*board)) return board;
    }
}

void DestroyBoards()
{
    for (;;) {
        TBoard* board = nullptr;
        {
            std::lock_guard guard(GlobalLock());
            if (boardCount == 0) return;
            // The slot is cleared and the count lowered under the lock, then the board is deleted
            // with no lock held.
            board = boards[--boardCount];
            boards[boardCount] = nullptr;
        }
        delete board;
    }
}

} // namespace netlib

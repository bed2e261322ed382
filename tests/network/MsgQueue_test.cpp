/*
 * Checks the bounded frame queue: a full queue overwrites its oldest frame, Find filters by mask
 * and identifier length and returns a matching node or -1, and a removed node is reused by the
 * next Push without disturbing order.
 */
#include "network/MsgQueue.h"

#include <gtest/gtest.h>

#include <vector>

using namespace netlib;

namespace {

TCanMsg Frame(std::uint32_t id, int idBits = 11)
{
    TCanMsg m;
    m.id = id;
    m.idBits = static_cast<std::uint8_t>(idBits);
    m.data[0] = static_cast<std::uint8_t>(id);
    m.dlc = 1;
    return m;
}

// Takes every frame that passes the filter, oldest first.
std::vector<std::uint32_t> Drain(TCanMsgQueue& q, std::uint32_t rxId, int idBits, std::uint32_t mask)
{
    std::vector<std::uint32_t> ids;
    // Find returns -1 once nothing matches; removing each found node makes the next Find yield the
    // next oldest.
    for (int node; (node = q.Find(rxId, idBits, mask)) >= 0;) {
        ids.push_back(q.Item(node).id);
        q.Remove(node);
    }
    return ids;
}

} // namespace

TEST(MsgQueueTest, FullQueueOverwritesItsOldestAndKeepsTheCount)
{
    TCanMsgQueue q(4);
    for (std::uint32_t id = 1; id <= 4; ++id) q.Push(Frame(id));
    EXPECT_EQ(q.Count(), 4);
    q.Push(Frame(5));
    q.Push(Frame(6));
    EXPECT_EQ(q.Count(), 4);
    // Capacity 4 with six pushes: frames 1 and 2 were overwritten, so 3 to 6 remain.
    EXPECT_EQ(Drain(q, 0, 11, 0), (std::vector<std::uint32_t>{3, 4, 5, 6}));
    EXPECT_EQ(q.Count(), 0);
}

TEST(MsgQueueTest, FindMatchesMaskAndIdentifierLength)
{
    TCanMsgQueue q;
    q.Push(Frame(0x7E8, 29));
    q.Push(Frame(0x123));
    q.Push(Frame(0x7E8));
    q.Push(Frame(0x7E9));
    EXPECT_EQ(Drain(q, 0x7E8, 11, 0x7FF), (std::vector<std::uint32_t>{0x7E8}));
    // 0x7E9 & 0x7FE equals 0x7E8, so this mask lets 0x7E9 through; 0x123 never matches and is the
    // one frame left.
    EXPECT_EQ(Drain(q, 0x7E8, 11, 0x7FE), (std::vector<std::uint32_t>{0x7E9}));
    EXPECT_EQ(Drain(q, 0x7E8, 29, 0x7FF), (std::vector<std::uint32_t>{0x7E8}));
    EXPECT_EQ(q.Count(), 1);
}

TEST(MsgQueueTest, RemovingFromTheMiddleAndReusingNodesKeepsTheOrder)
{
    TCanMsgQueue q(3);
    q.Push(Frame(1));
    q.Push(Frame(2));
    q.Push(Frame(3));
    const int middle = q.Find(2, 11, 0x7FF);
    ASSERT_GE(middle, 0);
    q.Remove(middle);
    q.Push(Frame(4));  // reuses the freed node, no overwrite
    EXPECT_EQ(q.Count(), 3);
    q.Push(Frame(5));  // overwrites 1
    EXPECT_EQ(Drain(q, 0, 11, 0), (std::vector<std::uint32_t>{3, 4, 5}));
    q.Push(Frame(6));
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.Find(0, 11, 0), -1);
}

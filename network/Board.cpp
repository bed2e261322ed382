/*
 * Holds the state every adapter board shares: texts cut to length, atomic flags and CAN settings,
 * and two channel lists. Open channels sit in channels_, and CloseChannels moves them to closing_
 * while it waits on each channel's lock, so the OrClosing lookups can still reach a channel
 * mid-close. The lists change only under the board lock, then the binding lock. That lets
 * Dispatch, run under the binding lock from a family's Poll, walk channels_ safely.
 */
#include "network/Board.h"

#include "network/Channel.h"
#include "network/Tick.h"

#include <algorithm>

namespace netlib {

TBoard::TBoard(int kind, std::recursive_mutex& bindingLock) : kind_(kind), bindingLock_(bindingLock) {}

TBoard::~TBoard() { CloseChannels(); }

std::string TBoard::Text(TBoardText which) const
{
    std::lock_guard guard(textLock_);
    return texts_[static_cast<int>(which)];
}

void TBoard::SetText(TBoardText which, std::string_view text)
{
    // A longer text keeps only its first 255 characters, so 300 in gives 255 stored. The copy is
    // made before textLock_ is taken, so the lock covers only the assignment.
    std::string value(text.substr(0, std::min(text.size(), kMaxTextLength)));
    std::lock_guard guard(textLock_);
    texts_[static_cast<int>(which)] = std::move(value);
}

void TBoard::Poll() {}

void TBoard::WaitForFrame(int ms)
{
    SleepMs(ms);
}

int TBoard::ChannelCount() const
{
    std::lock_guard guard(boardLock_);
    return static_cast<int>(channels_.size());
}

bool TBoard::IsChannel(int index) const
{
    std::lock_guard guard(boardLock_);
    return index >= 0 && index < static_cast<int>(channels_.size());
}

bool TBoard::IsChannelOrClosing(int index) const
{
    std::lock_guard guard(boardLock_);
    // Either list can answer for the index. During a close, channels_ is empty while the same
    // index is still found in closing_.
    return index >= 0 && (index < static_cast<int>(channels_.size()) || index < static_cast<int>(closing_.size()));
}

std::shared_ptr<TChannel> TBoard::Channel(int index) const
{
    std::lock_guard guard(boardLock_);
    if (index < 0 || index >= static_cast<int>(channels_.size())) return nullptr;
    return channels_[static_cast<std::size_t>(index)];
}

std::shared_ptr<TChannel> TBoard::ClosingChannel(int index) const
{
    std::lock_guard guard(boardLock_);
    if (index < 0 || index >= static_cast<int>(closing_.size())) return nullptr;
    return closing_[static_cast<std::size_t>(index)];
}

std::shared_ptr<TChannel> TBoard::ChannelOrClosing(int index) const
{
    std::lock_guard guard(boardLock_);
    if (index < 0) return nullptr;
    if (index < static_cast<int>(channels_.size())) return channels_[static_cast<std::size_t>(index)];
    if (index < static_cast<int>(closing_.size())) return closing_[static_cast<std::size_t>(index)];
    return nullptr;
}

bool TBoard::IsListed(const TChannel* channel) const
{
    std::lock_guard guard(boardLock_);
    return std::any_of(channels_.begin(), channels_.end(), [&](const auto& c) { return c.get() == channel; });
}

bool TBoard::IsListedOrClosing(const TChannel* channel) const
{
    std::lock_guard guard(boardLock_);
    auto same = [&](const auto& c) { return c.get() == channel; };
    return std::any_of(channels_.begin(), channels_.end(), same) || std::any_of(closing_.begin(), closing_.end(), same);
}

int TBoard::FindChannel(std::uint32_t txId, std::uint32_t rxId, std::uint32_t rxMask, int idBits) const
{
    std::lock_guard guard(boardLock_);
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const TChannel& c = *channels_[i];
        if (c.rxId == rxId && c.rxMask == rxMask && c.txId == txId && c.idBits == idBits) return static_cast<int>(i);
    }
    return -1;
}

std::int16_t TBoard::AppendChannel(std::shared_ptr<TChannel> channel)
{
    if (!channel) return -1;
    std::lock_guard board(boardLock_);
    std::lock_guard binding(bindingLock_);
    // Both locks keep a Poll that holds only the binding lock from seeing the vector grow. At 512
    // channels the new one is not listed and -1 is returned, so the index always fits int16_t.
    if (channels_.size() >= static_cast<std::size_t>(kMaxChannels)) return -1;
    channels_.push_back(std::move(channel));
    return static_cast<std::int16_t>(channels_.size() - 1);
}

void TBoard::CloseChannels()
{
    // 1. Unlist them: from now on no new operation finds them, a new channel
    //    gets a fresh slot, and only a release can still reach them.
    std::vector<std::shared_ptr<TChannel>> closing;
    {
        std::lock_guard board(boardLock_);
        std::lock_guard binding(bindingLock_);
        // channels_ is left empty, so the next AppendChannel returns index 0 while the old
        // channels still sit in closing_ at their former indices; ChannelOrClosing then prefers
        // the new one.
        closing.swap(channels_);
        closing_.insert(closing_.end(), closing.begin(), closing.end());
    }
    if (closing.empty()) return;
    // 2. Wait for operations in progress and holds taken by other threads.
    for (auto& channel : closing) channel->Lock();
    // 3. Forget them and let them go, with no poll of this board running; a
    //    thread waiting for one of them then finds it unlisted.
    {
        std::lock_guard board(boardLock_);
        std::lock_guard binding(bindingLock_);
        // Only the channels this call collected are erased, so those of another CloseChannels
        // still waiting stay in closing_.
        std::erase_if(closing_, [&](const auto& c) {
            return std::find(closing.begin(), closing.end(), c) != closing.end();
        });
        for (auto& channel : closing) channel->Unlock();
    }
}

void TBoard::Dispatch(const TCanMsg& msg)
{
    const bool sameLength = kind_ == kBoardRP1210 || kind_ == kBoardVci3;
    for (auto& channel : channels_) {
        // A frame passes when its identifier masked by rxMask equals rxId: rxMask 0x7F0 with rxId
        // 0x120 takes 0x123 but not 0x133.
        if ((msg.id & channel->rxMask) != channel->rxId) continue;
        if (sameLength && msg.idBits != channel->idBits) continue;
        channel->Queue().Push(msg);
    }
}

} // namespace netlib

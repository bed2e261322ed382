// The layout of the bus file "bus.shm" that every process of the machine
// maps: shared by the bus's opening (CanBusOpen.cpp) and its use
// (CanBus.cpp), and by nothing else.
#pragma once

#include "platform/canbus/BusDefinition.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace simbus {

inline constexpr std::uint64_t kMagic = 0x3153554254534B00ull; // layout tag
inline constexpr std::uint32_t kLayout = 2;
inline constexpr std::uint32_t kSlots = 8192;
inline constexpr std::uint32_t kAdapters = kMaxAdapters;
inline constexpr std::int64_t kMaxBacklogNs = 200'000'000;
// Words a waiting participant can sleep on by what it listens to.
inline constexpr std::uint32_t kWakeKeys = 1024;
inline constexpr std::size_t kBootIdBytes = 40;

struct TShmSlot {
    std::atomic<std::uint64_t> seq; // frame number + 1 once written, 0 while written
    std::int64_t doneAt;
    std::uint32_t sender;
    std::uint32_t bitRate;
    std::uint32_t id;
    std::uint8_t extended;
    std::uint8_t dlc;
    std::uint8_t pad[2];
    std::uint8_t data[8];
};

struct TShmAdapter {
    char key[kMaxAdapterKey + 1];
    std::atomic<std::uint32_t> present;
    std::atomic<std::uint32_t> stampPreset;
    std::atomic<std::int64_t> stampBaseNs;
};

// A word that changes with every frame its sleepers wait for, and their count.
struct TShmWake {
    std::atomic<std::uint32_t> word;
    std::atomic<std::uint32_t> waiters;
};

struct TShmHeader {
    std::uint64_t magic;
    std::uint32_t layout;
    std::uint32_t slotCount;
    // What the state is valid for: the boot of the machine it was made on
    // (its clock's times mean nothing on another) and the adapters of the
    // definition it was made from.
    char bootId[kBootIdBytes];
    std::uint64_t madeFrom;
    pthread_mutex_t mutex;
    std::int64_t busFreeAt;                // guarded by the mutex
    std::atomic<std::uint64_t> nextSeq;    // frames placed so far
    TShmWake everyFrame;                   // for participants that listen to all
    TShmWake byKey[kWakeKeys];             // for those that listen to some
    std::atomic<std::uint32_t> nextParticipant;
    std::uint32_t adapterCount;            // guarded by the mutex
    TShmAdapter adapters[kAdapters];
    TShmSlot slots[kSlots];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// The word of the frames of one identifier, and that of those of them whose
// first data byte is `firstByte` (0 to 255): one identifier's keys never
// share a word.
inline std::uint32_t WakeKey(std::uint32_t id, bool extended, int firstByte = -1)
{
    const std::uint32_t base = ((id | (extended ? 0x80000000u : 0u)) * 0x9E3779B1u) >> 22;
    return firstByte < 0 ? base : (base + 1 + static_cast<std::uint32_t>(firstByte)) % kWakeKeys;
}
static_assert(kWakeKeys == 1u << 10, "WakeKey keeps the top 10 bits");

} // namespace simbus

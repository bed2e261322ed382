// The program-wide data lock, the queue of calls that other threads hand to
// the main thread, and the shell's busy flag.
//
// The lock is a process-wide recursive mutex that exists before any
// TThreadSafe object: code that runs without the workspace (tests, the update
// utility) locks it through GlobalLock()/GlobalUnlock() or TGlobalLock.
// A thread must never wait for a main-thread call while it holds that lock.
#pragma once

#include <QVariant>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <typeinfo>

class QObject;

// ---------------------------------------------------------------------------
// The program-wide lock.

std::recursive_mutex& GlobalMutex();
void GlobalLock();
void GlobalUnlock();

// Holds the program-wide lock for its lifetime.
class TGlobalLock {
public:
    TGlobalLock() { GlobalLock(); }
    ~TGlobalLock() { GlobalUnlock(); }
    TGlobalLock(const TGlobalLock&) = delete;
    TGlobalLock& operator=(const TGlobalLock&) = delete;
};

// ---------------------------------------------------------------------------
// Method pointers that can be compared: an object, the identity of the method
// (the bytes of a member-function pointer together with its type) and the
// callable that runs it with up to four variant arguments.

class TMethod {
public:
    using TInvoker = std::function<QVariant(const QVariant* args)>;

    TMethod() = default;

    // object + method identity + how to call it. `Code` is any member-function
    // pointer (or other trivially copyable key): two methods are the same when
    // their objects are the same and their codes are equal and of the same type.
    template <class TCode>
    static TMethod Make(const void* object, TCode code, TInvoker invoker)
    {
        static_assert(std::is_trivially_copyable_v<TCode>, "method identity must be trivially copyable");
        static_assert(sizeof(TCode) <= kCodeSize, "method identity too large");
        TMethod m;
        m.FObject = object;
        m.FCodeType = &typeid(TCode);
        std::memcpy(m.FCode.data(), &code, sizeof(TCode));
        m.FInvoke = std::move(invoker);
        return m;
    }

    bool IsSet() const { return static_cast<bool>(FInvoke); }
    explicit operator bool() const { return IsSet(); }
    const void* Object() const { return FObject; }

    // Same code and same object; the callables are not compared.
    bool SameAs(const TMethod& other) const;
    bool operator==(const TMethod& other) const { return SameAs(other); }

    // Runs the method; `args` points to four variants.
    QVariant Invoke(const QVariant* args) const;

private:
    static constexpr std::size_t kCodeSize = 32;
    const void* FObject = nullptr;
    const std::type_info* FCodeType = nullptr;
    std::array<unsigned char, kCodeSize> FCode{};
    TInvoker FInvoke;
};

namespace ThreadSafeDetail {
template <class T>
constexpr bool IsVariantArg = std::is_same_v<std::remove_cvref_t<T>, QVariant>;

template <class C, class M, std::size_t... I>
QVariant CallMember(C* object, M method, const QVariant* args, std::index_sequence<I...>)
{
    return (object->*method)(args[I]...);
}
} // namespace ThreadSafeDetail

// A method of `object` taking 0 to 4 QVariant arguments and returning a QVariant.
template <class C, class... A>
TMethod MethodOf(C* object, QVariant (C::*method)(A...))
{
    static_assert(sizeof...(A) <= 4, "at most four arguments");
    static_assert((ThreadSafeDetail::IsVariantArg<A> && ...), "arguments must be QVariant");
    return TMethod::Make(object, method, [object, method](const QVariant* args) {
        return ThreadSafeDetail::CallMember(object, method, args, std::index_sequence_for<A...>{});
    });
}

template <class C, class... A>
TMethod MethodOf(const C* object, QVariant (C::*method)(A...) const)
{
    static_assert(sizeof...(A) <= 4, "at most four arguments");
    static_assert((ThreadSafeDetail::IsVariantArg<A> && ...), "arguments must be QVariant");
    return TMethod::Make(object, method, [object, method](const QVariant* args) {
        return ThreadSafeDetail::CallMember(object, method, args, std::index_sequence_for<A...>{});
    });
}

// ---------------------------------------------------------------------------
// One queued call.

struct TThreadTask {
    bool Wait = false;     // the posting thread waits for the result
    bool Done = false;     // set on the main thread when a waited call has finished
    bool Running = false;  // set while the call runs
    int ArgCount = 0;      // 0 to 4
    TMethod Method;
    QVariant Args[4];
    QVariant Result;

private:
    friend class TThreadSafe;
    std::uint64_t FSerial = 0;
    std::mutex FDoneMutex;
    std::condition_variable FDoneSignal;
};

// ---------------------------------------------------------------------------

class TThreadSafe {
public:
    // Create on the main thread, after the QApplication.
    TThreadSafe();
    // Stops the queue. Calls nobody waits for are dropped; calls a thread waits
    // for are completed with an empty result and left to their waiters.
    virtual ~TThreadSafe();

    TThreadSafe(const TThreadSafe&) = delete;
    TThreadSafe& operator=(const TThreadSafe&) = delete;

    // The program-wide lock (the same one as GlobalLock()/GlobalUnlock()).
    static void Lock() { GlobalLock(); }
    static void Unlock() { GlobalUnlock(); }

    // The busy flag. With wait false a taken flag gives false at once; with
    // wait true the attempt is repeated every 50 ms until it succeeds.
    bool BeginBusy(bool wait);
    void EndBusy();
    bool IsBusy() const;

    // Queues a call without arguments, also on the main thread; never waits;
    // returns the integer 0.
    QVariant CallInMainThread(const TMethod& method);
    // On the main thread the method runs at once and its result is returned.
    // Elsewhere it is queued; the result is the method's when `wait`, else the
    // integer 0 at once.
    QVariant CallInMainThread(bool wait, const QVariant& a1, const TMethod& method);
    QVariant CallInMainThread(bool wait, const QVariant& a1, const QVariant& a2, const TMethod& method);
    QVariant CallInMainThread(bool wait, const QVariant& a1, const QVariant& a2, const QVariant& a3,
                              const TMethod& method);
    QVariant CallInMainThread(bool wait, const QVariant& a1, const QVariant& a2, const QVariant& a3,
                              const QVariant& a4, const TMethod& method);

    // Appends the task to the queue. A waited task is waited for and its
    // result returned; otherwise the integer 0 is returned at once. A waited
    // task posted on the main thread runs at once (waiting there would hang).
    QVariant Post(std::unique_ptr<TThreadTask> task);

    // Whether a queued task has this method (same code, same object).
    bool IsPending(const TMethod& method) const;
    // Removes the first queued task with this method that is not running;
    // a thread waiting for it is released with an empty result.
    void CancelPending(const TMethod& method);

    // One pass over the queue (main thread). A post wakes the main thread for
    // one pass; nothing runs while nothing is posted. A pass takes only the
    // tasks present at its start: what they post runs in a pass of its own,
    // after the events that were waiting.
    virtual void TimerTick();

    // Main-thread dialogs, meant to be called through CallInMainThread. Their
    // arguments are turned into text; the texts are shown as plain text.
    QVariant MessageDialog(const QVariant& text);  // integer 0
    QVariant YesNoDialog(const QVariant& text);    // true when Yes
    QVariant OkCancelDialog(const QVariant& text); // true when OK
    // The entered text; "__Cancel" when cancelled.
    QVariant InputDialog(const QVariant& caption, const QVariant& prompt, const QVariant& text);

    int QueueCount() const;

private:
    std::unique_ptr<TThreadTask> RunNow(std::unique_ptr<TThreadTask> task);
    static void Complete(TThreadTask* task, const QVariant& result);
    // Under the lock: asks the main thread for a pass unless one is asked for.
    void WakeLocked();

    std::deque<TThreadTask*> FQueue;
    QObject* FWaker = nullptr;  // lives on the main thread; receives the pass requests
    bool FWakePending = false;  // under the lock: a pass request is on its way
    bool FInPass = false;       // main thread only
    bool FBusy = false;
    bool FShutDown = false;
    std::uint64_t FNextSerial = 1;
};

// The one instance, created by the workspace; null before and after it.
extern TThreadSafe* GlobalThreadSafe;

// The busy flag taken without waiting and released on every way out, an
// exception's too. Without the instance there is no flag: it counts as taken.
class TBusyGuard {
public:
    TBusyGuard() : FThreadSafe(GlobalThreadSafe), FTaken(!FThreadSafe || FThreadSafe->BeginBusy(false)) {}
    ~TBusyGuard()
    {
        if (FTaken && FThreadSafe)
            FThreadSafe->EndBusy();
    }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
    bool Taken() const { return FTaken; }

private:
    TThreadSafe* FThreadSafe;
    bool FTaken;
};

// Whether the caller runs on the main thread (the Qt main thread once the
// application exists; before that the thread that started the program).
bool IsMainThread();
std::thread::id MainThreadId();

// A slot number per thread: slot 0 is the main thread; new threads get the
// next free slot of 96; once they are all taken, slot 0.
class TThreadListIndex {
public:
    static constexpr int kSlots = 96;

    TThreadListIndex();
    int IndexOfCurrentThread();
    int Count() const;

private:
    mutable std::mutex FLock;
    int FCount = 1;
    std::array<std::thread::id, kSlots> FIds{};
};

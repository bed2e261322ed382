/*
 * Lets other threads run methods on the main thread through a queue of TThreadTask objects guarded
 * by the program-wide recursive mutex. It also holds that mutex, the busy flag and per-thread slot
 * numbers. Post queues a task and asks for a pass through a queued Qt call on FWaker; TimerTick
 * then runs the tasks in serial order with the lock released. A waiting poster blocks on the
 * task's own mutex and condition variable until Complete marks it done, and then owns and frees
 * it. A task nobody waits for is freed by whatever removes it from the queue.
 */
#include "tree/ThreadSafe.h"

#include "tree/Dialogs.h"
#include "tree/TextCodec.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <exception>

TThreadSafe* GlobalThreadSafe = nullptr;

namespace {

// The thread that ran the static initialisers: the one that started the program.
const std::thread::id StartThreadId = std::this_thread::get_id();

const char* const kInputCancelled = "__Cancel";

// Arguments arrive as variants; byte arrays hold Windows-1252 text.
QString VariantText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        return ToQt(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    return value.toString();
}

} // namespace

// ---------------------------------------------------------------------------

std::recursive_mutex& GlobalMutex()
{
    // Built on first use, never destroyed: usable from static initialisers
    // and from threads still running while the program exits.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

void GlobalLock()
{
    GlobalMutex().lock();
}

void GlobalUnlock()
{
    GlobalMutex().unlock();
}

bool TMethod::SameAs(const TMethod& other) const
{
    // Methods on different objects never match. When either side has no identity type (a default
    // TMethod), they match only if both lack one. Otherwise the type_info and all 32 code bytes
    // must agree; this works because Make leaves the bytes past sizeof(TCode) zero.
    if (FObject != other.FObject)
        return false;
    if (!FCodeType || !other.FCodeType)
        return FCodeType == other.FCodeType;
    return *FCodeType == *other.FCodeType && FCode == other.FCode;
}

QVariant TMethod::Invoke(const QVariant* args) const
{
    // An unset method yields an empty QVariant instead of calling an empty std::function.
    if (!FInvoke)
        return QVariant();
    return FInvoke(args);
}

std::thread::id MainThreadId()
{
    return StartThreadId;
}

bool IsMainThread()
{
    // Once a QCoreApplication exists its thread decides. Before that, the thread id captured
    // during static initialisation decides.
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == StartThreadId;
}

// ---------------------------------------------------------------------------

// A 1 ms timer that runs its pass whether or not anything was posted would
// wake the main thread a thousand times a second on an idle program; instead
// each post that finds no pass requested posts one event to the main thread.
TThreadSafe::TThreadSafe() : FWaker(new QObject) {}

TThreadSafe::~TThreadSafe()
{
    // Tasks to delete are collected under the lock and freed after it is released. Waited tasks
    // are not freed here: Complete hands them to the thread blocked in Post.
    std::deque<TThreadTask*> dropped;
    {
        TGlobalLock lock;
        FShutDown = true;
        for (TThreadTask* task : FQueue) {
            if (task->Running)
                continue; // its pass completes it
            if (task->Wait)
                Complete(task, QVariant());
            else
                dropped.push_back(task);
        }
        FQueue.clear();
    }
    for (TThreadTask* task : dropped)
        delete task;
    // No post reaches the waker once FShutDown is set; deleting it drops the
    // pass requests still on their way.
    delete FWaker;
    FWaker = nullptr;
    // Clearing the global pointer makes later TBusyGuard objects see no instance.
    if (GlobalThreadSafe == this)
        GlobalThreadSafe = nullptr;
}

bool TThreadSafe::BeginBusy(bool wait)
{
    // The lock is released before sleeping, so the flag's holder can call EndBusy meanwhile. With
    // `wait`, the loop ends only once the flag is taken.
    for (;;) {
        {
            TGlobalLock lock;
            if (!FBusy) {
                FBusy = true;
                return true;
            }
        }
        if (!wait)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void TThreadSafe::EndBusy()
{
    TGlobalLock lock;
    FBusy = false;
}

bool TThreadSafe::IsBusy() const
{
    TGlobalLock lock;
    return FBusy;
}

QVariant TThreadSafe::CallInMainThread(const TMethod& method)
{
    // Wait is false here and the thread is not checked, so even on the main thread the method runs
    // later, in a pass.
    auto task = std::make_unique<TThreadTask>();
    task->Wait = false;
    task->ArgCount = 0;
    task->Method = method;
    return Post(std::move(task));
}

namespace {
// Only the first `count` arguments are copied; the remaining Args stay empty variants.
std::unique_ptr<TThreadTask> MakeTask(bool wait, int count, const QVariant* args, const TMethod& method)
{
    auto task = std::make_unique<TThreadTask>();
    task->Wait = wait;
    task->ArgCount = count;
    task->Method = method;
    for (int i = 0; i < count; ++i)
        task->Args[i] = args[i];
    return task;
}
} // namespace

QVariant TThreadSafe::CallInMainThread(bool wait, const QVariant& a1, const TMethod& method)
{
    const QVariant args[4] = {a1, QVariant(), QVariant(), QVariant()};
    // On the main thread the method runs directly. `wait` is ignored, and exceptions are not
    // caught as they are in a pass.
    if (IsMainThread())
        return method.Invoke(args);
    return Post(MakeTask(wait, 1, args, method));
}

QVariant TThreadSafe::CallInMainThread(bool wait, const QVariant& a1, const QVariant& a2, const TMethod& method)
{
    const QVariant args[4] = {a1, a2, QVariant(), QVariant()};
    if (IsMainThread())
        return method.Invoke(args);
    return Post(MakeTask(wait, 2, args, method));
}

QVariant TThreadSafe::CallInMainThread(bool wait, const QVariant& a1, const QVariant& a2, const QVariant& a3,
                                       const TMethod& method)
{
    const QVariant args[4] = {a1, a2, a3, QVariant()};
    if (IsMainThread())
        return method.Invoke(args);
    return Post(MakeTask(wait, 3, args, method));
}

QVariant TThreadSafe::CallInMainThread(bool wait, const QVariant& a1, const QVariant& a2, const QVariant& a3,
                                       const QVariant& a4, const TMethod& method)
{
    const QVariant args[4] = {a1, a2, a3, a4};
    if (IsMainThread())
        return method.Invoke(args);
    return Post(MakeTask(wait, 4, args, method));
}

std::unique_ptr<TThreadTask> TThreadSafe::RunNow(std::unique_ptr<TThreadTask> task)
{
    // The task never enters the queue, so it gets no serial and cannot be found or cancelled.
    task->Running = true;
    try {
        task->Result = task->Method.Invoke(task->Args);
    } catch (const std::exception& e) {
        qWarning("Main-thread call failed: %s", e.what());
        task->Result = QVariant();
    } catch (...) {
        qWarning("Main-thread call failed");
        task->Result = QVariant();
    }
    task->Running = false;
    task->Done = true;
    return task;
}

void TThreadSafe::Complete(TThreadTask* task, const QVariant& result)
{
    // The waiter takes over the task as soon as it sees Done: nothing may touch
    // the task after the signal's mutex is released.
    std::lock_guard<std::mutex> guard(task->FDoneMutex);
    task->Result = result;
    task->Running = false;
    task->Done = true;
    task->FDoneSignal.notify_all();
}

QVariant TThreadSafe::Post(std::unique_ptr<TThreadTask> task)
{
    // A null task returns the integer 0 without touching the queue.
    if (!task)
        return QVariant(0);
    if (task->Wait && IsMainThread())
        return RunNow(std::move(task))->Result;

    const bool wait = task->Wait;
    TThreadTask* posted = task.get();
    {
        TGlobalLock lock;
        // Returning here destroys the unique_ptr, so a post after shutdown frees its own task.
        if (FShutDown)
            return wait ? QVariant() : QVariant(0); // the queue is gone: the call is dropped
        posted->Done = false;
        posted->Running = false;
        // Serials start at 1 and only grow. So 0 can mean an empty queue in TimerTick, and a pass
        // can tell tasks queued before it from later ones.
        posted->FSerial = FNextSerial++;
        FQueue.push_back(task.release());
        WakeLocked();
    }
    if (!wait)
        return QVariant(0);

    // From here the posting thread owns the task again. After Complete the main thread no longer
    // touches it, and this unique_ptr frees it after the result is copied.
    std::unique_ptr<TThreadTask> owned(posted);
    {
        std::unique_lock<std::mutex> guard(owned->FDoneMutex);
        // Complete sets Done while holding FDoneMutex, and the predicate is checked under the same
        // mutex, so a notify that comes before the wait starts is not lost.
        owned->FDoneSignal.wait(guard, [&] { return owned->Done; });
    }
    return owned->Result;
}

bool TThreadSafe::IsPending(const TMethod& method) const
{
    TGlobalLock lock;
    // A task that is running is still queued, so it counts as pending too.
    return std::any_of(FQueue.begin(), FQueue.end(), [&](const TThreadTask* t) { return t->Method.SameAs(method); });
}

void TThreadSafe::CancelPending(const TMethod& method)
{
    TThreadTask* dropped = nullptr;
    {
        TGlobalLock lock;
        auto it = std::find_if(FQueue.begin(), FQueue.end(), [&](const TThreadTask* t) {
            // Running tasks are skipped because their pass still uses the task after the call
            // returns, then removes and completes it.
            return !t->Running && t->Method.SameAs(method);
        });
        if (it == FQueue.end())
            return;
        TThreadTask* task = *it;
        FQueue.erase(it);
        if (task->Wait)
            Complete(task, QVariant()); // released; its waiter frees it
        else
            dropped = task;
    }
    delete dropped;
}

int TThreadSafe::QueueCount() const
{
    TGlobalLock lock;
    return static_cast<int>(FQueue.size());
}

void TThreadSafe::WakeLocked()
{
    // At most one pass request is in flight at a time. None is sent after shutdown or once the
    // waker is gone.
    if (FWakePending || FShutDown || !FWaker)
        return;
    FWakePending = true;
    // The lambda runs through the event loop of FWaker's thread, so the pass starts after events
    // already waiting there.
    QMetaObject::invokeMethod(FWaker, [this] { TimerTick(); }, Qt::QueuedConnection);
}

void TThreadSafe::TimerTick()
{
    if (FInPass) {
        // A running call's nested event loop (a modal box): the task at the
        // front is the one running. The outer pass asks for the next one.
        TGlobalLock lock;
        FWakePending = false;
        return;
    }
    FInPass = true;

    // Only the tasks present now run in this pass; a post from now on asks
    // for a pass of its own.
    std::uint64_t lastSerial = 0;
    {
        // Snapshot example: with queued serials 5, 6 and 7, lastSerial is 7. A task posted during
        // the pass gets 8 and stops the loop when it reaches the front.
        TGlobalLock lock;
        FWakePending = false;
        if (!FQueue.empty())
            lastSerial = FQueue.back()->FSerial;
    }

    // A lastSerial of 0 means the queue was empty, so nothing runs.
    while (lastSerial != 0) {
        TThreadTask* task = nullptr;
        {
            TGlobalLock lock;
            if (FQueue.empty() || FQueue.front()->FSerial > lastSerial)
                break;
            task = FQueue.front();
            // The task stays queued while it runs, so IsPending still finds it, and CancelPending
            // and the destructor leave it alone.
            task->Running = true;
        }

        QVariant result;
        try {
            // No lock is held during the call, so the method may lock, post or open a modal box.
            // An exception is logged and becomes an empty result.
            result = task->Method.Invoke(task->Args);
        } catch (const std::exception& e) {
            qWarning("Main-thread call failed: %s", e.what());
            result = QVariant();
        } catch (...) {
            qWarning("Main-thread call failed");
            result = QVariant();
        }

        TThreadTask* dropped = nullptr;
        {
            TGlobalLock lock;
            // Remove the task by identity: cancels may have changed the queue.
            auto it = std::find(FQueue.begin(), FQueue.end(), task);
            if (it != FQueue.end())
                FQueue.erase(it);
            if (task->Wait)
                Complete(task, result);
            else
                dropped = task;
        }
        delete dropped;
    }

    FInPass = false;
    TGlobalLock lock;
    // FInPass is cleared first so that the pass requested here is not mistaken for a nested one.
    // This picks up tasks posted during the pass and requests swallowed by a nested loop.
    if (!FQueue.empty())
        WakeLocked();
}

// ---------------------------------------------------------------------------
// Main-thread dialogs.

QVariant TThreadSafe::MessageDialog(const QVariant& text)
{
    TMessageRequest request;
    // The result is the integer 0 whatever button closed the box.
    request.Caption = ApplicationCaption();
    request.Text = VariantText(text);
    request.Icon = QMessageBox::NoIcon;
    request.Buttons = QMessageBox::Ok;
    DialogService().Message(request);
    return QVariant(0);
}

QVariant TThreadSafe::YesNoDialog(const QVariant& text)
{
    TMessageRequest request;
    request.Caption = QString::fromLatin1(kCaptionWarning);
    request.Text = VariantText(text);
    request.Icon = QMessageBox::Warning;
    request.Buttons = QMessageBox::Yes | QMessageBox::No;
    request.DefaultButton = QMessageBox::Yes;
    // Any answer other than Yes, closing the box included, gives false.
    return QVariant(DialogService().Message(request) == QMessageBox::Yes);
}

QVariant TThreadSafe::OkCancelDialog(const QVariant& text)
{
    TMessageRequest request;
    request.Caption = QString::fromLatin1(kCaptionWarning);
    request.Text = VariantText(text);
    request.Icon = QMessageBox::Warning;
    request.Buttons = QMessageBox::Ok | QMessageBox::Cancel;
    request.DefaultButton = QMessageBox::Ok;
    return QVariant(DialogService().Message(request) == QMessageBox::Ok);
}

QVariant TThreadSafe::InputDialog(const QVariant& caption, const QVariant& prompt, const QVariant& text)
{
    TInputRequest request;
    request.Caption = VariantText(caption);
    request.Prompt = VariantText(prompt);
    request.Text = VariantText(text);
    QString value;
    // A cancelled input returns the fixed marker text instead of the entered value.
    if (!DialogService().Input(request, value))
        return QVariant(QString::fromLatin1(kInputCancelled));
    return QVariant(value);
}

// ---------------------------------------------------------------------------

TThreadListIndex::TThreadListIndex()
{
    // Slot 0 is taken by the main thread before any lookup, so the main thread always gets 0.
    FIds[0] = MainThreadId();
    FCount = 1;
}

int TThreadListIndex::IndexOfCurrentThread()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(FLock);
    for (int i = 0; i < FCount; ++i)
        if (FIds[i] == self)
            return i;
    // With all 96 slots taken, a new thread gets 0, shared with the main thread. It is not
    // recorded, so every later call searches again.
    if (FCount >= kSlots)
        return 0;
    FIds[FCount] = self;
    return FCount++;
}

int TThreadListIndex::Count() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCount;
}

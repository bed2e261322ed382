/*
 * Checks the queue that runs methods on the main thread for any thread, along with the global
 * lock, the per-thread slot index and the dialog helpers. Callers name a method with
 * MethodOf(object, member) and post it through CallInMainThread. The main thread runs the queue in
 * passes (TimerTick) from its event loop, so the tests run events with SpinUntil until what they
 * expect has happened. A call that is not waited for returns 0 at once. A waited call blocks its
 * thread until the call runs, is cancelled or the queue is destroyed. The dialog tests answer
 * boxes either through TDialogRecorder or by clicking the next modal box in an OnNextModal
 * callback.
 */
#include "tree/ThreadSafe.h"

#include "support/DialogRecorder.h"
#include "support/EventLoop.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Methods called through the queue; they log what ran, on which thread.
class TCallLog {
public:
    // Returns the length of the log after adding, so a result tells how many calls had run by
    // then; a run off the main thread sets offMain.
    QVariant Record(const QVariant& value)
    {
        if (!IsMainThread())
            offMain = true;
        log.push_back(value.toString().toStdString());
        return QVariant(static_cast<int>(log.size()));
    }
    QVariant Tick()
    {
        if (!IsMainThread())
            offMain = true;
        log.push_back("tick");
        return QVariant(0);
    }
    // Does the same as Tick but with a different member, so the two differ only in method
    // identity; it does not check the thread.
    QVariant Other()
    {
        log.push_back("other");
        return QVariant(0);
    }
    // Takes four arguments so a waited call can show that all of them arrive and that the sum
    // comes back.
    QVariant Sum(const QVariant& a, const QVariant& b, const QVariant& c, const QVariant& d)
    {
        return QVariant(a.toInt() + b.toInt() + c.toInt() + d.toInt());
    }
    // Logs before throwing, so the log shows that the call ran even though it failed.
    QVariant Throw(const QVariant&)
    {
        log.push_back("throw");
        throw std::runtime_error("queued method failed");
    }

    std::vector<std::string> log;
    // Atomic because it would be set on whatever thread runs the call, not the thread that reads
    // it.
    std::atomic<bool> offMain{false};
};

// Saves a grab of a box when KESTRUNE_SCREENSHOT_DIR names a folder.
void SaveShot(QWidget* widget, const char* name)
{
    const QString dir = qEnvironmentVariable("KESTRUNE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Offscreen windows have no frame: draw the caption above the grab.
    const QPixmap body = widget->grab();
    // The caption bar is 24 pixels high inside a 1-pixel grey border: a 300x100 grab gives a
    // 302x125 image, with the grab drawn at (1, 24).
    const int bar = 24;
    QImage shot(body.width() + 2, body.height() + bar + 1, QImage::Format_RGB32);
    shot.fill(QColor(0x50, 0x50, 0x50));
    QPainter painter(&shot);
    painter.fillRect(QRect(1, 1, body.width(), bar - 1), QColor(0x2b, 0x57, 0x9a));
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 1, body.width() - 8, bar - 1), Qt::AlignVCenter | Qt::AlignLeft, widget->windowTitle());
    painter.drawPixmap(1, bar, body);
    painter.end();
    // The name is taken as Latin-1 and put under the folder from the variable.
    shot.save(QDir(dir).filePath(QString::fromLatin1(name)));
}

// Collects the visible buttons' texts without the '&' mnemonic marks, sorted so the check does not
// depend on the order the buttons are laid out in.
QStringList ButtonTexts(QWidget* box)
{
    QStringList texts;
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
        if (b->isVisible())
            texts << b->text().remove(QLatin1Char('&'));
    texts.sort();
    return texts;
}

} // namespace

// The global pointer is saved and put back, so later tests see it as they found it.
TEST(GlobalLock, WorksWithoutTheQueueObjectAndIsRecursive)
{
    TThreadSafe* const saved = GlobalThreadSafe;
    GlobalThreadSafe = nullptr; // no workspace: the lock still works
    TGlobalLock outer;
    // The same thread locks a second time without deadlock; Unlock undoes this one and the
    // destructor of outer releases the first.
    TThreadSafe::Lock(); // the same lock, taken again by the same thread
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] {
        // A second thread must fail to take the mutex while this thread holds it even once.
        otherGotIt = GlobalMutex().try_lock();
        if (otherGotIt)
            GlobalMutex().unlock();
    });
    other.join();
    EXPECT_FALSE(otherGotIt);
    TThreadSafe::Unlock();
    GlobalThreadSafe = saved;
}

// Two methods are equal only when both the object and the member match, and a default TMethod
// equals none of them.
TEST(ThreadSafe, MethodIdentityIsObjectAndCode)
{
    TCallLog a, b;
    EXPECT_TRUE(MethodOf(&a, &TCallLog::Tick) == MethodOf(&a, &TCallLog::Tick));
    EXPECT_FALSE(MethodOf(&a, &TCallLog::Tick) == MethodOf(&b, &TCallLog::Tick));
    EXPECT_FALSE(MethodOf(&a, &TCallLog::Tick) == MethodOf(&a, &TCallLog::Other));
    EXPECT_FALSE(MethodOf(&a, &TCallLog::Tick) == TMethod());
}

// The worker is joined before the main thread runs any events, so all three posts are queued and
// none has run yet.
TEST(ThreadSafe, WorkerPostsRunInOrderOnTheMainThread)
{
    TThreadSafe queue;
    TCallLog log;
    std::vector<QVariant> results;
    std::thread worker([&] {
        for (const char* name : {"A", "B", "C"})
            results.push_back(queue.CallInMainThread(false, QString::fromLatin1(name), MethodOf(&log, &TCallLog::Record)));
    });
    worker.join();
    ASSERT_EQ(results.size(), 3u);
    for (const QVariant& r : results) {
        EXPECT_EQ(r.typeId(), QMetaType::Int);
        EXPECT_EQ(r.toInt(), 0);
    }
    EXPECT_TRUE(log.log.empty()); // nothing runs before the main thread's loop does

    ASSERT_TRUE(SpinUntil([&] { return log.log.size() == 3; }));
    EXPECT_EQ(log.log, (std::vector<std::string>{"A", "B", "C"}));
    // No call ran anywhere but on the main thread, and the pass left the queue empty.
    EXPECT_FALSE(log.offMain);
    EXPECT_EQ(queue.QueueCount(), 0);
}

// One post is queued from a worker first. A main-thread call that has an argument then runs at
// once and returns 1, since its log entry is the first. A call with only a method is queued even
// on the main thread.
TEST(ThreadSafe, OnTheMainThreadCallsWithArgumentsRunAtOnceWithoutArgumentsAreQueued)
{
    TThreadSafe queue;
    TCallLog log;
    std::thread([&] { queue.CallInMainThread(false, QStringLiteral("queued"), MethodOf(&log, &TCallLog::Record)); })
        .join();
    ASSERT_EQ(queue.QueueCount(), 1);

    const QVariant now = queue.CallInMainThread(false, QStringLiteral("now"), MethodOf(&log, &TCallLog::Record));
    EXPECT_EQ(now.toInt(), 1); // ran before the queued one, with its result returned
    EXPECT_EQ(log.log, (std::vector<std::string>{"now"}));

    // The call is queued rather than run, so only 0 comes back and the count rises to two.
    const QVariant zero = queue.CallInMainThread(MethodOf(&log, &TCallLog::Tick));
    EXPECT_EQ(zero.toInt(), 0);
    EXPECT_EQ(log.log.size(), 1u);
    EXPECT_EQ(queue.QueueCount(), 2);

    ASSERT_TRUE(SpinUntil([&] { return log.log.size() == 3; }));
    EXPECT_EQ(log.log, (std::vector<std::string>{"now", "queued", "tick"}));
}

// The worker blocks until SpinUntil lets the main thread run its events; 1 + 2 + 3 + 4 comes back
// as 10.
TEST(ThreadSafe, WaitedCallFromAWorkerReturnsTheResult)
{
    TThreadSafe queue;
    TCallLog log;
    auto result = std::async(std::launch::async, [&] {
        return queue.CallInMainThread(true, 1, 2, 3, 4, MethodOf(&log, &TCallLog::Sum));
    });
    ASSERT_TRUE(SpinUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(result.get().toInt(), 10);
}

// The task is built by hand (wait flag, argument count, arguments, method) to reach Post directly
// from the main thread.
TEST(ThreadSafe, AWaitedPostOnTheMainThreadRunsAtOnce)
{
    TThreadSafe queue;
    TCallLog log;
    auto task = std::make_unique<TThreadTask>();
    task->Wait = true;
    task->ArgCount = 1;
    task->Args[0] = QStringLiteral("here");
    task->Method = MethodOf(&log, &TCallLog::Record);
    EXPECT_EQ(queue.Post(std::move(task)).toInt(), 1); // waiting for itself would hang
    EXPECT_EQ(log.log, std::vector<std::string>{"here"});
    EXPECT_EQ(queue.QueueCount(), 0);
}

// IsPending and CancelPending compare both the object and the member, so another object's Tick or
// the same object's Other never matches.
TEST(ThreadSafe, PendingAndCancelMatchObjectAndMethod)
{
    TThreadSafe queue;
    TCallLog first, second;
    queue.CallInMainThread(MethodOf(&first, &TCallLog::Tick));

    EXPECT_TRUE(queue.IsPending(MethodOf(&first, &TCallLog::Tick)));
    EXPECT_FALSE(queue.IsPending(MethodOf(&second, &TCallLog::Tick)));
    EXPECT_FALSE(queue.IsPending(MethodOf(&first, &TCallLog::Other)));

    queue.CancelPending(MethodOf(&second, &TCallLog::Tick)); // not queued: nothing happens
    queue.CancelPending(MethodOf(&first, &TCallLog::Other));
    EXPECT_EQ(queue.QueueCount(), 1);

    queue.CallInMainThread(MethodOf(&second, &TCallLog::Tick));
    queue.CancelPending(MethodOf(&first, &TCallLog::Tick));
    EXPECT_FALSE(queue.IsPending(MethodOf(&first, &TCallLog::Tick)));
    EXPECT_TRUE(queue.IsPending(MethodOf(&second, &TCallLog::Tick)));

    // After the cancel only the second object's Tick is left, and it alone runs.
    ASSERT_TRUE(SpinUntil([&] { return queue.QueueCount() == 0; }));
    EXPECT_TRUE(first.log.empty());
    EXPECT_EQ(second.log, (std::vector<std::string>{"tick"}));
}

TEST(ThreadSafe, CancellingAWaitedCallReleasesItsWaiter)
{
    TThreadSafe queue;
    TCallLog log;
    auto result = std::async(std::launch::async, [&] {
        return queue.CallInMainThread(true, QStringLiteral("x"), MethodOf(&log, &TCallLog::Record));
    });
    // No events run here, so the call stays queued until it is cancelled.
    for (int i = 0; i < 30000 && !queue.IsPending(MethodOf(&log, &TCallLog::Record)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above stops after 30,000 sleeps of 1 ms, so a post that never arrives fails here
    // instead of hanging.
    ASSERT_TRUE(queue.IsPending(MethodOf(&log, &TCallLog::Record)));
    queue.CancelPending(MethodOf(&log, &TCallLog::Record));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A cancelled waiter gets an invalid QVariant, and the method never runs.
    EXPECT_FALSE(result.get().isValid());
    EXPECT_TRUE(log.log.empty());
}

// A task that cancels its own method while it runs (as a modal box's nested
// loop lets other code do) removes the next queued one, never itself.
class TSelfCancel {
public:
    explicit TSelfCancel(TThreadSafe& q) : queue(q) {}
    // The first run cancels the second queued Run while it is running; the call that is running is
    // left alone.
    QVariant Run()
    {
        ++runs;
        queue.CancelPending(MethodOf(this, &TSelfCancel::Run));
        return QVariant(0);
    }
    TThreadSafe& queue;
    int runs = 0;
};

// Two Run posts followed by a Tick: the first run removes the second, and the Tick still runs, so
// Run runs once.
TEST(ThreadSafe, CancelSkipsTheRunningTask)
{
    TThreadSafe queue;
    TSelfCancel self(queue);
    TCallLog log;
    queue.CallInMainThread(MethodOf(&self, &TSelfCancel::Run));
    queue.CallInMainThread(MethodOf(&self, &TSelfCancel::Run));
    queue.CallInMainThread(MethodOf(&log, &TCallLog::Tick));
    ASSERT_TRUE(SpinUntil([&] { return queue.QueueCount() == 0 && !log.log.empty(); }));
    EXPECT_EQ(self.runs, 1);
    EXPECT_EQ(log.log, (std::vector<std::string>{"tick"}));
}

TEST(ThreadSafe, AThrowingMethodReleasesItsWaiterAndTheQueueGoesOn)
{
    TThreadSafe queue;
    TCallLog log;
    auto failed = std::async(std::launch::async, [&] {
        return queue.CallInMainThread(true, QStringLiteral("boom"), MethodOf(&log, &TCallLog::Throw));
    });
    // Waits until the worker's call is queued, so that the Tick lands after it and the log order
    // is fixed.
    for (int i = 0; i < 30000 && queue.QueueCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue.CallInMainThread(MethodOf(&log, &TCallLog::Tick));

    ASSERT_TRUE(SpinUntil([&] { return failed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const QVariant r = failed.get();
    // Either an invalid value or 0 is accepted as the failed call's result; what matters is that
    // the waiter is released.
    EXPECT_TRUE(!r.isValid() || r.toInt() == 0);
    ASSERT_TRUE(SpinUntil([&] { return log.log.size() == 2; }));
    EXPECT_EQ(log.log, (std::vector<std::string>{"throw", "tick"}));

    // The timer runs again after the failed pass.
    queue.CallInMainThread(MethodOf(&log, &TCallLog::Other));
    ASSERT_TRUE(SpinUntil([&] { return log.log.size() == 3; }));
}

// No events run inside the block, so both calls are still queued when the queue is destroyed.
TEST(ThreadSafe, ShutdownReleasesWaitersAndDropsTheRest)
{
    TCallLog log;
    std::future<QVariant> waited;
    {
        TThreadSafe queue;
        queue.CallInMainThread(MethodOf(&log, &TCallLog::Tick)); // not waited: dropped
        waited = std::async(std::launch::async, [&] {
            return queue.CallInMainThread(true, QStringLiteral("late"), MethodOf(&log, &TCallLog::Record));
        });
        for (int i = 0; i < 30000 && queue.QueueCount() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(queue.QueueCount(), 2);
    }
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(waited.get().isValid());
    EXPECT_TRUE(log.log.empty());
}

// Counts the passes the queue makes.
class TCountingQueue : public TThreadSafe {
public:
    // Counts each pass and then runs the normal one.
    void TimerTick() override
    {
        ++passes;
        TThreadSafe::TimerTick();
    }
    int passes = 0;
};

// Runs the main thread's events for a while without waiting on anything.
void RunEventsFor(int ms)
{
    // Handles events in slices of up to 10 ms with a 1 ms sleep between them until ms milliseconds
    // have passed.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Running events for 100 ms with nothing posted makes no pass at all.
TEST(ThreadSafe, TheMainThreadMakesAPassOnlyWhenSomethingWasPosted)
{
    TCountingQueue queue;
    TCallLog log;
    RunEventsFor(100);
    EXPECT_EQ(queue.passes, 0);

    std::thread([&] {
        for (const char* name : {"A", "B"})
            queue.CallInMainThread(false, QString::fromLatin1(name), MethodOf(&log, &TCallLog::Record));
    }).join();
    ASSERT_TRUE(SpinUntil([&] { return log.log.size() == 2; }));
    RunEventsFor(100);
    EXPECT_EQ(queue.passes, 1); // both posts before the pass: one pass for both
    EXPECT_EQ(log.log, (std::vector<std::string>{"A", "B"}));
}

// A queued method that queues itself again up to `limit` times, and on its
// first run another method and an event that is not a queued call.
class TRequeue {
public:
    TRequeue(TThreadSafe& q, int limit) : queue(q), limit(limit) {}
    // The first run also queues other.Other and, if postEvent is set, a plain queued Qt event that
    // records how many runs had happened when it ran. Each run below limit queues Run again; with
    // a limit of 5 there are five runs.
    QVariant Run()
    {
        ++runs;
        if (runs == 1) {
            queue.CallInMainThread(MethodOf(&other, &TCallLog::Other));
            if (postEvent)
                QMetaObject::invokeMethod(&receiver, [this] { runsWhenEventRan = runs; }, Qt::QueuedConnection);
        }
        if (runs < limit)
            queue.CallInMainThread(MethodOf(this, &TRequeue::Run));
        return QVariant(0);
    }
    TThreadSafe& queue;
    const int limit;
    bool postEvent = false;
    int runs = 0;
    int runsWhenEventRan = 0;
    TCallLog other;
    QObject receiver;
};

// Passes are driven by hand here. The first pass runs Run once, and the Other and Run that it
// queues wait, leaving two entries.
TEST(ThreadSafe, CallsQueuedDuringAPassWaitForTheNextPass)
{
    TThreadSafe queue;
    TRequeue self(queue, 5);
    queue.CallInMainThread(MethodOf(&self, &TRequeue::Run));

    queue.TimerTick();
    EXPECT_EQ(self.runs, 1);
    EXPECT_TRUE(self.other.log.empty());
    EXPECT_EQ(queue.QueueCount(), 2);

    // The next pass takes both, in the order they were queued, and not the
    // call the second run queues.
    queue.TimerTick();
    EXPECT_EQ(self.runs, 2);
    EXPECT_EQ(self.other.log, std::vector<std::string>{"other"});
    // The second run queued one more Run, since 2 is below the limit of 5.
    EXPECT_EQ(queue.QueueCount(), 1);

    ASSERT_TRUE(SpinUntil([&] { return self.runs == 5 && queue.QueueCount() == 0; }));
}

// With 20,000 self-requeueing runs, the plain event must run before the last one, which shows that
// the event loop gets control between passes.
TEST(ThreadSafe, ACallThatKeepsQueueingItselfDoesNotStarveOtherEvents)
{
    constexpr int kLimit = 20000;
    TThreadSafe queue;
    TRequeue self(queue, kLimit);
    self.postEvent = true;
    queue.CallInMainThread(MethodOf(&self, &TRequeue::Run));

    ASSERT_TRUE(SpinUntil([&] { return self.runsWhenEventRan > 0; }));
    EXPECT_LT(self.runsWhenEventRan, kLimit); // the event ran between the passes, not after the last
    ASSERT_TRUE(SpinUntil([&] { return self.runs == kLimit; }));
    // Only the first run queues Other, so it ran exactly once.
    EXPECT_EQ(self.other.log, std::vector<std::string>{"other"});
}

// A call that runs a nested event loop (as a modal box does) while another
// thread posts: the running call is not run again from inside, and the new
// post runs once the call has returned.
class TNestedLoop {
public:
    explicit TNestedLoop(TThreadSafe& q) : queue(q) {}
    // The joined thread makes sure the Tick is queued before the nested loop starts; the log still
    // being empty on return shows that the nested loop did not run the queue.
    QVariant Run()
    {
        ++runs;
        std::thread([this] { queue.CallInMainThread(MethodOf(&log, &TCallLog::Tick)); }).join();
        RunEventsFor(50);
        logEmptyOnReturn = log.log.empty();
        return QVariant(0);
    }
    TThreadSafe& queue;
    TCallLog log;
    int runs = 0;
    bool logEmptyOnReturn = false;
};

TEST(ThreadSafe, APostDuringACallsNestedEventLoopRunsAfterTheCall)
{
    TThreadSafe queue;
    TNestedLoop nested(queue);
    std::thread([&] { queue.CallInMainThread(MethodOf(&nested, &TNestedLoop::Run)); }).join();
    ASSERT_TRUE(SpinUntil([&] { return !nested.log.log.empty(); }));
    EXPECT_EQ(nested.runs, 1);
    EXPECT_TRUE(nested.logEmptyOnReturn);
    EXPECT_EQ(queue.QueueCount(), 0);
}

// BeginBusy(false) only tries: the first call gets the flag and the second is refused.
TEST(ThreadSafe, BusyFlag)
{
    TThreadSafe queue;
    ASSERT_TRUE(queue.BeginBusy(false));
    EXPECT_FALSE(queue.BeginBusy(false));

    std::atomic<bool> returned{false};
    std::thread worker([&] {
        // BeginBusy(true) blocks until the flag is free; the 120 ms sleep below checks that it is
        // still blocked.
        const bool got = queue.BeginBusy(true);
        returned = true;
        EXPECT_TRUE(got);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_FALSE(returned); // still waiting: nobody ended the busy state
    queue.EndBusy();
    worker.join();
    EXPECT_TRUE(returned);
    // EndBusy handed the flag to the waiting worker, so one more EndBusy is needed to clear it.
    EXPECT_TRUE(queue.IsBusy()); // now the worker's
    queue.EndBusy();
    EXPECT_FALSE(queue.IsBusy());
}

// The main thread has slot 0. New threads get slots 1 to 95 in the order they first ask, and the
// 96th new thread (the 97th thread in all) gets slot 0 again.
TEST(ThreadListIndex, MainThreadIsSlotZeroAndThe97thThreadSharesIt)
{
    TThreadListIndex index;
    EXPECT_EQ(index.IndexOfCurrentThread(), 0);

    // The threads stay alive until the end, so that no thread id is reused.
    std::latch release(1);
    std::vector<std::thread> threads;
    std::vector<int> slotOf;
    for (int i = 0; i < 96; ++i) {
        std::promise<int> slot;
        auto got = slot.get_future();
        threads.emplace_back([&index, &release, p = std::move(slot)]() mutable {
            p.set_value(index.IndexOfCurrentThread());
            release.wait();
        });
        // Each thread's slot is awaited before the next thread starts, so slots are handed out in
        // creation order.
        slotOf.push_back(got.get());
    }
    release.count_down();
    for (auto& t : threads)
        t.join();

    for (int i = 0; i < 95; ++i)
        EXPECT_EQ(slotOf[i], i + 1);
    EXPECT_EQ(slotOf[95], 0);
    EXPECT_EQ(index.IndexOfCurrentThread(), 0);
    // Count is 96: slot 0 and the 95 slots that follow it.
    EXPECT_EQ(index.Count(), 96);
}

TEST(ThreadSafe, IsMainThread)
{
    EXPECT_TRUE(IsMainThread());
    bool onWorker = true;
    std::thread([&] { onWorker = IsMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

// ---------------------------------------------------------------------------
// Main-thread dialogs through the recorder.

TEST(ThreadSafeDialogs, BoxesGoThroughTheDialogService)
{
    // Answers are used in order, one per box: No for the yes/no box, Ok for the ok/cancel box,
    // cancel for the first input and "typed" for the second.
    TThreadSafe queue;
    TDialogRecorder recorder;
    recorder.Press(QMessageBox::No);
    recorder.Press(QMessageBox::Ok);
    recorder.Cancel();
    recorder.Enter(QStringLiteral("typed"));

    std::vector<QVariant> results(5);
    std::thread worker([&] {
        results[0] = queue.CallInMainThread(true, QStringLiteral("Proceed?"), MethodOf(&queue, &TThreadSafe::YesNoDialog));
        results[1] = queue.CallInMainThread(true, QStringLiteral("Sure?"), MethodOf(&queue, &TThreadSafe::OkCancelDialog));
        results[2] = queue.CallInMainThread(true, QStringLiteral("Cap"), QStringLiteral("Prompt"), QStringLiteral("def"),
                                            MethodOf(&queue, &TThreadSafe::InputDialog));
        results[3] = queue.CallInMainThread(true, QStringLiteral("Cap"), QStringLiteral("Prompt"), QStringLiteral("def"),
                                            MethodOf(&queue, &TThreadSafe::InputDialog));
        results[4] = queue.CallInMainThread(false, QStringLiteral("Done."), MethodOf(&queue, &TThreadSafe::MessageDialog));
    });
    // The worker blocks on the waited boxes, so the main thread runs events until all five are
    // recorded before the join.
    ASSERT_TRUE(SpinUntil([&] { return recorder.Count() == 5; }));
    worker.join();

    EXPECT_EQ(results[0], QVariant(false));
    EXPECT_EQ(results[1], QVariant(true));
    EXPECT_EQ(results[2].toString(), QStringLiteral("__Cancel"));
    EXPECT_EQ(results[3].toString(), QStringLiteral("typed"));
    EXPECT_EQ(results[4].toInt(), 0);

    // The yes/no and ok/cancel boxes use the caption "Warning" and a warning icon. The input box
    // takes its caption, prompt and default from the arguments. The message box uses the
    // application caption, no icon and only Ok.
    const auto e = recorder.Entries();
    EXPECT_EQ(e[0].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(e[0].Text, QStringLiteral("Proceed?"));
    EXPECT_EQ(e[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(e[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(e[1].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(e[1].Icon, QMessageBox::Warning);
    EXPECT_EQ(e[1].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(e[2].IsInput);
    EXPECT_EQ(e[2].Caption, QStringLiteral("Cap"));
    EXPECT_EQ(e[2].Prompt, QStringLiteral("Prompt"));
    EXPECT_EQ(e[2].Text, QStringLiteral("def"));
    EXPECT_FALSE(e[4].IsInput);
    EXPECT_EQ(e[4].Caption, ApplicationCaption());
    EXPECT_EQ(e[4].Text, QStringLiteral("Done."));
    EXPECT_EQ(e[4].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(e[4].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// ---------------------------------------------------------------------------
// The real boxes, answered by a click (and grabbed for a look when asked).

TEST(ThreadSafeDialogs, RealYesNoBoxFromAWorker)
{
    TThreadSafe queue;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The callback gets the next modal widget, notes its properties and clicks Yes, which the
    // worker's waited call returns as true.
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        SaveShot(box, "dialog-yesno.png");
        box->button(QMessageBox::Yes)->click();
    });
    auto answer = std::async(std::launch::async, [&] {
        return queue.CallInMainThread(true, QStringLiteral("Proceed?"), MethodOf(&queue, &TThreadSafe::YesNoDialog));
    });
    ASSERT_TRUE(SpinUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), QVariant(true));
    EXPECT_EQ(title, QStringLiteral("Warning"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST(ThreadSafeDialogs, RealOkCancelBoxShowsMarkupAsPlainText)
{
    TThreadSafe queue;
    const QString text = QStringLiteral("<b>Write</b> the <i>calibration</i>?");
    bool plain = false;
    QMessageBox::StandardButtons buttons;
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        buttons = box->standardButtons();
        // The markup must reach the label unchanged and shown as plain text.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text() == text)
                plain = label->textFormat() == Qt::PlainText;
        SaveShot(box, "dialog-okcancel.png");
        box->button(QMessageBox::Cancel)->click();
    });
    auto answer = std::async(std::launch::async, [&] {
        return queue.CallInMainThread(true, text, MethodOf(&queue, &TThreadSafe::OkCancelDialog));
    });
    ASSERT_TRUE(SpinUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), QVariant(false));
    EXPECT_TRUE(plain);
    EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
}

TEST(ThreadSafeDialogs, RealMessageBox)
{
    TThreadSafe queue;
    QString title;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QStringList buttons;
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        icon = box->icon();
        buttons = ButtonTexts(box);
        SaveShot(box, "dialog-message.png");
        box->button(QMessageBox::Ok)->click();
    });
    // The message call is not waited for, so the worker returns at once and the box runs from a
    // later pass.
    std::thread([&] {
        queue.CallInMainThread(false, QStringLiteral("The module was written."),
                               MethodOf(&queue, &TThreadSafe::MessageDialog));
    }).join();
    // Waits until the callback has read the buttons and the pass has finished; "OK" is the text
    // after the '&' is removed.
    ASSERT_TRUE(SpinUntil([&] { return !buttons.isEmpty() && queue.QueueCount() == 0; }));
    EXPECT_EQ(title, ApplicationCaption());
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

TEST(ThreadSafeDialogs, RealInputBoxCancelledGivesCancelText)
{
    TThreadSafe queue;
    QString title, prompt, prefilled;
    bool plainPrompt = false;
    OnNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        prompt = dialog->labelText();
        prefilled = dialog->textValue();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text() == prompt)
                plainPrompt = label->textFormat() == Qt::PlainText;
        SaveShot(dialog, "dialog-input.png");
        // Rejecting the input box gives "__Cancel" instead of the prefilled "12".
        dialog->reject();
    });
    auto answer = std::async(std::launch::async, [&] {
        return queue.CallInMainThread(true, QStringLiteral("Force Value"), QStringLiteral("Enter force value"),
                                      QStringLiteral("12"), MethodOf(&queue, &TThreadSafe::InputDialog));
    });
    ASSERT_TRUE(SpinUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get().toString(), QStringLiteral("__Cancel"));
    EXPECT_EQ(title, QStringLiteral("Force Value"));
    EXPECT_EQ(prompt, QStringLiteral("Enter force value"));
    EXPECT_EQ(prefilled, QStringLiteral("12"));
    EXPECT_TRUE(plainPrompt);
}

TEST(ThreadSafeDialogs, RealInputBoxAccepted)
{
    TThreadSafe queue;
    OnNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // Accepting after setting the text returns that text, not the default.
        dialog->setTextValue(QStringLiteral("42"));
        dialog->accept();
    });
    auto answer = std::async(std::launch::async, [&] {
        return queue.CallInMainThread(true, QStringLiteral("Force Value"), QStringLiteral("Enter force value"),
                                      QStringLiteral("12"), MethodOf(&queue, &TThreadSafe::InputDialog));
    });
    ASSERT_TRUE(SpinUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get().toString(), QStringLiteral("42"));
}

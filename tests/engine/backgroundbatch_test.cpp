/*
 * Runs a batch of three renames on its own thread and checks what its owner sees: the order and
 * thread of the callbacks, a stop in the middle, and deletion while it runs. A hook in the file
 * operations can hold the first rename; the test waits on inHand until the batch is there, acts,
 * and has letGo set to let it go on. The batch's end arrives through the event loop, so a test
 * that wants it must run one.
 */
#include "backgroundbatch.h"
#include "folderfixture.h"
#include "hookedoperations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Three files to rename, the first rename held until the test lets it go:
// "the file in hand".
class BackgroundBatchTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
        // static.
        static int argc = 1;
        static char name[] = "engine_tests";
        static char *argv[] = { name, nullptr };
        // The batch reports its end through the event loop of its owner's thread.
        if (!QCoreApplication::instance())
            application = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        // Null when the application was already there, and then nothing is deleted.
        delete application;
        application = nullptr;
    }

    void SetUp() override
    {
        for (const char *name : { "1.txt", "2.txt", "3.txt" })
            folder.write(name, name);
        operations->hook
                = [this](HookedOperations::Call, const QByteArray &from, const QByteArray &) {
                      // Blocks once: a later call for 1.txt finds held set and passes. Setting
                      // inHand a second time would throw.
                      if (from == "1.txt" && holdFirst && !std::exchange(held, true)) {
                          inHand.set_value();
                          letGo.get_future().wait();
                      }
                      return 0;
                  };
    }

    BatchRequest request() const
    {
        return { QFile::decodeName(folder.path()),
                 { "1.txt", "2.txt", "3.txt" },
                 u".txt"_s,
                 u".md"_s,
                 BatchAction::Rename };
    }

    // Runs the event loop until the batch says it is over.
    static bool waitForFinished(BackgroundBatch &batch)
    {
        QEventLoop loop;
        QObject::connect(&batch, &BackgroundBatch::finished, &loop, &QEventLoop::quit);
        // Ends a wait that would otherwise hang: after 30 seconds the loop exits with 1 and the
        // caller gets false, while quit() gives 0.
        QTimer::singleShot(30000, &loop, [&loop] { loop.exit(1); });
        return loop.exec() == 0;
    }

    static inline QCoreApplication *application = nullptr;
    FolderFixture folder;
    const std::shared_ptr<HookedOperations> operations = std::make_shared<HookedOperations>();
    bool holdFirst = false;
    bool held = false; // on the batch's thread
    std::promise<void> inHand;
    std::promise<void> letGo;
};

TEST_F(BackgroundBatchTest, RunsOnAThreadAndEndsOnItsOwnersAfterWhatFollows)
{
    BackgroundBatch batch(request(), operations);
    QList<QString> order;
    QThread *thenThread = nullptr;
    std::promise<QThread *> afterwardsThread;
    QObject::connect(&batch, &BackgroundBatch::finished, [&] { order.append(u"finished"_s); });
    batch.start(
            [&] {
                order.append(u"then"_s);
                thenThread = QThread::currentThread();
            },
            [&] { afterwardsThread.set_value(QThread::currentThread()); });
    EXPECT_EQ(batch.request().names.size(), 3);
    ASSERT_TRUE(waitForFinished(batch));

    EXPECT_EQ(order, (QList<QString> { u"then"_s, u"finished"_s }));
    EXPECT_EQ(thenThread, QThread::currentThread());
    // get() waits until the second callback has run, which need not have happened when finished
    // arrived.
    EXPECT_NE(afterwardsThread.get_future().get(), QThread::currentThread());
    EXPECT_FALSE(batch.isRunning());
    EXPECT_FALSE(batch.result().stopped);
    ASSERT_EQ(batch.result().files.size(), 3);
    for (const FileResult &file : batch.result().files)
        EXPECT_EQ(file.fate, FileFate::Done);
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "1.md", "2.md", "3.md" }));
}

TEST_F(BackgroundBatchTest, StopsAfterTheFileInHand)
{
    holdFirst = true;
    BackgroundBatch batch(request(), operations);
    batch.start();
    // From here the batch stands inside the first rename, so the stop below is asked for before
    // that file is done.
    inHand.get_future().wait();
    EXPECT_TRUE(batch.isRunning());
    EXPECT_EQ(batch.progress().filesDone, 0);
    batch.requestStop();
    EXPECT_TRUE(batch.stopRequested());
    letGo.set_value();
    ASSERT_TRUE(waitForFinished(batch));

    const BatchResult &result = batch.result();
    EXPECT_TRUE(result.stopped);
    ASSERT_EQ(result.files.size(), 3);
    EXPECT_EQ(result.files[0].fate, FileFate::Done);
    EXPECT_EQ(result.files[1].fate, FileFate::NotReached);
    EXPECT_EQ(result.files[2].fate, FileFate::NotReached);
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "1.md", "2.txt", "3.txt" }));
}

// Its owner going (the window closed) stops it; what was to follow its end
// does not run, since there is nobody left to take it.
TEST_F(BackgroundBatchTest, DeletedWhileRunningItFinishesTheFileInHandAndStops)
{
    holdFirst = true;
    bool followed = false;
    auto batch = std::make_unique<BackgroundBatch>(request(), operations);
    batch->start([&] { followed = true; }, [&] { followed = true; });
    inHand.get_future().wait();
    // The medium answers a moment after the owner went.
    std::thread medium([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        letGo.set_value();
    });
    // Deletion has to wait for the file in hand, so letGo is set from another thread; set here
    // beforehand, it could let further files be renamed.
    batch.reset();
    medium.join();
    // Delivers whatever is still queued for this thread, so that a callback that came late would
    // show in followed.
    QCoreApplication::processEvents();

    EXPECT_FALSE(followed);
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "1.md", "2.txt", "3.txt" }));
}

} // namespace

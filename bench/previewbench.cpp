#include "rows.h"

#include "posixfileoperations.h"
#include "previewmodel.h"
#include "previewwindow.h"
#include "replacestring.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int files = 100000;

// The longest time the event loop goes without a turn while it runs,
// measured by a timer that asks for a turn every millisecond.
class EventLoopWatch
{
public:
    EventLoopWatch()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
            m_longest = std::max(m_longest, m_sinceTurn.nsecsElapsed());
            m_sinceTurn.start();
        });
    }

    void start()
    {
        m_longest = 0;
        m_sinceTurn.start();
        m_ticker.start();
    }
    // Seconds.
    double stop()
    {
        m_ticker.stop();
        return double(std::max(m_longest, m_sinceTurn.nsecsElapsed())) / 1e9;
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTurn;
    qint64 m_longest = 0;
};

// Follows the request and returns once the preview shows its plan.
void showPlanOf(PreviewWindow &preview, BatchRequest request, const void *listingRead)
{
    QEventLoop loop;
    QObject::connect(preview.model(), &QAbstractItemModel::modelReset, &loop, [&] {
        if (!preview.isPlanning())
            loop.quit();
    });
    preview.follow(std::move(request), listingRead);
    if (preview.isPlanning())
        loop.exec();
}

// Turns the event loop for a while: the table lays out and paints the plan
// it was given.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

QList<Row> previewRows(const QByteArray &root, const QString &where)
{
    const BenchFolder folder(root, files);
    QList<QByteArray> read = folder.names();
    std::sort(read.begin(), read.end());
    // Made one after another from the listing, as the window makes them.
    QList<QByteArray> names;
    names.reserve(read.size());
    for (const QByteArray &name : std::as_const(read))
        names.append(QByteArray(name.constData(), name.size()));
    read.clear();
    QStringList decoded;
    decoded.reserve(names.size());
    for (const QByteArray &name : std::as_const(names))
        decoded.append(QString::fromUtf8(name));

    // "f" to "g" as the preview first shows the folder; the keystroke makes
    // the replacement "gh".
    const QString search = u"f"_s;
    const QString typed = u"gh"_s;
    BatchRequest before;
    before.folder = folder.qpath();
    before.names = names;
    before.searchText = search;
    before.replacementText = u"g"_s;
    BatchRequest after = before;
    after.replacementText = typed;

    PreviewWindow preview(std::make_shared<PosixFileOperations>());
    preview.show();
    if (!QTest::qWaitForWindowExposed(&preview))
        qFatal("the preview was never shown");
    // One read of the listing throughout: the folder is read for the first
    // plan only.
    const int listingRead = 0;
    showPlanOf(preview, before, &listingRead);
    settle();
    if (preview.model()->changing() != files)
        qFatal("the preview renames %lld files", qlonglong(preview.model()->changing()));

    // The wait of each keystroke counts the turns that lay out and paint
    // its plan as well: they run in the next keystroke's setting up, or
    // after the last.
    EventLoopWatch watch;
    std::vector<double> waits;
    const auto settleKeystroke = [&] {
        if (waits.empty())
            return;
        watch.start();
        settle();
        waits.back() = std::max(waits.back(), watch.stop());
    };
    const auto keystroke = [&] {
        watch.start();
        showPlanOf(preview, after, &listingRead);
        waits.push_back(watch.stop());
    };
    const auto typedBack = [&] {
        settleKeystroke();
        showPlanOf(preview, before, &listingRead);
        settle();
    };
    const auto replaceAll = [&] {
        qsizetype total = 0;
        for (const QString &name : std::as_const(decoded))
            total += ReplaceString(name, search, typed).size();
        if (total == 0)
            std::abort();
    };

    const std::vector<double> medians
            = interleavedMedians(9, { { replaceAll, settle }, { keystroke, typedBack } });
    settleKeystroke();
    const double replaced = medians[0], shown = medians[1];
    if (preview.model()->changing() != files)
        qFatal("the preview renames %lld files", qlonglong(preview.model()->changing()));
    std::sort(waits.begin(), waits.end());
    const double wait = waits[waits.size() / 2], worstWait = waits.back();

    return {
        { u"27"_s,
          u"one keystroke in the replacement box, preview of 100,000 files, %1: until the plan "
          u"is shown"_s.arg(where),
          formatSeconds(shown), u"ReplaceString pass %1"_s.arg(formatSeconds(replaced)),
          formatRatio(shown / replaced), u"≤ 2×"_s, shown <= 2 * replaced ? u"yes"_s : u"no"_s },
        { u"27"_s, u"  same, longest wait for the event loop (median, worst)"_s,
          u"%1, %2"_s.arg(formatSeconds(wait), formatSeconds(worstWait)), u"–"_s, u"–"_s,
          u"≤ 50 ms"_s, worstWait <= 0.050 ? u"yes"_s : u"no"_s },
    };
}

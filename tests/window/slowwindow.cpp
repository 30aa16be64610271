// The program's window in a process of its own, over the working folder on
// a slow medium, for tests that end the process from outside:
//   slowwindow rename|copy SEARCH REPLACEMENT DELAY_MS|frozen
// As a user does, it types the texts and presses the button; it prints
// "started" once the batch is in the middle of its first file.
//
// The medium behaves as exFAT through FUSE does: no renames that refuse to
// replace, no hard links, no unnamed files. So every file takes two steps,
// claim then rename, or write then move, and the steps that finish a file
// wait DELAY_MS first, or for ever on a frozen medium: a process ended in
// between leaves a file half done.

#include "filelistbox.h"
#include "folderlistbox.h"
#include "folderlisting.h"
#include "form1.h"
#include "hookedoperations.h"
#include "programend.h"
#include "terminationsignalnotifier.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<HookedOperations> slowMedium(int delayMs)
{
    auto medium = std::make_shared<HookedOperations>();
    medium->hook = [delayMs, started = false](HookedOperations::Call call, const QByteArray &,
                                              const QByteArray &) mutable {
        switch (call) {
        case HookedOperations::RenameNoReplace:
            return EINVAL;
        case HookedOperations::Link:
            return EPERM;
        case HookedOperations::CreateUnnamed:
            return EOPNOTSUPP;
        case HookedOperations::RenameReplacing:
        case HookedOperations::CopyTimes:
            if (!started) {
                started = true;
                std::printf("started\n");
                std::fflush(stdout);
            }
            if (delayMs < 0) {
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            return 0;
        default:
            return 0;
        }
    };
    return medium;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: slowwindow rename|copy SEARCH REPLACEMENT DELAY_MS|frozen\n");
        return 2;
    }
    const int button = arguments[1] == u"copy"_s ? 1 : 0;
    const int delayMs = arguments[4] == u"frozen"_s ? -1 : arguments[4].toInt();

    // As the program's main does.
    int status = 0;
    {
        const TerminationSignalNotifier termination;
        Form1 form(slowMedium(delayMs));
        QObject::connect(&termination, &TerminationSignalNotifier::received, &form,
                         &QWidget::close);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            std::fprintf(stderr, "slowwindow: the window did not show\n");
            return 2;
        }
        const FolderListing *listing = form.findChild<FileListBox *>(u"File1"_s)->listing();
        const auto *tree = form.findChild<FolderListBox *>(u"Dir1"_s);
        if (!QTest::qWaitFor([&] { return !tree->isOpening() && !listing->isReading(); })) {
            std::fprintf(stderr, "slowwindow: the folder was not read\n");
            return 2;
        }
        for (int box : { 0, 1 }) {
            auto *text = form.findChild<QLineEdit *>(u"Text1(%1)"_s.arg(box));
            QTest::keyClicks(text, arguments[2 + box]);
        }
        QTest::mouseClick(form.findChild<QPushButton *>(u"Command1(%1)"_s.arg(button)),
                          Qt::LeftButton);
        status = app.exec();
    }
    return endOfProgram(status);
}

#include "displayname.h"
#include "form1.h"
#include "instanceslot.h"
#include "japanesefont.h"
#include "pathtext.h"
#include "posixfileoperations.h"
#include "programend.h"
#include "terminationsignalnotifier.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QToolTip>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The arguments as text that keeps their bytes: a folder whose name is not
// UTF-8 is still the same folder when it comes back out.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(pathText(argv[i]));
    return arguments;
}

void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
            u"Renames or copies many files at once by replacing text in their names."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(u"folder"_s,
                                 u"The folder to open; a file opens the folder that holds it."_s,
                                 u"[FOLDER]"_s);
}

// Also on the standard error, for whoever started the program from a
// terminal; the window says it too.
void tellNotOpened(const QByteArray &path, int error)
{
    std::fprintf(stderr, "velnix: cannot open %s: %s\n", displayName(path).toUtf8().constData(),
                 error != 0 ? std::strerror(error) : "not a folder that can be opened");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(u"velnix"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(VELNIX_VERSION));

    QCommandLineParser parser;
    describeCommandLine(parser);
    // --help and --version answer without a display. Qt's own options
    // (-style, -platform) are not known yet, so errors wait for the second
    // reading below.
    parser.parse(argumentsOf(argc, argv));
    if (parser.isSet(u"help"_s) || parser.isSet(u"help-all"_s) || parser.isSet(u"version"_s)) {
        const QCoreApplication withoutDisplay(argc, argv);
        parser.process(argumentsOf(argc, argv)); // prints and ends the program
    }

    QApplication app(argc, argv);
    // Lets a Wayland compositor match the window to its desktop entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(VELNIX_APP_ID));
    // The buttons' tips tell the open folder and a count in a sentence.
    QToolTip::setFont(japaneseTextFont(QToolTip::font()));
    // QApplication took its own options out of argv; anything left that is
    // unknown ends the program with Qt's usual message.
    parser.process(argumentsOf(argc, argv));
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        std::fprintf(stderr, "velnix: only one folder can be given\n");
        return 1;
    }

    int status = 0;
    {
        // Ended from outside, the program closes its window as the close
        // button does: a batch stops after the file in hand first. Made
        // before the window, so that it still answers while the window goes.
        const TerminationSignalNotifier termination;
        const InstanceSlot slot;
        Form1 form(std::make_shared<PosixFileOperations>());
        form.stepAside(slot.number());
        QObject::connect(&termination, &TerminationSignalNotifier::received, &form,
                         &QWidget::close);
        QObject::connect(&form, &Form1::givenPathNotOpened, &tellNotOpened);
        if (!folders.isEmpty())
            form.openGivenPath(pathBytes(folders.first()));
        form.show();
        status = app.exec();
    } // the window, and a batch it ran, end here
    return endOfProgram(status);
}

#include "form1.h"
#include "terminationsignalnotifier.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velnix"));
    QApplication::setApplicationVersion(QStringLiteral(VELNIX_VERSION));
    // Lets a Wayland compositor match the window to its desktop entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(VELNIX_APP_ID));
    // Ended from outside, the program closes its window as the close button
    // does: a batch stops after the file in hand first. Made before the
    // window, so that it still answers while the window goes.
    const TerminationSignalNotifier termination;
    Form1 form;
    QObject::connect(&termination, &TerminationSignalNotifier::received, &form, &QWidget::close);
    form.show();
    return app.exec();
}

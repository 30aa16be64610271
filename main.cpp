#include "form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velnix"));
    QApplication::setApplicationVersion(QStringLiteral(VELNIX_VERSION));
    // Lets a Wayland compositor match the window to its desktop entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(VELNIX_APP_ID));
    Form1 form;
    form.show();
    return app.exec();
}

// levelmap: the window.
#include <QApplication>

#include "app/LevelmapApp.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("levelmap"));
    QApplication::setApplicationVersion(QStringLiteral("2.12"));
    QApplication::setDesktopFileName(QStringLiteral("levelmap"));
    CLevelmapApp app;
    app.InitInstance();
    return 0;
}

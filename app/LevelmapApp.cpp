#include "app/LevelmapApp.h"

#include <QFileInfo>
#include <QTimer>
#include <memory>

#include "app/LevelmapDlg.h"

CLevelmapApp::CLevelmapApp() = default;
CLevelmapApp::~CLevelmapApp() = default;

bool CLevelmapApp::InitInstance() {
    auto dlg = std::make_unique<CLevelmapDlg>(nullptr, m_strSettingsPath);
    if (!m_strOpenFile.isEmpty()) {
        // Once the window shows, as if the file had been chosen with Browse
        // (which gives a full path).
        const QString path = QFileInfo(m_strOpenFile).absoluteFilePath();
        CLevelmapDlg* window = dlg.get();
        QTimer::singleShot(0, window, [window, path] { window->OpenInputFile(path); });
    }
    // Exit, Escape and the close box all end it the same way.
    dlg->exec();
    dlg.reset();
    return false;
}

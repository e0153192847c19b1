#include "app/LevelmapApp.h"

#include <memory>

#include "app/LevelmapDlg.h"

CLevelmapApp::CLevelmapApp() = default;
CLevelmapApp::~CLevelmapApp() = default;

bool CLevelmapApp::InitInstance() {
    auto dlg = std::make_unique<CLevelmapDlg>();
    // Exit, Escape and the close box all end it the same way.
    dlg->exec();
    dlg.reset();
    return false;
}

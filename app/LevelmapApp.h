// The application object: runs the main dialog as the program's window.
#pragma once

#include <QString>

class CLevelmapApp {
public:
    CLevelmapApp();
    virtual ~CLevelmapApp();

    // Constructs the main dialog (which reads the settings), runs it until
    // the user closes it, destroys it (which writes the settings) and returns
    // false: the program then ends. With m_strOpenFile set, the window loads
    // that file as soon as it shows, as Browse would.
    bool InitInstance();

    // The file named on the command line; empty when none.
    QString m_strOpenFile;
    // The settings file; empty means the user's (see CLevelmapDlg).
    QString m_strSettingsPath;
};

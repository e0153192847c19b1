// The application object: runs the main dialog as the program's window.
#pragma once

class CLevelmapApp {
public:
    CLevelmapApp();
    virtual ~CLevelmapApp();

    // Constructs the main dialog (which reads the settings), runs it until
    // the user closes it, destroys it (which writes the settings) and returns
    // false: the program then ends.
    bool InitInstance();
};

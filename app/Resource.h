// The window's fixed texts. Its dialogs and controls carry identifier names
// (IDD_MAIN_DIALOG, IDC_CALCULATE, ...) as their Qt object names, given where
// they are made.
#pragma once

// The text of the About item of the window's context menu.
inline constexpr const char* kAboutItemText = "&About Levelmap...";
// The version the About box shows: the project's, from CMake.
inline constexpr const char* kVersionLine = "Levelmap Version " LEVELMAP_VERSION;

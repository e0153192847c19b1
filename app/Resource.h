// Identifiers of the window's dialogs, controls, icon and texts. Controls
// carry their identifier's name as their Qt object name.
#pragma once

inline constexpr int IDD_ABOUT_DIALOG = 100;
inline constexpr int IDS_ABOUT_ITEM = 101;
inline constexpr int IDD_MAIN_DIALOG = 102;
inline constexpr int IDI_APP_ICON = 128;
inline constexpr int ID_SYS_ABOUT = 16;

inline constexpr int IDC_CALCULATE = 1000;
inline constexpr int IDC_HELP_BUTTON = 9;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_INPUT_FILE = 1001;
inline constexpr int IDC_BROWSE = 3;
inline constexpr int IDC_THRESHOLD = 1005;
inline constexpr int IDC_THRESHOLD_SPIN = 1009;
inline constexpr int IDC_MINDIFF = 1007;
inline constexpr int IDC_STATUS = 1003;
inline constexpr int IDC_PENETRANCE = 1010;

// The text of string 101, the About item.
inline constexpr const char* kAboutItemText = "&About Levelmap...";
// The version the About box shows.
inline constexpr const char* kVersionLine = "Levelmap Version 2.12";

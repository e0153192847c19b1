// The main window's choices of where results go and what to open again: the
// output folder (levelmap-cli's --output-dir) and the recent files' menu.
// These pieces know nothing of the window: it passes in what they need and
// acts on what they give back, so calls run from the window to them only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "analysis/OutputPaths.h"

class CDialogUnits;
class CRecentFiles;
class QLineEdit;
class QMenu;
class QPushButton;
class QSettings;
class QToolButton;
class QWidget;

namespace output_choices {

// The controls of the output folder's row and the recent files' menu.
struct SControls {
    QToolButton* recent = nullptr;
    QLineEdit* outputDir = nullptr;
    QPushButton* outputBrowse = nullptr;
};

// Makes the output folder's row below the input file's row of window (the
// controls below move down and the window grows to make room for it) and
// the recent files' menu between inputFile and the button after it. The new
// controls come after tabAfter in the tab order; nothing is connected.
SControls MakeControls(QWidget* window, const CDialogUnits& du, QLineEdit* inputFile,
                       QWidget* tabAfter);

// The output folder as typed: empty, or a full path ("~/" is the home
// folder). False when it is not one of them.
bool FolderOf(const QString& text, QString* folder);

// The files of inputFile: beside it, or in outputDir when one is given.
SOutputPaths PathsOf(const QString& inputFile, const QString& outputDir);

// Makes folder with the folders above it, as levelmap-cli makes its
// --output-dir; false with *reason set when it cannot be made.
bool MakeFolder(const QString& folder, QString* reason);

// Reads the output folder into *outputDir and the recent files into recent;
// settings of before the list take lastInFile as the first recent one.
// Returns the notes on what was reset or dropped.
QStringList ReadSettings(QSettings& settings, QString* outputDir, CRecentFiles& recent,
                         const QString& lastInFile);
void WriteSettings(QSettings& settings, const QString& outputDir, const CRecentFiles& recent);

// Fills menu with recent's entries ("&1 PATH"), each calling open with its
// index when chosen; with none, one disabled "No recent files" item.
void FillRecentMenu(QMenu* menu, const CRecentFiles& recent, const std::function<void(int)>& open);

} // namespace output_choices

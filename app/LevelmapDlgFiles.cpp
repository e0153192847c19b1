// The files of the main window's loaded table: where a run writes them
// (beside the table, or in the output folder chosen) and whether results
// can be shown.
#include "app/LevelmapDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "app/LevelmapDlgParts.h"
#include "app/OutputChoices.h"
#include "app/Prompts.h"

using levelmap_dlg::FromLocalPath;

void CLevelmapDlg::OnChooseOutputFolder() {
    if (m_bRunning || m_bLoading)
        return;
    // The chooser starts at the folder chosen before, else at the input's.
    QString start = m_strOutputDir;
    if (start.isEmpty() && !m_strLastInFile.isEmpty())
        start = QFileInfo(m_strLastInFile).absolutePath();
    const std::optional<QString> chosen = m_pPrompts->ChooseOutputFolder(this, start);
    if (!chosen)
        return;
    QString folder;
    if (!output_choices::FolderOf(*chosen, &folder))
        return;
    m_strOutputDir = folder;
    m_pOutputDir->setText(QDir::toNativeSeparators(m_strOutputDir));
    UpdateOutputFiles();
}

void CLevelmapDlg::UpdateOutputFiles() {
    // Only a loaded table has output files.
    if (!m_pData || m_strLastInFile.isEmpty())
        return;
    const SOutputPaths paths = OutputPaths();
    m_strStepFile = FromLocalPath(paths.stepFile);
    m_strIntervalFile = FromLocalPath(paths.intervalFile);
    UpdateResultsButton();
}

SOutputPaths CLevelmapDlg::OutputPaths() const {
    // The files of the table that loaded last, which is m_strLastInFile:
    // beside it, or in the output folder.
    return output_choices::PathsOf(m_strLastInFile, m_strOutputDir);
}

void CLevelmapDlg::UpdateResultsButton() {
    const bool available =
        m_pData &&
        (m_bResultIsCurrent || (!m_strStepFile.isEmpty() && QFileInfo(m_strStepFile).isFile()));
    m_pResults->setEnabled(available && !m_bRunning && !m_bLoading);
}

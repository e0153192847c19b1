// The status messages, the error box and the Results button of the main window.
#include "app/LevelmapDlg.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "app/Prompts.h"

void CLevelmapDlg::ReportError(const QString& message, const QString& detail) {
    m_strStatus = QStringLiteral("Error: ") + message;
    m_pPrompts->ShowError(this, m_strStatus, detail);
    if (!detail.isEmpty())
        m_strStatus += QStringLiteral(": ") + detail;
    UpdateData(false);
}

void CLevelmapDlg::ShowStatus(const QString& text) {
    m_strStatus = text;
    UpdateData(false);
}

void CLevelmapDlg::UpdateResultsButton() {
    const bool available =
        m_pData &&
        (m_bResultIsCurrent || (!m_strStepFile.isEmpty() && QFileInfo(m_strStepFile).isFile()));
    m_pResults->setEnabled(available && !m_bRunning && !m_bLoading);
}

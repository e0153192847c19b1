// The status messages and the error box of the main window.
#include "app/LevelmapDlg.h"

#include <QLabel>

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

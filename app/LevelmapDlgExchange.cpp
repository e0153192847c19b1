// The field exchange: the controls' texts to the members and back, with the
// checks of the threshold and minDiff fields and the status line's text.
#include "app/LevelmapDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "analysis/Parameters.h"
#include "app/OutputChoices.h"
#include "app/Prompts.h"

bool CLevelmapDlg::UpdateData(bool saveAndValidate) {
    CDataExchange dx(saveAndValidate);
    DoDataExchange(dx);
    return !dx.m_bFailed;
}

void CLevelmapDlg::DoDataExchange(CDataExchange& dx) {
    // The spin control is attached when the window is built.
    // A refused field gets the prompt and the focus, and ends the exchange.
    auto refuse = [&](QLineEdit* field, const QString& prompt) {
        m_pPrompts->RefuseField(field, prompt);
        field->setFocus();
        field->selectAll();
        dx.m_bFailed = true;
    };
    if (dx.m_bSaveAndValidate) {
        m_strInputFile = m_pInputFile->text();
        // A shortened status line stands for the whole text it shows.
        if (m_pStatus->text() != StatusShown())
            m_strStatus = m_pStatus->text();
        // The parameters are read as levelmap-cli reads its options.
        float threshold = 0.0f;
        const EParameterFault thresholdFault =
            ReadThreshold(m_pThreshold->text().toStdString(), &threshold);
        if (thresholdFault == EParameterFault::NotANumber ||
            thresholdFault == EParameterFault::OutOfRange)
            return refuse(m_pThreshold, QStringLiteral("threshold: please enter a number"));
        m_threshold = threshold;
        if (thresholdFault != EParameterFault::None)
            return refuse(m_pThreshold,
                          QStringLiteral("threshold: please enter a number between 0 and 100"));
        float minDiff = 0.0f;
        const EParameterFault minDiffFault =
            ReadMinDiff(m_pMinDiff->text().toStdString(), &minDiff);
        if (minDiffFault == EParameterFault::NotANumber ||
            minDiffFault == EParameterFault::OutOfRange)
            return refuse(m_pMinDiff, QStringLiteral("minDiff: please enter a number"));
        if (minDiffFault != EParameterFault::None)
            return refuse(m_pMinDiff,
                          QStringLiteral("minDiff: please enter a number of 0 or more"));
        m_minDiff = minDiff;
        m_penetrance = m_pPenetrance->isChecked() ? 1 : 0;
        m_seg = m_pSeg->isChecked() ? 1 : 0;
        m_outliers = static_cast<EOutlierMode>(m_pOutliers->currentData().toInt());
        QString folder;
        if (!output_choices::FolderOf(m_pOutputDir->text(), &folder))
            return refuse(m_pOutputDir,
                          QStringLiteral("Output folder: please enter a full path, or nothing to "
                                         "write beside the input file"));
        if (folder != m_strOutputDir) {
            m_strOutputDir = folder;
            UpdateOutputFiles();
        }
    } else {
        m_pInputFile->setText(m_strInputFile);
        const QString shown = StatusShown();
        m_pStatus->setText(shown);
        m_pStatus->setToolTip(shown != m_strStatus ? m_strStatus : QString());
        m_pThreshold->setText(QString::fromStdString(FormatParameter(m_threshold)));
        m_pMinDiff->setText(QString::fromStdString(FormatParameter(m_minDiff)));
        m_pPenetrance->setChecked(m_penetrance != 0);
        m_pSeg->setChecked(m_seg != 0);
        m_pOutliers->setCurrentIndex(m_pOutliers->findData(static_cast<int>(m_outliers)));
        m_pOutputDir->setText(QDir::toNativeSeparators(m_strOutputDir));
    }
}

QString CLevelmapDlg::StatusShown() const {
    const QFontMetrics metrics = m_pStatus->fontMetrics();
    const int width = m_pStatus->width();
    const qsizetype at = m_strStatusFolder.isEmpty() ? -1 : m_strStatus.indexOf(m_strStatusFolder);
    if (at < 0 || metrics.horizontalAdvance(m_strStatus) <= width)
        return metrics.elidedText(m_strStatus, Qt::ElideMiddle, width);
    // The folder gives way, never the file names after it: shortened in its
    // middle, or, where even that does not fit, left out, the names then
    // taking a second line if they must.
    const QString head = m_strStatus.left(at);
    const QString tail = m_strStatus.mid(at + m_strStatusFolder.size());
    const QString folder = metrics.elidedText(m_strStatusFolder, Qt::ElideMiddle,
                                              width - metrics.horizontalAdvance(head + tail));
    if (folder.size() > 1 && folder.endsWith(m_strStatusFolder.back()))
        return head + folder + tail;
    return head + tail;
}

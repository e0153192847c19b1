// The controls of the main window, laid out in dialog units.
#include "app/LevelmapDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "app/DialogUnits.h"
#include "app/OutputChoices.h"
#include "app/Prompts.h"
#include "app/SpinButtonCtrl.h"

namespace {

// w with its identifier's name as its object name.
QWidget* Named(QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

void CLevelmapDlg::BuildWindow() {
    setWindowTitle(QStringLiteral("Levelmap"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(m_hIcon);
    const CDialogUnits du(font());
    setFixedSize(du.X(314), du.Y(146));

    // Made in this order, which is the order of the tab chain as well.
    BuildButtons(du);
    BuildParameterFields(du);
    BuildStatusBox(du);
    BuildRunChoices(du);

    // Tab order follows the controls' order: the check box comes last.
    setTabOrder(m_pCalculate, m_pResults);
    setTabOrder(m_pResults, m_pHelp);
    setTabOrder(m_pHelp, m_pExit);
    setTabOrder(m_pExit, m_pInputFile);
    setTabOrder(m_pInputFile, m_pBrowse);
    setTabOrder(m_pBrowse, m_pThreshold);
    setTabOrder(m_pThreshold, m_pMinDiff);
    setTabOrder(m_pMinDiff, m_pPenetrance);
    setTabOrder(m_pPenetrance, m_pSeg);
    // The outlier control, added later, comes after the original controls.
    setTabOrder(m_pSeg, m_pOutliers);
    // Between Help and Exit: the files for other tools and the calls.
    m_pRunOptions = new CRunOptionsButton(&m_runOptions, this);
    m_pRunOptions->setGeometry(du.Rect(184, 125, 38, 14));
    setTabOrder(m_pOutliers, m_pRunOptions);

    connect(m_pCalculate, &QPushButton::clicked, this, &CLevelmapDlg::OnCalculate);
    connect(m_pResults, &QPushButton::clicked, this, &CLevelmapDlg::OnResults);
    connect(m_pBrowse, &QPushButton::clicked, this, &CLevelmapDlg::OnBrowse);
    connect(m_pHelp, &QPushButton::clicked, this, &CLevelmapDlg::OnHelpButton);
    connect(m_pExit, &QPushButton::clicked, this, &CLevelmapDlg::reject);

    m_spinThreshold->SetRange(1, 100);
    BuildOutputControls(du);
    setAcceptDrops(true);
    UpdateData(false);
    m_pCalculate->setFocus();
}

// The buttons and the input file's row.
void CLevelmapDlg::BuildButtons(const CDialogUnits& du) {
    m_pCalculate = new QPushButton(QStringLiteral("Calculate"), this);
    Named(m_pCalculate, "IDC_CALCULATE")->setGeometry(du.Rect(38, 125, 50, 14));
    m_pCalculate->setDefault(true);
    // In the space between Calculate and Help.
    m_pResults = new QPushButton(QStringLiteral("Results..."), this);
    Named(m_pResults, "IDC_RESULTS")->setGeometry(du.Rect(91, 125, 38, 14));
    m_pResults->setToolTip(QStringLiteral("Show the results as pictures and a summary"));
    m_pResults->setEnabled(false);
    m_pHelp = new QPushButton(QStringLiteral("Help"), this);
    Named(m_pHelp, "IDC_HELP_BUTTON")->setGeometry(du.Rect(131, 125, 50, 14));
    m_pExit = new QPushButton(QStringLiteral("Exit"), this);
    Named(m_pExit, "IDCANCEL")->setGeometry(du.Rect(224, 125, 50, 14));
    auto* inputLabel = new QLabel(QStringLiteral("Input File"), this);
    inputLabel->setGeometry(du.Rect(14, 13, 35, 8));
    m_pInputFile = new QLineEdit(this);
    Named(m_pInputFile, "IDC_INPUT_FILE")->setGeometry(du.Rect(55, 11, 173, 14));
    m_pInputFile->setReadOnly(true);
    // Only Browse sets the field: it looks read-only, with the window's
    // background instead of an editable field's.
    QPalette readOnly = m_pInputFile->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    m_pInputFile->setPalette(readOnly);
    m_pBrowse = new QPushButton(QStringLiteral("Browse..."), this);
    Named(m_pBrowse, "IDC_BROWSE")->setGeometry(du.Rect(243, 11, 50, 14));
    inputLabel->setFocusPolicy(Qt::NoFocus);
}

// The Parameters box: threshold with its spin control, and minDiff.
void CLevelmapDlg::BuildParameterFields(const CDialogUnits& du) {
    auto* parameters = new QGroupBox(QStringLiteral("Parameters"), this);
    parameters->setGeometry(du.Rect(19, 34, 276, 49));
    auto* thresholdLabel = new QLabel(QStringLiteral("threshold:"), this);
    thresholdLabel->setGeometry(du.Rect(40, 47, 37, 9));
    m_pThreshold = new QLineEdit(this);
    Named(m_pThreshold, "IDC_THRESHOLD")->setGeometry(du.Rect(80, 45, 51, 13));
    m_spinThreshold = new CSpinButtonCtrl(this);
    Named(m_spinThreshold, "IDC_THRESHOLD_SPIN");
    // The spin control sits against its buddy's right edge.
    const QRect buddy = m_pThreshold->geometry();
    const int spinWidth = std::max(12, du.X(10));
    m_spinThreshold->setGeometry(buddy.right() + 1, buddy.top(), spinWidth, buddy.height());
    m_spinThreshold->SetBuddy(m_pThreshold);
    const QString thresholdTip = QStringLiteral(
        "In units of the sample's noise (0 to 100, default 8): an interval counts when its "
        "score, the sum of its values' deviations divided by the square root of its length, "
        "reaches threshold times noise");
    m_pThreshold->setToolTip(thresholdTip);
    thresholdLabel->setToolTip(thresholdTip);
    auto* minDiffLabel = new QLabel(QStringLiteral("minDiff:"), this);
    minDiffLabel->setGeometry(du.Rect(48, 65, 28, 9));
    m_pMinDiff = new QLineEdit(this);
    Named(m_pMinDiff, "IDC_MINDIFF")->setGeometry(du.Rect(79, 63, 40, 13));
    const QString minDiffTip = QStringLiteral(
        "In the units of the values, log2 ratio (default 0.1): an interval inside another is "
        "kept when its level differs from its parent's by at least this much, a top-level one "
        "when its level differs from 0 by at least this much");
    m_pMinDiff->setToolTip(minDiffTip);
    minDiffLabel->setToolTip(minDiffTip);
    for (QWidget* w : std::initializer_list<QWidget*>{parameters, thresholdLabel, minDiffLabel})
        w->setFocusPolicy(Qt::NoFocus);
}

// The Status box: the status line and the progress bar of a load or a run.
void CLevelmapDlg::BuildStatusBox(const CDialogUnits& du) {
    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    status->setGeometry(du.Rect(19, 89, 276, 27));
    m_pStatus = new QLabel(QStringLiteral("Static"), this);
    // One line in the middle of the Status box, room for a second one when
    // file names that are shown whole need it.
    Named(m_pStatus, "IDC_STATUS")->setGeometry(du.Rect(39, 97, 228, 17));
    m_pStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pStatus->setWordWrap(true);
    m_pProgress = new QProgressBar(this);
    Named(m_pProgress, "progress")->setGeometry(du.Rect(39, 111, 228, 3));
    m_pProgress->setTextVisible(false);
    m_pProgress->setRange(0, 1000);
    m_pProgress->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{status, m_pStatus, m_pProgress})
        w->setFocusPolicy(Qt::NoFocus);
}

// Within the Parameters box, on its right: the files to write besides the
// two, and the outlier smoothing.
void CLevelmapDlg::BuildRunChoices(const CDialogUnits& du) {
    m_pPenetrance = new QCheckBox(QStringLiteral("output penetrance"), this);
    Named(m_pPenetrance, "IDC_PENETRANCE")->setGeometry(du.Rect(199, 46, 84, 10));
    // Below the penetrance box, within the Parameters box.
    m_pSeg = new QCheckBox(QStringLiteral("also write a SEG file"), this);
    Named(m_pSeg, "IDC_SEG")->setGeometry(du.Rect(199, 64, 92, 10));
    // Between minDiff and the SEG box: outlier smoothing before the run.
    auto* outliersLabel = new QLabel(QStringLiteral("outliers:"), this);
    outliersLabel->setGeometry(du.Rect(130, 65, 30, 9));
    m_pOutliers = new QComboBox(this);
    for (EOutlierMode mode : {EOutlierMode::Auto, EOutlierMode::Smooth, EOutlierMode::Keep})
        m_pOutliers->addItem(QString::fromLatin1(OutlierModeName(mode)), static_cast<int>(mode));
    Named(m_pOutliers, "IDC_OUTLIERS")->setGeometry(du.Rect(158, 63, 38, 13));
    m_pOutliers->setToolTip(
        QStringLiteral("smooth: pull a value far beyond all its neighbours back towards them "
                       "before the segmentation; keep: segment the values as loaded; auto: "
                       "smooth the other tools' files, keep a Levelmap table's values"));
    outliersLabel->setFocusPolicy(Qt::NoFocus);
}

void CLevelmapDlg::BuildOutputControls(const CDialogUnits& du) {
    const output_choices::SControls c =
        output_choices::MakeControls(this, du, m_pInputFile, m_pRunOptions);
    m_pRecent = c.recent;
    m_pOutputDir = c.outputDir;
    m_pOutputBrowse = c.outputBrowse;
    connect(m_pRecent->menu(), &QMenu::aboutToShow, this, &CLevelmapDlg::FillRecentMenu);
    connect(m_pOutputBrowse, &QPushButton::clicked, this, &CLevelmapDlg::OnChooseOutputFolder);
    // A folder typed takes effect when the field is left (the Results button
    // then looks for the step file there); Calculate refuses one that is no
    // full path.
    connect(m_pOutputDir, &QLineEdit::editingFinished, this, [this] {
        QString folder;
        if (output_choices::FolderOf(m_pOutputDir->text(), &folder) && folder != m_strOutputDir) {
            m_strOutputDir = folder;
            UpdateOutputFiles();
        }
    });
}

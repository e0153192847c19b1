/*
 * Keeps the run options for files written for other tools, the SEG level and the samples' sex, and
 * moves them between the settings file, a run's settings and a dialog. Read and Write store each
 * flag as the integer 1 or 0 and the sex as its name, ApplyTo copies them into SRunSettings, and
 * Summary builds the button's tool tip. The button opens one dialog at a time on the options it
 * points to, and only the dialog's accepted signal writes the fields back into them and refreshes
 * the tip.
 */
#include "app/RunOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSettings>
#include <QStringList>
#include <QVBoxLayout>

#include "analysis/CalculateRun.h"
#include "analysis/Calls.h"

namespace {

// Only a stored 1 counts as on; a missing key reads as 0, and any other number, or text that toInt
// cannot read, reads as off.
bool ReadFlag(QSettings& s, const QString& key) {
    return s.value(key, 0).toInt() == 1;
}

// This order is the order of the dialog's choices, and Read matches stored names against these
// only, so a sex not listed here is never read back.
const ESex kSexes[] = {ESex::Auto, ESex::Female, ESex::Male};

} // namespace

void SWindowRunOptions::Read(QSettings& s) {
    cns = ReadFlag(s, QStringLiteral("Files/cns"));
    gatkSeg = ReadFlag(s, QStringLiteral("Files/gatkSeg"));
    vcf = ReadFlag(s, QStringLiteral("Files/vcf"));
    bed = ReadFlag(s, QStringLiteral("Files/bed"));
    genes = ReadFlag(s, QStringLiteral("Files/genes"));
    segLevel = ReadFlag(s, QStringLiteral("Files/segLevel"));
    const QString sex = s.value(QStringLiteral("Calls/sampleSex")).toString();
    // Starting from Auto means an empty or unknown name keeps the default; the loop replaces it
    // only on an exact match with a name SexName gives.
    sampleSex = ESex::Auto;
    for (ESex known : kSexes)
        if (sex == QLatin1String(SexName(known)))
            sampleSex = known;
}

void SWindowRunOptions::Write(QSettings& s) const {
    s.setValue(QStringLiteral("Files/cns"), cns ? 1 : 0);
    s.setValue(QStringLiteral("Files/gatkSeg"), gatkSeg ? 1 : 0);
    s.setValue(QStringLiteral("Files/vcf"), vcf ? 1 : 0);
    s.setValue(QStringLiteral("Files/bed"), bed ? 1 : 0);
    s.setValue(QStringLiteral("Files/genes"), genes ? 1 : 0);
    s.setValue(QStringLiteral("Files/segLevel"), segLevel ? 1 : 0);
    // Stored as the name rather than the enum's number, because Read compares names.
    s.setValue(QStringLiteral("Calls/sampleSex"), QString::fromLatin1(SexName(sampleSex)));
}

void SWindowRunOptions::ApplyTo(SRunSettings& settings) const {
    settings.cns = cns;
    settings.gatkSeg = gatkSeg;
    settings.vcf = vcf;
    settings.bed = bed;
    settings.genes = genes;
    settings.segLevel = segLevel;
    settings.calls.sampleSex = sampleSex;
}

QString SWindowRunOptions::Summary() const {
    QStringList files;
    if (cns)
        files << QStringLiteral(".cns");
    if (gatkSeg)
        files << QStringLiteral(".cr.seg");
    if (vcf)
        files << QStringLiteral("VCF");
    if (bed)
        files << QStringLiteral("BED");
    if (genes)
        files << QStringLiteral("genes");
    // Example: with cns and vcf on, the other flags off and sex Auto, this gives "also .cns, VCF"
    // followed by "; sample sex " and the name SexName gives for Auto; with no file flag on, the
    // text starts with "no files for other tools".
    QString text = files.isEmpty() ? QStringLiteral("no files for other tools")
                                   : QStringLiteral("also ") + files.join(QStringLiteral(", "));
    if (segLevel)
        text += QStringLiteral("; SEG gives the level");
    return text + QStringLiteral("; sample sex ") + QLatin1String(SexName(sampleSex));
}

CRunOptionsDlg::CRunOptionsDlg(const SWindowRunOptions& options, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("IDD_RUN_OPTIONS"));
    setWindowTitle(QStringLiteral("Run options"));
    auto* layout = new QVBoxLayout(this);
    auto* files = new QGroupBox(QStringLiteral("Also write, for other tools"), this);
    auto* fileBoxes = new QVBoxLayout(files);
    // Makes a check box inside the group box, names it, sets its state and tip, and stores it
    // through target into the member that Options() reads later. It captures files and fileBoxes
    // by reference, so it is used only while the constructor runs.
    const auto box = [&](QCheckBox** target, const char* name, const QString& text, bool on,
                         const QString& tip) {
        *target = new QCheckBox(text, files);
        (*target)->setObjectName(QString::fromLatin1(name));
        (*target)->setChecked(on);
        (*target)->setToolTip(tip);
        fileBoxes->addWidget(*target);
    };
    box(&m_pCns, "IDC_CNS", QStringLiteral("cnvkit segments (STEM.cns)"), options.cns,
        QStringLiteral("cnvkit's segment table, which its call, scatter, diagram, genemetrics "
                       "and export read (levelmap-cli --cns)"));
    box(&m_pGatkSeg, "IDC_GATK_SEG", QStringLiteral("GATK copy-ratio segments (STEM.cr.seg)"),
        options.gatkSeg, QStringLiteral("levelmap-cli --gatk-seg"));
    box(&m_pVcf, "IDC_VCF", QStringLiteral("calls as VCF (STEM.vcf)"), options.vcf,
        QStringLiteral("losses and gains as <DEL> and <DUP> records (levelmap-cli --vcf)"));
    box(&m_pBed, "IDC_BED", QStringLiteral("calls as BED (STEM.calls.bed)"), options.bed,
        QStringLiteral("levelmap-cli --bed"));
    box(&m_pGenes, "IDC_GENES", QStringLiteral("gene table (STEM.genes.tsv)"), options.genes,
        QStringLiteral("each gene of the input's gene column with its segment's mean, level "
                       "and call (levelmap-cli --genes)"));
    layout->addWidget(files);
    auto* form = new QFormLayout();
    m_pSampleSex = new QComboBox(this);
    m_pSampleSex->setObjectName(QStringLiteral("IDC_SAMPLE_SEX"));
    for (ESex sex : kSexes)
        m_pSampleSex->addItem(QString::fromLatin1(SexName(sex)), static_cast<int>(sex));
    // Each item's data holds the enum's number, which findData matches here to choose the stored
    // sex, and which Options() casts back.
    m_pSampleSex->setCurrentIndex(m_pSampleSex->findData(static_cast<int>(options.sampleSex)));
    m_pSampleSex->setToolTip(
        QStringLiteral("The samples' sex as the calls take it on X and Y; auto guesses it from "
                       "the means of X and Y (levelmap-cli --sample-sex)"));
    form->addRow(QStringLiteral("sample sex:"), m_pSampleSex);
    layout->addLayout(form);
    m_pSegLevel =
        new QCheckBox(QStringLiteral("SEG file: the step function's level as seg.mean"), this);
    m_pSegLevel->setObjectName(QStringLiteral("IDC_SEG_LEVEL"));
    m_pSegLevel->setChecked(options.segLevel);
    m_pSegLevel->setToolTip(
        QStringLiteral("Instead of the mean of the segment's values, when a SEG file is written "
                       "(levelmap-cli --seg-level)"));
    layout->addWidget(m_pSegLevel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

SWindowRunOptions CRunOptionsDlg::Options() const {
    SWindowRunOptions o;
    o.cns = m_pCns->isChecked();
    o.gatkSeg = m_pGatkSeg->isChecked();
    o.vcf = m_pVcf->isChecked();
    o.bed = m_pBed->isChecked();
    o.genes = m_pGenes->isChecked();
    o.segLevel = m_pSegLevel->isChecked();
    o.sampleSex = static_cast<ESex>(m_pSampleSex->currentData().toInt());
    return o;
}

CRunOptionsButton::CRunOptionsButton(SWindowRunOptions* options, QWidget* parent)
    : QPushButton(QStringLiteral("Options..."), parent), m_pOptions(options) {
    setObjectName(QStringLiteral("IDC_RUN_OPTIONS"));
    UpdateTip();
    connect(this, &QPushButton::clicked, this, &CRunOptionsButton::OnClicked);
}

void CRunOptionsButton::UpdateTip() {
    setToolTip(QStringLiteral("Files for other tools and calls: ") + m_pOptions->Summary());
}

void CRunOptionsButton::OnClicked() {
    // A click while the dialog is open does nothing, so only one dialog edits the options at a
    // time.
    if (m_pDialog != nullptr)
        return;
    // Parented to the top-level window; open() shows it window-modal and returns at once, so the
    // result arrives through the signals below rather than as a return value.
    m_pDialog = new CRunOptionsDlg(*m_pOptions, window());
    // The dialog deletes itself when it closes, and the destroyed connection clears m_pDialog, so
    // a later click opens a fresh dialog.
    m_pDialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only OK's accepted signal copies the dialog's fields into *m_pOptions and updates the tip;
    // Cancel leaves both as they were.
    connect(m_pDialog, &QDialog::accepted, this, [this] {
        *m_pOptions = m_pDialog->Options();
        UpdateTip();
    });
    connect(m_pDialog, &QObject::destroyed, this, [this] { m_pDialog = nullptr; });
    m_pDialog->open();
}

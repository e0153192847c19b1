// The run options beyond the main dialog's parameters: which files for other
// tools a run writes (cnvkit's .cns, GATK's .cr.seg, VCF and BED of the
// calls, the gene table), the samples' sex as the calls take it, and whether
// the SEG file gives the step function's level instead of the segment's
// mean; levelmap-cli's --cns, --gatk-seg, --vcf, --bed, --genes,
// --sample-sex and --seg-level. The main dialog keeps them with its other
// settings and opens them with its Options... button.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "analysis/CallSettings.h"

class QCheckBox;
class QComboBox;
class QSettings;
struct SRunSettings;

struct SWindowRunOptions {
    bool cns = false;
    bool gatkSeg = false;
    bool vcf = false;
    bool bed = false;
    bool genes = false;
    bool segLevel = false;
    ESex sampleSex = ESex::Auto;

    // From the settings file ("Files/cns", ..., "Calls/sampleSex"); what
    // cannot be meant there (an unknown word) gives way to the default.
    void Read(QSettings& s);
    void Write(QSettings& s) const;
    // Sets them in a run's settings.
    void ApplyTo(SRunSettings& settings) const;
    // What they ask for in a few words ("also .cns, VCF; sample sex auto"),
    // the button's tool tip.
    QString Summary() const;
};

// The dialog of the options: a box per file, the sample's sex, the SEG
// level. Its fields start as options gives them; Options() reads them.
class CRunOptionsDlg : public QDialog {
    Q_OBJECT
public:
    CRunOptionsDlg(const SWindowRunOptions& options, QWidget* parent);
    SWindowRunOptions Options() const;

    QCheckBox* m_pCns = nullptr;
    QCheckBox* m_pGatkSeg = nullptr;
    QCheckBox* m_pVcf = nullptr;
    QCheckBox* m_pBed = nullptr;
    QCheckBox* m_pGenes = nullptr;
    QCheckBox* m_pSegLevel = nullptr;
    QComboBox* m_pSampleSex = nullptr;
};

// "Options...": opens the options' dialog (window-modal, the main window
// goes on drawing) on *options, which OK replaces and Cancel leaves as they
// were.
class CRunOptionsButton : public QPushButton {
    Q_OBJECT
public:
    CRunOptionsButton(SWindowRunOptions* options, QWidget* parent);
    // The dialog while it is open; null otherwise.
    CRunOptionsDlg* OpenDialog() const { return m_pDialog; }
    // Shows the options' summary as the tool tip.
    void UpdateTip();

private:
    void OnClicked();

    SWindowRunOptions* m_pOptions;
    CRunOptionsDlg* m_pDialog = nullptr;
};

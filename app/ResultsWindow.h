// The results window: the pictures of a run's results (one sample across the
// genome or on one chromosome, the penetrance, the heatmap of all samples)
// and the per-sample summary. The genome tab zooms and pans, goes Back and
// Home, and finds a region, a probe ID or a name. Every tab exports (the
// pictures as PNG, SVG or PDF of what they show, the summary as a
// tab-separated table) and copies (Ctrl+C: a picture as an image, the
// summary as text).
#pragma once

#include <QDialog>
#include <QList>
#include <memory>
#include <optional>
#include <vector>

#include "plot/PlotExport.h"

class CLevelTable;
class CPlotWidget;
class IPrompts;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
struct SPlotData;
struct SSampleSummary;
struct SPlotHit;

class CResultsWindow : public QDialog {
    Q_OBJECT
public:
    // The tabs, in order.
    enum ETab { kGenomeTab, kPenetranceTab, kHeatmapTab, kSummaryTab };

    // prompts: the export file dialog and message boxes (shared with the main
    // window).
    CResultsWindow(QWidget* parent, std::shared_ptr<IPrompts> prompts);
    ~CResultsWindow() override;

    // Shows levels (the levels of a run, or of a step file read back) and
    // the input table they belong to. The window shares the tables (it draws
    // from them, copying no values), so the caller may let them go.
    // threshold and minDiff are the run's settings when known; stem is the
    // output stem (the input path without its extension) that export names
    // start from. summaries: the summary of every sample when the run that
    // made levels has it (made from its segments); null to make it from the
    // levels, as for a step file read back.
    void SetResults(std::shared_ptr<const CLevelTable> levels, std::optional<float> threshold,
                    std::optional<float> minDiff, const QString& stem,
                    const std::vector<SSampleSummary>* summaries = nullptr);
    // Lets the tables of the results shown go (the pictures become empty).
    void ClearResults();

    // The genome tab shows chromosome run `run` of the chosen sample, or,
    // after ShowGenome, the whole genome again (Home).
    void ShowChromosome(int run);
    void ShowGenome();
    // Looks up the Find box's text: a region zooms the genome tab there, a
    // probe ID or a name zooms to its probes and marks them. False, with the
    // reason in the status line, when nothing matches.
    bool OnFind();
    // Base pairs per unit of the table's positions (1, 1000 or 1e6), for
    // the axes and the hover text.
    void SetPositionUnit(double bpPerUnit);
    double PositionUnit() const;
    // Asks for a file and writes the current tab to it: a picture in the
    // format the file's extension names, the summary as tab-separated text.
    void OnExport();
    // Ctrl+C: the current picture as an image, or the summary's chosen rows
    // (all rows when none is chosen) as tab-separated text.
    void OnCopy();
    // The summary table as tab-separated text: the header and the rows given
    // (all of them when rows is empty).
    QString SummaryText(const QList<int>& rows = {}) const;
    // The picture export writes for the current tab, null on the summary tab.
    CPlotWidget* CurrentPlot() const;
    // The name export suggests for the current tab.
    QString SuggestedExportPath() const;

    QComboBox* m_pSample = nullptr;
    QTabWidget* m_pTabs = nullptr;
    CPlotWidget* m_pGenome = nullptr;
    CPlotWidget* m_pPenetrance = nullptr;
    CPlotWidget* m_pHeatmap = nullptr;
    QTableWidget* m_pSummary = nullptr;
    QPushButton* m_pBack = nullptr; // the view before (zoom, chromosome)
    QPushButton* m_pHome = nullptr; // the whole genome
    QLineEdit* m_pFind = nullptr;   // a region, a probe ID or a name
    QComboBox* m_pUnits = nullptr;  // positions in bp, kb or Mb
    QLabel* m_pView = nullptr;      // which sample and chromosome the genome tab shows
    QLabel* m_pWhere = nullptr;     // what is under the mouse, or the last export
    QPushButton* m_pExport = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The user chose the units of positions (base pairs per unit).
    void positionUnitChosen(double bpPerUnit);

private:
    void OnSampleChosen(int index);
    void OnGenomeClicked(const SPlotHit& hit);
    void UpdateControls();
    void FillSummary(const CLevelTable& levels, std::optional<float> threshold,
                     const std::vector<SSampleSummary>* summaries);

    std::shared_ptr<IPrompts> m_pPrompts;
    void FillCompletions();
    std::shared_ptr<SPlotData> m_pPlotData;
    double m_bpPerUnit = 1.0;
    QString m_strStem;
};

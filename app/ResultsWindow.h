// The results window: the pictures of a run's results (one sample across the
// genome or on one chromosome, the penetrance, the heatmap of all samples)
// and the per-sample summary, each picture exportable to PNG, SVG or PDF.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "plot/PlotExport.h"

class CLevelTable;
class CPlotWidget;
class IPrompts;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
struct SPlotData;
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
    // start from.
    void SetResults(std::shared_ptr<const CLevelTable> levels, std::optional<float> threshold,
                    std::optional<float> minDiff, const QString& stem);
    // Lets the tables of the results shown go (the pictures become empty).
    void ClearResults();

    // The genome tab shows chromosome run `run` of the chosen sample, or,
    // after ShowGenome, the whole genome again.
    void ShowChromosome(int run);
    void ShowGenome();
    // Asks for a file and writes the current tab's picture to it; the
    // format follows the file's extension.
    void OnExport();
    // The picture export writes for the current tab, null on the summary tab.
    CPlotWidget* CurrentPlot() const;
    // The name export suggests for the current picture.
    QString SuggestedExportPath() const;

    QComboBox* m_pSample = nullptr;
    QTabWidget* m_pTabs = nullptr;
    CPlotWidget* m_pGenome = nullptr;
    CPlotWidget* m_pPenetrance = nullptr;
    CPlotWidget* m_pHeatmap = nullptr;
    QTableWidget* m_pSummary = nullptr;
    QPushButton* m_pBack = nullptr;
    QLabel* m_pView = nullptr;  // which sample and chromosome the genome tab shows
    QLabel* m_pWhere = nullptr; // what is under the mouse, or the last export
    QPushButton* m_pExport = nullptr;

private:
    void OnSampleChosen(int index);
    void OnGenomeClicked(const SPlotHit& hit);
    void UpdateControls();
    void FillSummary(const CLevelTable& levels, std::optional<float> threshold);

    std::shared_ptr<IPrompts> m_pPrompts;
    std::shared_ptr<const SPlotData> m_pPlotData;
    QString m_strStem;
};

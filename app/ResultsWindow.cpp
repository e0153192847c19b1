#include "app/ResultsWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/Summary.h"
#include "app/PlotWidget.h"
#include "app/Prompts.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "plot/PlotData.h"

namespace {

// A sample name as part of a file name: letters, digits, '.', '-' and '_'
// stay, anything else becomes '_'.
QString FileNamePart(const std::string& name) {
    QString part = QString::fromStdString(name);
    for (QChar& c : part)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('_')))
            c = QLatin1Char('_');
    return part.isEmpty() ? QStringLiteral("sample") : part;
}

QString Percent(double fraction) {
    return QString::number(fraction * 100.0, 'f', 2) + QLatin1Char('%');
}

} // namespace

CResultsWindow::CResultsWindow(QWidget* parent, std::shared_ptr<IPrompts> prompts)
    : QDialog(parent), m_pPrompts(std::move(prompts)) {
    setObjectName(QStringLiteral("results"));
    setWindowTitle(QStringLiteral("Levelmap results"));
    // A window of its own beside the main window, with the usual frame.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    m_pSample = new QComboBox(this);
    m_pSample->setObjectName(QStringLiteral("sample"));
    m_pSample->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* sampleLabel = new QLabel(QStringLiteral("&Sample:"), this);
    sampleLabel->setBuddy(m_pSample);
    m_pBack = new QPushButton(QStringLiteral("&Back to the genome"), this);
    m_pBack->setObjectName(QStringLiteral("back"));
    m_pBack->setAutoDefault(false);
    m_pView = new QLabel(this);
    m_pView->setObjectName(QStringLiteral("view"));

    m_pGenome = new CPlotWidget(this);
    m_pGenome->setObjectName(QStringLiteral("genomePlot"));
    m_pGenome->setToolTip(QStringLiteral("Click a chromosome to see it alone"));
    auto* genomePage = new QWidget(this);
    auto* genomeBar = new QHBoxLayout;
    genomeBar->addWidget(sampleLabel);
    genomeBar->addWidget(m_pSample);
    genomeBar->addSpacing(12);
    genomeBar->addWidget(m_pView, 1);
    genomeBar->addWidget(m_pBack);
    auto* genomeLayout = new QVBoxLayout(genomePage);
    genomeLayout->addLayout(genomeBar);
    genomeLayout->addWidget(m_pGenome, 1);

    m_pPenetrance = new CPlotWidget(this);
    m_pPenetrance->setObjectName(QStringLiteral("penetrancePlot"));
    m_pPenetrance->SetRequest({EPlotView::Penetrance, 0, 0});
    m_pHeatmap = new CPlotWidget(this);
    m_pHeatmap->setObjectName(QStringLiteral("heatmapPlot"));
    m_pHeatmap->SetRequest({EPlotView::Heatmap, 0, 0});

    m_pSummary = new QTableWidget(this);
    m_pSummary->setObjectName(QStringLiteral("summary"));
    m_pSummary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pSummary->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pSummary->verticalHeader()->setVisible(false);
    const QStringList headers = {QStringLiteral("Sample"),
                                 QStringLiteral("Name"),
                                 QStringLiteral("Noise"),
                                 QStringLiteral("Score threshold"),
                                 QStringLiteral("Gains"),
                                 QStringLiteral("Losses"),
                                 QStringLiteral("Probes gained"),
                                 QStringLiteral("Probes lost"),
                                 QStringLiteral("Positions gained"),
                                 QStringLiteral("Positions lost")};
    m_pSummary->setColumnCount(static_cast<int>(headers.size()));
    m_pSummary->setHorizontalHeaderLabels(headers);

    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("tabs"));
    m_pTabs->addTab(genomePage, QStringLiteral("&Genome"));
    m_pTabs->addTab(m_pPenetrance, QStringLiteral("&Penetrance"));
    m_pTabs->addTab(m_pHeatmap, QStringLiteral("&Heatmap"));
    m_pTabs->addTab(m_pSummary, QStringLiteral("S&ummary"));

    m_pWhere = new QLabel(this);
    m_pWhere->setObjectName(QStringLiteral("where"));
    m_pWhere->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pExport = new QPushButton(QStringLiteral("&Export..."), this);
    m_pExport->setObjectName(QStringLiteral("export"));
    m_pExport->setAutoDefault(false);
    m_pExport->setToolTip(QStringLiteral("Save this picture as PNG, SVG or PDF"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pWhere, 1);
    bottom->addWidget(m_pExport);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs, 1);
    layout->addLayout(bottom);

    connect(m_pSample, &QComboBox::currentIndexChanged, this, &CResultsWindow::OnSampleChosen);
    connect(m_pBack, &QPushButton::clicked, this, &CResultsWindow::ShowGenome);
    connect(m_pExport, &QPushButton::clicked, this, &CResultsWindow::OnExport);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pGenome, &CPlotWidget::clicked, this, &CResultsWindow::OnGenomeClicked);
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this] {
        m_pWhere->clear();
        UpdateControls();
    });
    for (CPlotWidget* plot : {m_pGenome, m_pPenetrance, m_pHeatmap})
        connect(plot, &CPlotWidget::hovered, m_pWhere, &QLabel::setText);

    resize(1000, 560);
    UpdateControls();
}

CResultsWindow::~CResultsWindow() = default;

void CResultsWindow::SetResults(std::shared_ptr<const CLevelTable> levels,
                                std::optional<float> threshold, std::optional<float> minDiff,
                                const QString& stem) {
    m_strStem = stem;
    // The summary first: the view takes the tables over.
    FillSummary(*levels, threshold);
    auto plot = std::make_shared<SPlotData>(MakePlotData(std::move(levels), threshold, minDiff));
    m_pPlotData = plot;
    // The sample list is rebuilt without drawing for every entry added.
    const int previous = m_pSample->currentIndex();
    {
        const QSignalBlocker block(m_pSample);
        m_pSample->clear();
        for (const SPlotSample& s : plot->samples)
            m_pSample->addItem(QString::fromStdString(s.name));
        m_pSample->setCurrentIndex(previous >= 0 && previous < m_pSample->count() ? previous : 0);
    }
    for (CPlotWidget* w : {m_pGenome, m_pPenetrance, m_pHeatmap})
        w->SetData(m_pPlotData);
    m_pGenome->SetRequest({EPlotView::Genome, std::max(0, m_pSample->currentIndex()), 0});
    setWindowTitle(QStringLiteral("Levelmap results: %1").arg(QFileInfo(stem).fileName()));
    m_pWhere->clear();
    UpdateControls();
}

void CResultsWindow::ClearResults() {
    for (CPlotWidget* w : {m_pGenome, m_pPenetrance, m_pHeatmap})
        w->SetData(nullptr);
    m_pPlotData.reset();
}

void CResultsWindow::FillSummary(const CLevelTable& levels, std::optional<float> threshold) {
    const std::vector<SSampleSummary> rows = SummarizeSamples(levels, threshold.value_or(0.0f));
    m_pSummary->setRowCount(static_cast<int>(rows.size()));
    auto cell = [this](int row, int column, const QString& text, bool number) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(number ? Qt::AlignRight | Qt::AlignVCenter
                                      : Qt::AlignLeft | Qt::AlignVCenter);
        m_pSummary->setItem(row, column, item);
    };
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const SSampleSummary& s = rows[static_cast<size_t>(r)];
        cell(r, 0, QString::number(s.sample), true);
        cell(r, 1, QString::fromStdString(s.name), false);
        cell(r, 2, QString::number(static_cast<double>(s.noise), 'g', 4), true);
        // A step file loaded from disk does not say which threshold made it.
        cell(r, 3, threshold ? QString::number(s.scoreThreshold, 'g', 4) : QStringLiteral("-"),
             true);
        cell(r, 4, QString::number(s.gainSegments), true);
        cell(r, 5, QString::number(s.lossSegments), true);
        cell(r, 6, Percent(s.gainProbeFraction), true);
        cell(r, 7, Percent(s.lossProbeFraction), true);
        cell(r, 8, Percent(s.gainPositionFraction), true);
        cell(r, 9, Percent(s.lossPositionFraction), true);
    }
    m_pSummary->resizeColumnsToContents();
}

void CResultsWindow::OnSampleChosen(int index) {
    if (index < 0)
        return;
    SPlotRequest request = m_pGenome->Request();
    request.sample = index;
    m_pGenome->SetRequest(request);
    UpdateControls();
}

void CResultsWindow::OnGenomeClicked(const SPlotHit& hit) {
    if (m_pGenome->Request().view == EPlotView::Genome && hit.runIndex >= 0)
        ShowChromosome(hit.runIndex);
}

void CResultsWindow::ShowChromosome(int run) {
    if (!m_pPlotData || run < 0 || run >= static_cast<int>(m_pPlotData->runs.size()))
        return;
    m_pGenome->SetRequest({EPlotView::Chromosome, std::max(0, m_pSample->currentIndex()), run});
    m_pTabs->setCurrentIndex(kGenomeTab);
    UpdateControls();
}

void CResultsWindow::ShowGenome() {
    m_pGenome->SetRequest({EPlotView::Genome, std::max(0, m_pSample->currentIndex()), 0});
    UpdateControls();
}

void CResultsWindow::UpdateControls() {
    const SPlotRequest& request = m_pGenome->Request();
    const bool chromosome = request.view == EPlotView::Chromosome;
    m_pBack->setEnabled(chromosome);
    if (chromosome && m_pPlotData)
        m_pView->setText(QStringLiteral("Chromosome %1")
                             .arg(QString::fromStdString(m_pPlotData->ChromosomeName(
                                 m_pPlotData->runs[static_cast<size_t>(request.run)].chromosome))));
    else
        m_pView->setText(QStringLiteral("The whole genome: click a chromosome to see it alone"));
    m_pExport->setEnabled(m_pPlotData != nullptr && CurrentPlot() != nullptr);
}

CPlotWidget* CResultsWindow::CurrentPlot() const {
    switch (m_pTabs->currentIndex()) {
    case kGenomeTab:
        return m_pGenome;
    case kPenetranceTab:
        return m_pPenetrance;
    case kHeatmapTab:
        return m_pHeatmap;
    default:
        return nullptr;
    }
}

QString CResultsWindow::SuggestedExportPath() const {
    const CPlotWidget* plot = CurrentPlot();
    if (plot == nullptr || !m_pPlotData)
        return QString();
    const SPlotRequest& r = plot->Request();
    QString name;
    switch (r.view) {
    case EPlotView::Genome:
        name = FileNamePart(m_pPlotData->samples[static_cast<size_t>(r.sample)].name) +
               QStringLiteral(".genome");
        break;
    case EPlotView::Chromosome:
        name = FileNamePart(m_pPlotData->samples[static_cast<size_t>(r.sample)].name) +
               QStringLiteral(".chr") +
               QString::fromStdString(
                   ChromosomeLabel(m_pPlotData->runs[static_cast<size_t>(r.run)].chromosome));
        break;
    case EPlotView::Penetrance:
        name = QStringLiteral("penetrance");
        break;
    case EPlotView::Heatmap:
        name = QStringLiteral("heatmap");
        break;
    }
    return m_strStem + QLatin1Char('.') + name + QStringLiteral(".png");
}

void CResultsWindow::OnExport() {
    const CPlotWidget* plot = CurrentPlot();
    if (plot == nullptr || !m_pPlotData)
        return;
    const std::optional<QString> chosen = m_pPrompts->ChooseExportFile(this, SuggestedExportPath());
    if (!chosen)
        return;
    EPlotFormat format = EPlotFormat::Png;
    if (!PlotFormatFromPath(*chosen, &format)) {
        m_pPrompts->ShowError(
            this, QStringLiteral("Error: Picture not saved"),
            QStringLiteral("%1: the name must end in .png, .svg or .pdf").arg(*chosen));
        return;
    }
    // A file is drawn at a fixed size, whatever the window's: the heatmap
    // grows with the number of samples.
    const SPlotRequest& request = plot->Request();
    QSize size(1600, 600);
    if (request.view == EPlotView::Chromosome)
        size = QSize(1200, 600);
    else if (request.view == EPlotView::Heatmap)
        size.setHeight(std::clamp(140 + 26 * m_pPlotData->SampleCount(), 320, 1400));
    QString error;
    if (!SavePlot(*chosen, format, size, *m_pPlotData, request, &error)) {
        m_pPrompts->ShowError(this, QStringLiteral("Error: Picture not saved"), error);
        return;
    }
    m_pWhere->setText(QStringLiteral("Saved %1").arg(*chosen));
}

// A widget that shows one view of a run's results, drawn by the plot library,
// and tells what lies under the mouse.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "plot/PlotRenderer.h"

struct SPlotData;

class CPlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit CPlotWidget(QWidget* parent = nullptr);
    ~CPlotWidget() override;

    // The data to draw (shared with the other views of the same results);
    // null shows an empty area.
    void SetData(std::shared_ptr<const SPlotData> plotData);
    const SPlotData* Data() const { return m_pData.get(); }
    // Which view, sample and chromosome run to draw.
    void SetRequest(const SPlotRequest& request);
    const SPlotRequest& Request() const { return m_request; }
    // What lies under a point of the widget.
    SPlotHit HitAt(QPointF point) const;

signals:
    // The description of what is under the mouse; empty when nothing is.
    void hovered(const QString& text);
    // A left click on the plotting area.
    void clicked(const SPlotHit& hit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::shared_ptr<const SPlotData> m_pData;
    SPlotRequest m_request;
    // The last drawing, kept until the data, the view or the size change: a
    // large table takes a noticeable time to draw, a repaint none.
    QImage m_cache;
};

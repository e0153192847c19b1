// A widget that shows one view of a run's results, drawn by the plot library,
// and tells what lies under the mouse. The genome and chromosome views zoom
// and pan: the wheel zooms around the mouse, a drag pans, a drag with Shift
// held (a rubber band) zooms to the stretch it spans; + and - zoom, the arrow
// keys pan, Home shows the whole genome and Backspace goes back to the view
// before.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

#include "plot/PlotRenderer.h"

class QRubberBand;
struct SPlotData;

class CPlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit CPlotWidget(QWidget* parent = nullptr);
    ~CPlotWidget() override;

    // The data to draw (shared with the other views of the same results);
    // null shows an empty area. Forgets the views to go back to.
    void SetData(std::shared_ptr<const SPlotData> plotData);
    const SPlotData* Data() const { return m_pData.get(); }
    // Which view, sample and chromosome run to draw, in place of the one
    // shown (not remembered for Back).
    void SetRequest(const SPlotRequest& request);
    const SPlotRequest& Request() const { return m_request; }
    // Shows request and remembers the view shown before, for Back.
    void Navigate(const SPlotRequest& request);
    // Goes back to the view before the last Navigate, zoom or pan.
    bool CanGoBack() const { return !m_history.empty(); }
    void Back();
    // The whole genome of the sample shown (the whole view for the
    // penetrance and the heatmap).
    void Home();
    // Zooms by factor (below 1 in, above 1 out) about the point of the x
    // axis at widget x; zoomed out past a chromosome's ends, the genome
    // view takes over.
    void ZoomBy(double factor, double atX);
    // Moves the stretch shown by pixels (positive: the picture moves right).
    void PanBy(double pixels);
    // Shows the stretch between widget x0 and x1.
    void ZoomToPixels(double x0, double x1);
    // True for the views that zoom: genome and chromosome.
    bool Zoomable() const;
    // Draws again after the data changed in place (the units of positions).
    void Redraw();
    // The picture as shown, at the widget's size.
    QImage Picture() const;
    // What lies under a point of the widget.
    SPlotHit HitAt(QPointF point) const;

signals:
    // The description of what is under the mouse; empty when nothing is.
    void hovered(const QString& text);
    // A left click on the plotting area.
    void clicked(const SPlotHit& hit);
    // The view, zoom or sample shown changed.
    void requestChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class EDrag { None, Click, Pan, Band };
    // Shows request; the view before is remembered for Back unless an
    // adjustment (wheel, pan) follows another.
    void Adjust(const SPlotRequest& request);
    void Show(const SPlotRequest& request);
    QRectF Frame() const;

    std::shared_ptr<const SPlotData> m_pData;
    SPlotRequest m_request;
    std::vector<SPlotRequest> m_history;
    // The last change was a wheel turn or pan, whose view before is already
    // remembered: the next one is not remembered again.
    bool m_bAdjusting = false;
    EDrag m_drag = EDrag::None;
    QPointF m_dragStart;
    SPlotRequest m_dragRequest;
    QRubberBand* m_pBand = nullptr;
    // The last drawing, kept until the data, the view or the size change: a
    // large table takes a noticeable time to draw, a repaint none.
    QImage m_cache;
};

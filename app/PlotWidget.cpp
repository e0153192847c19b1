#include "app/PlotWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include "plot/PlotData.h"

CPlotWidget::CPlotWidget(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(320, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

CPlotWidget::~CPlotWidget() = default;

void CPlotWidget::SetData(std::shared_ptr<const SPlotData> plotData) {
    m_pData = std::move(plotData);
    m_cache = QImage();
    update();
}

void CPlotWidget::SetRequest(const SPlotRequest& request) {
    m_request = request;
    m_cache = QImage();
    update();
}

SPlotHit CPlotWidget::HitAt(QPointF point) const {
    if (!m_pData)
        return SPlotHit();
    return HitTest(*m_pData, m_request, QRectF(rect()), point);
}

void CPlotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_pData) {
        painter.fillRect(rect(), palette().color(QPalette::Base));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (m_cache.isNull() || m_cache.size() != size() * ratio) {
        m_cache = QImage(size() * ratio, QImage::Format_RGB32);
        m_cache.setDevicePixelRatio(ratio);
        m_cache.fill(Qt::white);
        QPainter image(&m_cache);
        RenderPlot(image, QRectF(rect()), *m_pData, m_request);
    }
    painter.drawImage(QPoint(0, 0), m_cache);
}

void CPlotWidget::resizeEvent(QResizeEvent* event) {
    m_cache = QImage();
    QWidget::resizeEvent(event);
}

void CPlotWidget::mouseMoveEvent(QMouseEvent* event) {
    if (m_pData)
        emit hovered(DescribeHit(*m_pData, m_request, HitAt(event->position())));
    QWidget::mouseMoveEvent(event);
}

void CPlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const SPlotHit hit = HitAt(event->position());
        if (hit.valid)
            emit clicked(hit);
    }
    QWidget::mouseReleaseEvent(event);
}

void CPlotWidget::leaveEvent(QEvent* event) {
    emit hovered(QString());
    QWidget::leaveEvent(event);
}

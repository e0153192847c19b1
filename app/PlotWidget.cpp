#include "app/PlotWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "plot/PlotData.h"

namespace {

// A press that moves less than this many pixels is a click.
constexpr double kDragPixels = 4.0;

// The narrowest stretch shown: 20 base pairs on a chromosome, a ten
// millionth of the genome axis.
double MinSpan(const SPlotData& data, const SPlotRequest& request) {
    if (request.view == EPlotView::Chromosome)
        return 20.0 / data.bpPerUnit;
    return std::max(data.genomeWidth, 1.0) * 1.0e-7;
}

// The request that shows lo..hi of the request's view, kept within the
// view's whole range (a stretch as wide as the whole, or wider, is the
// whole).
SPlotRequest WithRange(const SPlotData& data, SPlotRequest request, double lo, double hi) {
    double fullLo = 0.0, fullHi = 0.0;
    FullViewRange(data, request, &fullLo, &fullHi);
    double span = std::max(hi - lo, MinSpan(data, request));
    if (span >= fullHi - fullLo) {
        request.xLo = request.xHi = 0.0;
        return request;
    }
    lo = std::clamp(lo, fullLo, fullHi - span);
    request.xLo = lo;
    request.xHi = lo + span;
    return request;
}

// The genome view of a chromosome view's stretch lo..hi (positions): the same
// pixels, now with the runs around.
SPlotRequest GenomeRequest(const SPlotData& data, const SPlotRequest& request, double lo,
                           double hi) {
    SPlotRequest genome(EPlotView::Genome, request.sample, 0);
    genome.marks = request.marks;
    const SPlotRun& run = data.runs[static_cast<size_t>(request.run)];
    const double span = static_cast<double>(run.maxPos - run.minPos);
    if (!(span > 0.0))
        return genome;
    const double perPosition = run.xWidth / span;
    return WithRange(data, genome,
                     run.xStart + (lo - static_cast<double>(run.minPos)) * perPosition,
                     run.xStart + (hi - static_cast<double>(run.minPos)) * perPosition);
}

} // namespace

CPlotWidget::CPlotWidget(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pBand = new QRubberBand(QRubberBand::Rectangle, this);
}

CPlotWidget::~CPlotWidget() = default;

void CPlotWidget::SetData(std::shared_ptr<const SPlotData> plotData) {
    m_pData = std::move(plotData);
    m_history.clear();
    m_bAdjusting = false;
    m_drag = EDrag::None;
    m_pBand->hide();
    m_cache = QImage();
    update();
}

void CPlotWidget::SetRequest(const SPlotRequest& request) {
    m_request = request;
    m_cache = QImage();
    update();
    emit requestChanged();
}

void CPlotWidget::Show(const SPlotRequest& request) {
    SPlotRequest shown = request;
    // A genome view zoomed within one chromosome shows its positions.
    if (m_pData)
        shown = NarrowToRun(*m_pData, shown);
    SetRequest(shown);
}

void CPlotWidget::Navigate(const SPlotRequest& request) {
    m_history.push_back(m_request);
    m_bAdjusting = false;
    Show(request);
}

void CPlotWidget::Adjust(const SPlotRequest& request) {
    if (!m_bAdjusting)
        m_history.push_back(m_request);
    m_bAdjusting = true;
    Show(request);
}

void CPlotWidget::Back() {
    if (m_history.empty())
        return;
    SPlotRequest previous = m_history.back();
    m_history.pop_back();
    m_bAdjusting = false;
    // The sample stays the one chosen now.
    if (previous.view == EPlotView::Genome || previous.view == EPlotView::Chromosome)
        previous.sample = m_request.sample;
    SetRequest(previous);
}

void CPlotWidget::Home() {
    SPlotRequest home = m_request;
    if (Zoomable())
        home = SPlotRequest(EPlotView::Genome, m_request.sample, 0);
    home.xLo = home.xHi = 0.0;
    home.marks.clear();
    Navigate(home);
}

bool CPlotWidget::Zoomable() const {
    return m_pData != nullptr &&
           (m_request.view == EPlotView::Genome || m_request.view == EPlotView::Chromosome);
}

QRectF CPlotWidget::Frame() const {
    return m_pData ? PlotFrame(*m_pData, m_request, QRectF(rect())) : QRectF();
}

void CPlotWidget::ZoomBy(double factor, double atX) {
    const QRectF frame = Frame();
    if (!Zoomable() || frame.isEmpty() || !(factor > 0.0))
        return;
    double lo = 0.0, hi = 0.0, fullLo = 0.0, fullHi = 0.0;
    ViewRange(*m_pData, m_request, &lo, &hi);
    FullViewRange(*m_pData, m_request, &fullLo, &fullHi);
    const double share = std::clamp((atX - frame.left()) / frame.width(), 0.0, 1.0);
    const double at = lo + share * (hi - lo);
    const double span = (hi - lo) * factor;
    const double newLo = at - share * span;
    if (m_request.view == EPlotView::Chromosome && span > (fullHi - fullLo) * 1.0001) {
        // Out past the chromosome's ends: the genome around it.
        Adjust(GenomeRequest(*m_pData, m_request, newLo, newLo + span));
        return;
    }
    Adjust(WithRange(*m_pData, m_request, newLo, newLo + span));
}

void CPlotWidget::PanBy(double pixels) {
    const QRectF frame = Frame();
    if (!Zoomable() || frame.isEmpty() || !m_request.Zoomed())
        return;
    double lo = 0.0, hi = 0.0;
    ViewRange(*m_pData, m_request, &lo, &hi);
    const double shift = -pixels / frame.width() * (hi - lo);
    SPlotRequest panned = WithRange(*m_pData, m_request, lo + shift, hi + shift);
    Adjust(panned);
}

void CPlotWidget::ZoomToPixels(double x0, double x1) {
    const QRectF frame = Frame();
    if (!Zoomable() || frame.isEmpty())
        return;
    double lo = 0.0, hi = 0.0;
    ViewRange(*m_pData, m_request, &lo, &hi);
    const double a = std::clamp((std::min(x0, x1) - frame.left()) / frame.width(), 0.0, 1.0);
    const double b = std::clamp((std::max(x0, x1) - frame.left()) / frame.width(), 0.0, 1.0);
    if (!(b > a))
        return;
    Navigate(WithRange(*m_pData, m_request, lo + a * (hi - lo), lo + b * (hi - lo)));
}

void CPlotWidget::Redraw() {
    m_cache = QImage();
    update();
}

QImage CPlotWidget::Picture() const {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    if (m_pData) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        RenderPlot(painter, QRectF(rect()), *m_pData, m_request);
    }
    return image;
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

void CPlotWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragStart = event->position();
        m_dragRequest = m_request;
        m_drag =
            (event->modifiers() & Qt::ShiftModifier) && Zoomable() ? EDrag::Band : EDrag::Click;
    }
    QWidget::mousePressEvent(event);
}

void CPlotWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const double dx = at.x() - m_dragStart.x();
    if (m_drag == EDrag::Click && std::fabs(dx) >= kDragPixels && Zoomable() &&
        m_request.Zoomed()) {
        // A drag is a step of its own for Back.
        m_drag = EDrag::Pan;
        m_bAdjusting = false;
    }
    if (m_drag == EDrag::Pan) {
        // Each move pans from the view the drag began on, by all of it.
        const QRectF frame = Frame();
        double lo = 0.0, hi = 0.0;
        ViewRange(*m_pData, m_dragRequest, &lo, &hi);
        if (!frame.isEmpty() && m_dragRequest.view == m_request.view &&
            m_dragRequest.run == m_request.run) {
            const double shift = -dx / frame.width() * (hi - lo);
            Adjust(WithRange(*m_pData, m_dragRequest, lo + shift, hi + shift));
        }
    } else if (m_drag == EDrag::Band) {
        const QRectF frame = Frame();
        const double x0 =
            std::clamp(std::min(m_dragStart.x(), at.x()), frame.left(), frame.right());
        const double x1 =
            std::clamp(std::max(m_dragStart.x(), at.x()), frame.left(), frame.right());
        m_pBand->setGeometry(
            QRectF(x0, frame.top(), std::max(1.0, x1 - x0), frame.height()).toAlignedRect());
        m_pBand->show();
    }
    if (m_pData)
        emit hovered(DescribeHit(*m_pData, m_request, HitAt(at)));
    QWidget::mouseMoveEvent(event);
}

void CPlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const EDrag drag = m_drag;
        m_drag = EDrag::None;
        m_pBand->hide();
        const double dx = event->position().x() - m_dragStart.x();
        if (drag == EDrag::Band && std::fabs(dx) >= kDragPixels) {
            ZoomToPixels(m_dragStart.x(), event->position().x());
        } else if ((drag == EDrag::Click || drag == EDrag::Band) && std::fabs(dx) < kDragPixels) {
            const SPlotHit hit = HitAt(event->position());
            if (hit.valid)
                emit clicked(hit);
        }
        if (drag == EDrag::Pan)
            m_bAdjusting = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void CPlotWidget::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (!Zoomable() || steps == 0) {
        event->ignore();
        return;
    }
    // One notch (120) away from the user zooms in by a fifth of the span.
    ZoomBy(std::pow(0.8, steps / 120.0), event->position().x());
    event->accept();
}

void CPlotWidget::keyPressEvent(QKeyEvent* event) {
    const QRectF frame = Frame();
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomBy(0.5, frame.center().x());
        break;
    case Qt::Key_Minus:
        ZoomBy(2.0, frame.center().x());
        break;
    case Qt::Key_Left:
        PanBy(frame.width() / 4.0);
        break;
    case Qt::Key_Right:
        PanBy(-frame.width() / 4.0);
        break;
    case Qt::Key_Home:
        Home();
        break;
    case Qt::Key_Backspace:
        Back();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CPlotWidget::leaveEvent(QEvent* event) {
    emit hovered(QString());
    QWidget::leaveEvent(event);
}

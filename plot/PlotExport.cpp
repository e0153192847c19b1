/*
 * Draws a view into a PNG, SVG or PDF stream and can save it to a file. PaintOn is the single
 * drawing path for all three formats: it opens a QPainter on the device, hands it to RenderPlot
 * and reports whether painting ended cleanly. WritePlot sets up the device for the chosen format.
 * SavePlot wraps the file layer's CBufferedOutput in a small QIODevice adapter, writes into it,
 * and publishes the temporary file only after every step has succeeded.
 */
#include "plot/PlotExport.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "data/FileSink.h"
#include "plot/PlotData.h"
#include "plot/PlotRenderer.h"

namespace {

bool PaintOn(QPaintDevice& device, const QRectF& area, const SPlotData& data,
             const SPlotRequest& request) {
    // begin fails on a device that cannot be painted, such as a null image, and then nothing is
    // drawn.
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    RenderPlot(painter, area, data, request);
    // end returns false when the device could not take all the output, such as a failed SVG or PDF
    // write, so the caller can report it.
    return painter.end();
}

} // namespace

bool PlotFormatFromPath(const QString& path, EPlotFormat* format) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        *format = EPlotFormat::Png;
    else if (suffix == QLatin1String("svg"))
        *format = EPlotFormat::Svg;
    else if (suffix == QLatin1String("pdf"))
        *format = EPlotFormat::Pdf;
    else
        return false;
    // Only the three known suffixes reach here, so *format is set exactly when true is returned.
    // On false it is left untouched.
    return true;
}

QString PlotFormatExtension(EPlotFormat format) {
    switch (format) {
    case EPlotFormat::Png:
        return QStringLiteral("png");
    case EPlotFormat::Svg:
        return QStringLiteral("svg");
    case EPlotFormat::Pdf:
        return QStringLiteral("pdf");
    }
    // Only reached for a value outside the enum, which yields an empty extension.
    return QString();
}

bool WritePlot(QIODevice& device, EPlotFormat format, QSize size, const SPlotData& data,
               const SPlotRequest& request, QString* error) {
    // Checked first, because a zero or negative size would give a null image, an empty SVG view
    // box or an empty PDF page.
    if (size.width() < 1 || size.height() < 1) {
        *error = QStringLiteral("the picture size %1 x %2 is empty")
                     .arg(size.width())
                     .arg(size.height());
        return false;
    }
    const QRectF area(0, 0, size.width(), size.height());
    switch (format) {
    case EPlotFormat::Png: {
        // A null image means the pixel buffer could not be allocated, for example when the
        // requested size is far too large.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            *error = QStringLiteral("a picture of %1 x %2 pixels does not fit in memory")
                         .arg(size.width())
                         .arg(size.height());
            return false;
        }
        // The image starts with undefined pixels, so it is filled with white before drawing.
        image.fill(Qt::white);
        if (!PaintOn(image, area, data, request)) {
            *error = QStringLiteral("the picture could not be drawn");
            return false;
        }
        if (!image.save(&device, "PNG")) {
            *error = QStringLiteral("the PNG image could not be written");
            return false;
        }
        return true;
    }
    case EPlotFormat::Svg: {
        QSvgGenerator generator;
        generator.setOutputDevice(&device);
        generator.setSize(size);
        // The view box matches the size, so one SVG user unit is one pixel of the requested size.
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(QStringLiteral("Levelmap"));
        if (!PaintOn(generator, area, data, request)) {
            *error = QStringLiteral("the SVG picture could not be written");
            return false;
        }
        return true;
    }
    case EPlotFormat::Pdf: {
        QPdfWriter writer(&device);
        writer.setCreator(QStringLiteral("Levelmap"));
        writer.setTitle(QStringLiteral("Levelmap"));
        // One point per pixel of the requested size.
        writer.setResolution(72);
        writer.setPageSize(
            QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch));
        // With no margins, the painted area fills the whole page, so area maps onto the page
        // exactly.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        if (!PaintOn(writer, area, data, request)) {
            *error = QStringLiteral("the PDF document could not be written");
            return false;
        }
        return true;
    }
    }
    *error = QStringLiteral("unknown picture format");
    // Reached only for a value outside the enum.
    return false;
}

namespace {

// A device that writes to a buffered output, which keeps its bytes in a
// temporary file until it is published.
class COutputDevice : public QIODevice {
public:
    explicit COutputDevice(CBufferedOutput& output) : m_output(output) {}

protected:
    // Write-only: any read reports an error.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        m_output.Write(std::string_view(data, static_cast<size_t>(size)));
        // Returning -1 once the output has failed makes QIODevice::write fail, which the painters
        // and encoders report as a write error.
        return m_output.Failed() ? -1 : size;
    }

private:
    CBufferedOutput& m_output;
};

} // namespace

bool SavePlot(const QString& path, EPlotFormat format, QSize size, const SPlotData& data,
              const SPlotRequest& request, QString* error) {
    // The picture goes through the file layer's sink, so that its temporary
    // file is on the cleanup list while it exists (a signal removes it).
    CBufferedOutput output;
    std::string reason;
    // The path is converted to the platform's file-name encoding, not to UTF-8.
    if (!output.Open(QFile::encodeName(path).toStdString(), &reason)) {
        *error =
            QStringLiteral("%1: cannot be written: %2").arg(path, QString::fromStdString(reason));
        return false;
    }
    COutputDevice device(output);
    // A QIODevice rejects writes until it is opened, so this must come before WritePlot.
    device.open(QIODevice::WriteOnly);
    QString drawError;
    if (!WritePlot(device, format, size, data, request, &drawError)) {
        *error = QStringLiteral("%1: %2").arg(path, drawError);
        return false;
    }
    device.close();
    // Publish replaces path with the finished temporary file. Every earlier return skips it, so
    // path keeps what it held before.
    if (!output.Publish()) {
        *error = QStringLiteral("%1: cannot be written: %2")
                     .arg(path, QString::fromStdString(output.Reason()));
        return false;
    }
    return true;
}

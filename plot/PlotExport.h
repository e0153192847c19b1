// Writes a view to a PNG, SVG or PDF file.
#pragma once

#include <QSize>
#include <QString>

class QIODevice;
struct SPlotData;
struct SPlotRequest;

enum class EPlotFormat { Png, Svg, Pdf };

// The format named by a file name's extension (.png, .svg, .pdf, any case);
// false when it names none of them.
bool PlotFormatFromPath(const QString& path, EPlotFormat* format);
// "png", "svg" or "pdf".
QString PlotFormatExtension(EPlotFormat format);

// Draws the view at size (pixels; points for PDF) and writes it to path.
// The file appears only when complete: it is written to a temporary file
// beside it and renamed over it at the end, so a failure leaves any earlier
// file as it was. False with *error set to a message that names the file.
bool SavePlot(const QString& path, EPlotFormat format, QSize size, const SPlotData& data,
              const SPlotRequest& request, QString* error);

// The same, onto an open device (not closed here). False with *error set
// when drawing or encoding fails.
bool WritePlot(QIODevice& device, EPlotFormat format, QSize size, const SPlotData& data,
               const SPlotRequest& request, QString* error);

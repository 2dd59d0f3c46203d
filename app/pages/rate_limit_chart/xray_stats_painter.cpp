/*
 * Draws one throughput series inside a Qt Quick item. The setters store the samples and the chart
 * options, notify QML and schedule a repaint. paint hands the item's size to paintChart, which
 * lays out the plot area, works out the scale's top once and passes that top to every drawing
 * step. Layers go from back to front: the grid and scale labels, the axes, the reference lines
 * with their tags, the downlink curve and then the uplink curve, the markers for rates above the
 * top, and the time labels. Horizontal positions are scaled by the last sample's second, so an
 * ascending series ends at the plot's right edge.
 */
#include "pages/rate_limit_chart/xray_stats_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

XrayStatsPainter::XrayStatsPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Antialiasing of the item as a whole; paintChart also sets the same hint on the painter
    // itself.
    setAntialiasing(true);
}

// Unlike the other setters, this one does not compare the new series with the old, so every call
// signals and repaints.
void XrayStatsPainter::setSamples(SpeedSeries samples)
{
    _samples = std::move(samples);
    emit samplesChanged();
    update();
}

QVariantList XrayStatsPainter::sampleList() const
{
    QVariantList list;
    // Each sample becomes a map with the four keys that setSampleList reads back.
    for (const SpeedSample &sample : _samples) {
        list.append(QVariantMap{{QStringLiteral("second"), sample.second},
                                {QStringLiteral("rx"), sample.rx},
                                {QStringLiteral("tx"), sample.tx},
                                {QStringLiteral("total"), sample.total}});
    }
    return list;
}

void XrayStatsPainter::setSampleList(const QVariantList &list)
{
    SpeedSeries samples;
    samples.reserve(static_cast<size_t>(list.size()));
    // An entry that is not a map, or a missing key, reads as 0 through QVariant's conversions.
    // Order is kept as given and the series is not sorted.
    for (const QVariant &item : list) {
        const QVariantMap map = item.toMap();
        samples.push_back(
            SpeedSample{map.value(QStringLiteral("second")).toLongLong(), map.value(QStringLiteral("rx")).toDouble(),
                        map.value(QStringLiteral("tx")).toDouble(), map.value(QStringLiteral("total")).toDouble()});
    }
    setSamples(std::move(samples));
}

void XrayStatsPainter::setFixedMaxY(qreal value)
{
    // Exact comparison, so only a real change signals. fixedMaxY, singleConnectionMode and
    // fontScale all share the chartChanged signal.
    if (value == _fixedMaxY)
        return;
    _fixedMaxY = value;
    emit chartChanged();
    update();
}

void XrayStatsPainter::setSingleConnectionMode(bool on)
{
    if (on == _singleConnectionMode)
        return;
    _singleConnectionMode = on;
    emit chartChanged();
    update();
}

void XrayStatsPainter::setFontScale(qreal scale)
{
    if (scale == _fontScale)
        return;
    _fontScale = scale;
    emit chartChanged();
    update();
}

QRectF XrayStatsPainter::plotArea(const QSizeF &size)
{
    // Fixed margins: 44 px on the left for the scale labels, 18 px on top, 12 px on the right and
    // 30 px at the bottom for the time labels. For a 400×300 item the plot area runs from (44,18)
    // to (388,270).
    const double left = 44;
    const double top = 18;
    return QRectF(QPointF(left, top), QPointF(size.width() - 12, size.height() - 30));
}

double XrayStatsPainter::_maxY() const
{
    // A fixed top above 0 always wins; 0 or a negative value lets the data decide.
    if (_fixedMaxY > 0)
        return _fixedMaxY;
    // The global reference is always among the values, both directions' rates are counted, and
    // single mode also adds its own reference and passes it as the reference for the scale.
    std::vector<double> values{rate_limit::kGlobalReference};
    values.reserve(2 * _samples.size() + 2);
    for (const SpeedSample &sample : _samples)
        values.push_back(sample.rx);
    for (const SpeedSample &sample : _samples)
        values.push_back(sample.tx);
    if (_singleConnectionMode)
        values.push_back(rate_limit::kSingleReference);
    return rate_limit::computeRobustChartMaxY(std::move(values), _singleConnectionMode ? rate_limit::kSingleReference
                                                                                       : rate_limit::kGlobalReference);
}

double XrayStatsPainter::_mapX(const QRectF &plot, double second) const
{
    const double last = _samples.empty() ? 0 : static_cast<double>(_samples.back().second);
    // Dividing by at least 1 covers an empty series and one whose only second is 0. For example,
    // with the last second at 60 and a plot 344 px wide, second 30 lands 172 px right of the
    // plot's left edge.
    return plot.left() + second / std::max(1.0, last) * plot.width();
}

double XrayStatsPainter::_mapY(const QRectF &plot, double value, double maxY)
{
    // A top of 0 would divide by zero, so every value goes to the baseline. Values are not
    // clamped: with maxY 5120 and a height of 252, the value 2560 is 126 px up, and anything above
    // maxY lands above the plot.
    if (maxY == 0)
        return plot.bottom();
    return plot.bottom() - plot.height() * value / maxY;
}

QFont XrayStatsPainter::_font(double designSize, int weight) const
{
    QFont font;
    // Design size times the screen's scale, rounded, and never below 1 px. For example, 10 × 1.25
    // = 12.5 becomes 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(designSize * _fontScale))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

void XrayStatsPainter::paint(QPainter *painter)
{
    // The item's current size is the drawing area.
    paintChart(*painter, size());
}

void XrayStatsPainter::paintChart(QPainter &painter, const QSizeF &size) const
{
    // Saved and restored around the drawing, so the pens, brushes and fonts set here stay inside
    // this call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF plot = plotArea(size);
    const double maxY = _maxY();

    // Grid and the scale's labels.
    const QFont labelFont = _font(10, QFont::Medium);
    const QFontMetricsF labelMetrics(labelFont);
    painter.setFont(labelFont);
    // Five grid lines from top to bottom, each labelled with the scale from maxY down to 0. For
    // example, maxY 5120 gives 5120, 3840, 2560, 1280 and 0.
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.top() + plot.height() * i / 4;
        painter.setPen(QPen(kGridColor, 1.0));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        const QString label = rate_limit::fixed(maxY - i * maxY / 4);
        const double width = labelMetrics.horizontalAdvance(label);
        const double height = labelMetrics.height();
        painter.setPen(kLabelColor);
        // The rectangle is exactly as wide as the text and ends 8 px left of the plot, so the
        // labels line up on the right. It is centred vertically on its grid line.
        painter.drawText(QRectF(plot.left() - 8 - width, y - height / 2, width, height), Qt::AlignLeft | Qt::AlignTop,
                         label);
    }

    // Axes.
    painter.setPen(QPen(kAxisColor, 1.2));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.topLeft(), plot.bottomLeft());

    // Reference lines.
    const double globalY = _mapY(plot, rate_limit::kGlobalReference, maxY);
    // The global line is drawn in both modes. _mapY does not clamp, so a fixed top below 2560 puts
    // this line above the plot area.
    _drawDashedLine(painter, QPointF(plot.left(), globalY), QPointF(plot.right(), globalY),
                    QPen(kGlobalReferenceColor, 1.4));
    _drawTag(painter, plot, QStringLiteral("全局下行 2560"), kGlobalReferenceColor, globalY);
    if (_singleConnectionMode) {
        const double singleY = _mapY(plot, rate_limit::kSingleReference, maxY);
        _drawDashedLine(painter, QPointF(plot.left(), singleY), QPointF(plot.right(), singleY),
                        QPen(kSingleReferenceColor, 1.4));
        _drawTag(painter, plot, QStringLiteral("单连接下行 512"), kSingleReferenceColor, singleY);
    }

    // Curves, downlink first.
    if (!_samples.empty()) {
        // Two passes over the same samples. The uplink path comes second and is painted over the
        // downlink.
        for (const bool downlink : {true, false}) {
            QPainterPath path;
            bool first = true;
            for (const SpeedSample &sample : _samples) {
                const QPointF point(_mapX(plot, static_cast<double>(sample.second)),
                                    _mapY(plot, downlink ? sample.rx : sample.tx, maxY));
                // The first point starts the path and every later one extends it with a straight
                // segment.
                if (first)
                    path.moveTo(point);
                else
                    path.lineTo(point);
                first = false;
            }
            QPen pen(downlink ? kDownlinkColor : kUplinkColor, 2.6);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            // No brush, so the open path is stroked and never filled.
            painter.setBrush(Qt::NoBrush);
            // A single point is a path without length: drawn as a dot.
            if (_samples.size() == 1)
                painter.drawPoint(path.currentPosition());
            else
                painter.drawPath(path);
        }
    }

    // Drawn after the curves so that the markers and their numbers sit on top of the lines.
    _drawClippedMarkers(painter, plot, true, kDownlinkColor, maxY);
    _drawClippedMarkers(painter, plot, false, kUplinkColor, maxY);
    _drawBottomLabels(painter, plot);
    painter.restore();
}

void XrayStatsPainter::_drawTag(QPainter &painter, const QRectF &plot, const QString &text, const QColor &color,
                                double y) const
{
    const QFont font = _font(10, QFont::Bold);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text);
    const double textHeight = metrics.height();
    const double boxWidth = textWidth + 14;
    const double boxHeight = textHeight + 10;
    // The tag sits 6 px above its line but is never pushed higher than 4 px below the plot's top.
    // For example, text 80×14 gives a 94×24 box, and a line at y 100 gives a box top of 70.
    const double boxTop = std::max(y - boxHeight - 6, plot.top() + 4);
    const QRectF box(plot.right() - boxWidth, boxTop, boxWidth, boxHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(box, 8, 8);
    painter.setBrush(Qt::NoBrush);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // White text with 7 px padding on the left and 5 px on top inside the coloured box, which is
    // pinned to the plot's right edge.
    painter.drawText(QRectF(box.left() + 7, box.top() + 5, textWidth, textHeight), Qt::AlignLeft | Qt::AlignTop, text);
}

void XrayStatsPainter::_drawDashedLine(QPainter &painter, QPointF start, QPointF end, const QPen &pen)
{
    painter.setPen(pen);
    // Dashes are 6 px long and start every 10 px. The last dash is cut at the end point: on a plot
    // from 44 to 388 the last dash runs from 384 to 388. Nothing is drawn when the start is not
    // left of the end.
    for (double x = start.x(); x < end.x(); x += 10) {
        const double dashEnd = std::min(x + 6, end.x());
        painter.drawLine(QPointF(x, start.y()), QPointF(dashEnd, end.y()));
    }
}

void XrayStatsPainter::_drawClippedMarkers(QPainter &painter, const QRectF &plot, bool downlink, const QColor &color,
                                           double maxY) const
{
    const QFont font = _font(9, QFont::Bold);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    for (const SpeedSample &sample : _samples) {
        const double value = downlink ? sample.rx : sample.tx;
        // The negated comparison also skips NaN rates. A rate exactly equal to the top gets no
        // marker.
        if (!(value > maxY))
            continue;
        const double x = _mapX(plot, static_cast<double>(sample.second));
        QPainterPath triangle;
        // An upward triangle 10 px wide and 10 px high just below the plot's top edge, at the
        // sample's time.
        triangle.moveTo(x, plot.top() + 2);
        triangle.lineTo(x - 5, plot.top() + 12);
        triangle.lineTo(x + 5, plot.top() + 12);
        triangle.closeSubpath();
        painter.fillPath(triangle, color);
        const QString label = rate_limit::fixed(value);
        const double width = metrics.horizontalAdvance(label);
        // The value label is centred on the marker but kept inside the plot horizontally. For
        // example, a 30 px label at x 380 with the plot's right edge at 388 starts at min(365,
        // 358) = 358.
        const double labelLeft = std::max(plot.left(), std::min(x - width / 2, plot.right() - width));
        painter.setPen(color);
        painter.drawText(QRectF(labelLeft, plot.top() + 14, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                         label);
    }
}

std::vector<qint64> XrayStatsPainter::bottomLabelSeconds() const
{
    // The last second is at least 1, matching _mapX's divisor so that the labels sit where the
    // samples do.
    const qint64 last = std::max<qint64>(1, _samples.empty() ? 0 : _samples.back().second);
    std::vector<qint64> seconds{0, last};
    // Quarter points rounded half away from zero. For last = 60 this gives 0, 15, 30, 45, 60. For
    // last = 2 it gives 1, 1 and 2 before duplicates are removed, leaving {0, 1, 2}.
    for (int i = 1; i <= 3; ++i)
        seconds.push_back(std::llround(static_cast<double>(last) * i / 4));
    std::sort(seconds.begin(), seconds.end());
    // std::unique only drops adjacent duplicates, which is why the sort comes first.
    seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
    return seconds;
}

void XrayStatsPainter::_drawBottomLabels(QPainter &painter, const QRectF &plot) const
{
    const QFont font = _font(10, QFont::Medium);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(kLabelColor);
    for (const qint64 second : bottomLabelSeconds()) {
        const QString label = QString::number(second) + QStringLiteral("s");
        const double width = metrics.horizontalAdvance(label);
        // Placed with the same mapping as the curves and centred on that point, so the last label
        // straddles the plot's right edge.
        const double x = _mapX(plot, static_cast<double>(second));
        painter.drawText(QRectF(x - width / 2, plot.bottom() + 8, width, metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop, label);
    }
}

#include "moc_xray_stats_painter.cpp"

#pragma once

// XrayStatsPainter: one throughput series of the rate chart as a line chart.
// Seconds since the start of the test run along the horizontal axis and KB/s
// up the vertical one; the downlink and uplink curves, dashed reference lines
// for the global limit (and, for a single connection, the per-connection
// one), markers with their values where a rate is above the top of the
// scale, and the axis labels.
//
// The scale's top is `fixedMaxY` when it is above 0, else
// rate_limit::computeRobustChartMaxY over the references and the rates. The
// screen shows a placeholder instead of an empty series; an empty one draws
// the grid and the reference lines only.

#include "pages/rate_limit_chart/rate_limit_stats.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QPainter;

class XrayStatsPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Maps {second, rx, tx, total}, ascending by second.
    Q_PROPERTY(QVariantList samples READ sampleList WRITE setSampleList NOTIFY samplesChanged)
    // Above 0: the top of the scale; else it follows the data.
    Q_PROPERTY(qreal fixedMaxY READ fixedMaxY WRITE setFixedMaxY NOTIFY chartChanged)
    Q_PROPERTY(bool singleConnectionMode READ singleConnectionMode WRITE setSingleConnectionMode NOTIFY chartChanged)
    // The screen's text scale (design units to pixels).
    Q_PROPERTY(qreal fontScale READ fontScale WRITE setFontScale NOTIFY chartChanged)

public:
    static inline const QColor kGridColor{0xDD, 0xE5, 0xF0};
    static inline const QColor kAxisColor{0x94, 0xA3, 0xB8};
    static inline const QColor kDownlinkColor{0x0E, 0x74, 0x90};
    static inline const QColor kUplinkColor{0xF5, 0x9E, 0x0B};
    static inline const QColor kGlobalReferenceColor{0x16, 0xA3, 0x4A};
    static inline const QColor kSingleReferenceColor{0x7C, 0x3A, 0xED};
    static inline const QColor kLabelColor{0x64, 0x74, 0x8B};

    explicit XrayStatsPainter(QQuickItem *parent = nullptr);

    const SpeedSeries &samples() const { return _samples; }
    void setSamples(SpeedSeries samples);
    QVariantList sampleList() const;
    void setSampleList(const QVariantList &list);
    qreal fixedMaxY() const { return _fixedMaxY; }
    void setFixedMaxY(qreal value);
    bool singleConnectionMode() const { return _singleConnectionMode; }
    void setSingleConnectionMode(bool on);
    qreal fontScale() const { return _fontScale; }
    void setFontScale(qreal scale);

    void paint(QPainter *painter) override;
    // Draws the chart into `size` logical pixels.
    void paintChart(QPainter &painter, const QSizeF &size) const;

    // The plot area of a chart of `size`.
    static QRectF plotArea(const QSizeF &size);
    double _maxY() const;
    double _mapX(const QRectF &plot, double second) const;
    static double _mapY(const QRectF &plot, double value, double maxY);
    // The time labels under the plot, ascending.
    std::vector<qint64> bottomLabelSeconds() const;

signals:
    void samplesChanged();
    void chartChanged();

private:
    void _drawTag(QPainter &painter, const QRectF &plot, const QString &text, const QColor &color, double y) const;
    static void _drawDashedLine(QPainter &painter, QPointF start, QPointF end, const QPen &pen);
    void _drawClippedMarkers(QPainter &painter, const QRectF &plot, bool downlink, const QColor &color,
                             double maxY) const;
    void _drawBottomLabels(QPainter &painter, const QRectF &plot) const;
    QFont _font(double designSize, int weight) const;

    SpeedSeries _samples;
    qreal _fixedMaxY = 0;
    bool _singleConnectionMode = false;
    qreal _fontScale = 1;
};

#pragma once

// PriceCutCounter: the value of the store's price-cut counter. The view runs
// `progress` from 0 to 1 (600 ms, linear) after restart(); each step shows
// start + (end - start) × progress, cut toward zero to a whole number while
// the value shown before and the end are both whole. Until the first step it
// shows `begin`. `text` is the shown value without trailing zeros.

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

class PriceCutCounter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double begin READ begin WRITE setBegin NOTIFY beginChanged)
    Q_PROPERTY(double end READ end WRITE setEnd NOTIFY endChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY shownChanged)
    Q_PROPERTY(double shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text NOTIFY shownChanged)

public:
    using QObject::QObject;

    static double step(double start, double end, double progress, double previous);

    double begin() const { return _begin; }
    void setBegin(double begin);
    double end() const { return _end; }
    void setEnd(double end);
    double progress() const { return _progress; }
    void setProgress(double progress);
    double shown() const { return _shown.value_or(_begin); }
    QString text() const;

    // The next run starts from the value shown now toward `end`.
    Q_INVOKABLE void restart();
    // Shows `end` at once.
    Q_INVOKABLE void showEnd();

signals:
    void beginChanged();
    void endChanged();
    void shownChanged();

private:
    double _begin = 0;
    double _end = 0;
    double _progress = 0;
    double _from = 0;
    double _to = 0;
    std::optional<double> _shown;
};

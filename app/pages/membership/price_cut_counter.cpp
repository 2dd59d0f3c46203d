/*
 * Holds the price-cut counter's values for QML: the view drives `progress`, and each change
 * recomputes the shown value from the range that restart() fixed.
 */
#include "pages/membership/price_cut_counter.h"

#include "extension/number_extension.h"

#include <cmath>

double PriceCutCounter::step(double start, double end, double progress, double previous)
{
    const double value = start + (end - start) * progress;
    // Example: from 30 to 20, progress 0.33 gives 26.7, which becomes 26. An end of 19.9 keeps the
    // fraction.
    if (isInteger(previous) && isInteger(end))
        return std::trunc(value);
    return value;
}

void PriceCutCounter::setBegin(double begin)
{
    if (begin == _begin)
        return;
    _begin = begin;
    emit beginChanged();
    // Until the first step the shown value follows `begin`, so it is announced as changed too.
    if (!_shown)
        emit shownChanged();
}

void PriceCutCounter::setEnd(double end)
{
    if (end == _end)
        return;
    _end = end;
    emit endChanged();
}

void PriceCutCounter::setProgress(double progress)
{
    _progress = progress;
    // The previous value passed in is the one shown before this step.
    _shown = step(_from, _to, progress, shown());
    emit shownChanged();
}

QString PriceCutCounter::text() const
{
    return toStringWithNoZero(shown());
}

// Emits nothing; the shown value moves at the next setProgress.
void PriceCutCounter::restart()
{
    _from = shown();
    _to = _end;
    _progress = 0;
}

void PriceCutCounter::showEnd()
{
    _shown = _end;
    emit shownChanged();
}

#include "moc_price_cut_counter.cpp"

#pragma once

// ExitRadioController: the two choice rows of the close dialog, "隐藏到任务栏
// 托盘" (tray) first and "关闭客户端" (exit). A tap on a row selects it; the
// last selected row is the dialog's answer.

#include "desktop/exit_type.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

class ExitRadioController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the close dialog")
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedChanged)
    Q_PROPERTY(QStringList labels READ labels CONSTANT)

public:
    explicit ExitRadioController(ExitType initial, QObject *parent = nullptr);

    ExitType selected() const { return _selected; }
    int selectedIndex() const { return _selected == ExitType::tray ? 0 : 1; }
    QStringList labels() const;

    // A tap on row `index` (0 tray, 1 exit).
    Q_INVOKABLE void select(int index);

signals:
    void selectedChanged();

private:
    ExitType _selected;
};

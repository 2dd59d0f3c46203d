#pragma once

// JumpType: how jump2Page moves to a page.
//  - to:     push the page (nothing when it is already on top);
//  - off:    replace the top page by it (nothing when it is already on top);
//  - offAll: remove every page above "/main", or every page when "/main" is
//            not on the stack, then push it;
//  - until:  pop pages until the named page is on top.

#include <QObject>
#include <QQmlEngine>
#include <QString>

class JumpTypes : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(JumpType)
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int { to, off, offAll, until };
    Q_ENUM(Value)
};

using JumpType = JumpTypes::Value;

// "JumpType.to", "JumpType.off", ...
QString toString(JumpType type);

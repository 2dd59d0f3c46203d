#pragma once

// The popup dialog's body (DialogPopWidget) and its rules.
//  - popDialogLayout: which layout a popup gets and the card's spacing:
//    popUpShowType 1 the picture-only layout (picture, then the close
//    button; the texts are ignored), anything else the card: a picture on
//    top when popUpShowImg is not empty (the card then moves 59 down), the
//    title row with 41 above it under a picture, else 22 above it when there
//    is body text, else 32, and 13 below it when there is body text, else 33;
//    the body when popUpShowText is not empty; the left button when
//    popUpShowBtnLeft is not empty; the right button always; the close button
//    under the card only when popUpBottomBtn is 1.
//  - PopDialogController: every control first closes the dialog and then
//    calls its callback: the picture of the picture-only layout and the right
//    button call the right one, the left button the left one, the close
//    button the close one; the card's picture does nothing. Taps after the
//    dialog began to close do nothing.
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "features_shared/popup/pop_up_model.h"

#include <QQmlEngine>
#include <QString>

#include <functional>

struct PopDialogLayout {
    bool imageOnly = false;
    bool picture = false; // the card's picture on top
    int cardTop = 0;      // how far the card moves down under its picture
    int titleTop = 0;     // space above the title row
    int titleBottom = 0;  // space below the title row
    bool body = false;
    bool leftButton = false;
    bool closeButton = false;

    bool operator==(const PopDialogLayout &) const = default;
};

PopDialogLayout popDialogLayout(const PopUpModel &popup);

class PopDialogController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the popup dialog's launcher")
    Q_PROPERTY(bool imageOnly READ imageOnly CONSTANT)
    Q_PROPERTY(QString picture READ picture CONSTANT)
    Q_PROPERTY(bool showPicture READ showPicture CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(bool showBody READ showBody CONSTANT)
    Q_PROPERTY(QString leftLabel READ leftLabel CONSTANT)
    Q_PROPERTY(bool showLeft READ showLeft CONSTANT)
    Q_PROPERTY(QString rightLabel READ rightLabel CONSTANT)
    Q_PROPERTY(bool showClose READ showClose CONSTANT)
    Q_PROPERTY(int cardTop READ cardTop CONSTANT)
    Q_PROPERTY(int titleTop READ titleTop CONSTANT)
    Q_PROPERTY(int titleBottom READ titleBottom CONSTANT)

public:
    using Callback = std::function<void()>;

    PopDialogController(PopUpModel popup, Callback onClose, Callback onLeft, Callback onRight,
                        QObject *parent = nullptr);

    const PopDialogLayout &layout() const { return _layout; }
    bool imageOnly() const { return _layout.imageOnly; }
    QString picture() const { return _popup.popUpShowImg.value_or(QString()); }
    bool showPicture() const { return _layout.picture; }
    QString title() const { return _popup.popUpShowTitle.value_or(QString()); }
    QString text() const { return _text; }
    bool showBody() const { return _layout.body; }
    QString leftLabel() const { return _popup.popUpShowBtnLeft.value_or(QString()); }
    bool showLeft() const { return _layout.leftButton; }
    QString rightLabel() const { return _popup.popUpShowBtnRight.value_or(QString()); }
    bool showClose() const { return _layout.closeButton; }
    int cardTop() const { return _layout.cardTop; }
    int titleTop() const { return _layout.titleTop; }
    int titleBottom() const { return _layout.titleBottom; }

    Q_INVOKABLE void tapPicture();
    Q_INVOKABLE void tapLeft();
    Q_INVOKABLE void tapRight();
    Q_INVOKABLE void tapClose();

private:
    void _dismissThen(const Callback &callback);

    PopUpModel _popup;
    PopDialogLayout _layout;
    QString _text;
    Callback _onClose;
    Callback _onLeft;
    Callback _onRight;
};

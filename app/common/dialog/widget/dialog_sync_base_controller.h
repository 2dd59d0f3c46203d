#pragma once

// DialogSyncBaseController: the awaited card. Its buttons close the dialog
// with the DialogDismissArea of the button; the "不再提示" box flips its state
// and reports it, and the dialog stays open.

#include "common/dialog/widget/dialog_card_controller.h"

#include <functional>

class DialogSyncBaseController : public DialogCardController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by CommonDialog")
    Q_PROPERTY(bool showNeverAgain READ showNeverAgain CONSTANT)
    Q_PROPERTY(bool neverAgain READ neverAgain NOTIFY neverAgainChanged)

public:
    DialogSyncBaseController(DialogCardOptions options, bool showNeverAgain, bool neverAgainIsSelect,
                             std::function<void(bool)> neverPressed, QObject *parent = nullptr);

    bool showNeverAgain() const { return _showNeverAgain; }
    bool neverAgain() const { return _neverAgain; }

    void confirm() override;
    void cancel() override;
    void closeButton() override;
    Q_INVOKABLE void toggleNeverAgain();

signals:
    void neverAgainChanged();

private:
    bool _showNeverAgain;
    bool _neverAgain;
    std::function<void(bool)> _neverPressed;
};

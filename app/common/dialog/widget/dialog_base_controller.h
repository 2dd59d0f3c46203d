#pragma once

// DialogBaseController: the standard card. Each button first closes the
// newest overlay entry through CommonDialog::dismiss() and then runs its
// callback, so a callback may open the next dialog at once, on top of this
// closing one.

#include "common/dialog/widget/dialog_card_controller.h"

#include <functional>

class DialogBaseController : public DialogCardController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by CommonDialog")

public:
    DialogBaseController(DialogCardOptions options, std::function<void()> confirmPressed,
                         std::function<void()> cancelPressed, QObject *parent = nullptr);

    void confirm() override;
    void cancel() override;
    void closeButton() override;

private:
    std::function<void()> _confirmPressed;
    std::function<void()> _cancelPressed;
};

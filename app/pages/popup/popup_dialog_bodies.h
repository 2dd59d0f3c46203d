#pragma once

// PopupDialogBodies: the DialogBodies of the server popup (FeatureDialog::pop:
// the popup and its three callbacks from the launcher) and of the first-run
// guide (FeatureDialog::newGuide).

#include "core/seams/dialog_bodies.h"

class PopupDialogBodies final : public DialogBodies {
public:
    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;
};

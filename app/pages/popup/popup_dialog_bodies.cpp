#include "pages/popup/popup_dialog_bodies.h"

#include "pages/popup/new_guide_controller.h"
#include "pages/popup/pop_dialog_controller.h"
#include "utils/log.h"

#include <functional>

namespace {

// A missing key, or a value of another type, gives an empty std::function, which the controller's
// taps then skip.
std::function<void()> callbackOf(const QVariantMap &arguments, const QString &key)
{
    return arguments.value(key).value<std::function<void()>>();
}

} // namespace

// Builds the dialog bodies for the popup and first-run guide kinds. Each branch makes its
// controller, passes it to its QML page as the "controller" property and lists it in the body. Any
// other kind gives no body.
std::optional<DialogBody> PopupDialogBodies::dialogBody(FeatureDialog kind, const QVariantMap &arguments)
{
    if (kind == FeatureDialog::pop) {
        const QVariant popup = arguments.value(QStringLiteral("popup"));
        // The metatype must match PopUpModel exactly; otherwise an error is logged and no dialog
        // is shown.
        if (popup.metaType() != QMetaType::fromType<PopUpModel>()) {
            Log::e(QStringLiteral("[PopupDialogBodies] 弹窗数据缺失"));
            return std::nullopt;
        }
        auto *controller = new PopDialogController(
            popup.value<PopUpModel>(), callbackOf(arguments, QStringLiteral("onClose")),
            callbackOf(arguments, QStringLiteral("onLeft")), callbackOf(arguments, QStringLiteral("onRight")));
        return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/popup/DialogPopWidget.qml")),
                          {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                          {controller}};
    }
    if (kind == FeatureDialog::newGuide) {
        auto *controller = new NewGuideController;
        return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/popup/DialogNewGuideWidget.qml")),
                          {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                          {controller}};
    }
    return std::nullopt;
}

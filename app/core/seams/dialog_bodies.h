#pragma once

// DialogBodies: the bodies of the feature dialogs, which belong to the
// features (line and mode pickers, rating prompts, server popups, update, QR,
// share, membership, payment and refund dialogs, the first-run guide). The
// dialog catalogue shows each with its own style; a body the registration
// does not give (or none registered) shows nothing, and the catalogue's
// launcher answers as for a dialog closed without a result.

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// The dialogs whose bodies a feature provides.
enum class FeatureDialog {
    evaluate,
    storePraise,
    pop,
    update,
    modelSelect,
    lineSelect,
    qrCodeHandle,
    share,
    noFreeTime,
    memberEndTips,
    memberExpiredTips,
    giftClaim,
    membershipCoupon,
    payConfirm,
    membershipExit,
    refundApplyReason,
    newGuide,
};

// A body to show: its QML component, initial properties (its controller) and
// the objects that go with the dialog.
struct DialogBody {
    QUrl source;
    QVariantMap properties;
    std::vector<QObject *> owned;
};

class DialogBodies {
public:
    virtual ~DialogBodies() = default;
    // The body of `kind` built from the launcher's arguments; nullopt when
    // there is none.
    virtual std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) = 0;
};

// DialogBodyChain: the registered DialogBodies, one per feature; a body comes
// from the first provider that gives one.
class DialogBodyChain final : public DialogBodies {
public:
    void add(std::shared_ptr<DialogBodies> provider) { _providers.push_back(std::move(provider)); }

    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override
    {
        for (const std::shared_ptr<DialogBodies> &provider : _providers) {
            if (std::optional<DialogBody> body = provider->dialogBody(kind, arguments))
                return body;
        }
        return std::nullopt;
    }

private:
    std::vector<std::shared_ptr<DialogBodies>> _providers;
};

#pragma once

// PopUpModel: one server popup, as the service delivers it in the `popUpList`
// of an init answer. Every field is optional and named after its JSON key;
// the keys are read and written in the order of the fields below.
//  - priority: higher first in a page queue (missing counts as 0);
//  - triggerTiming: 5 set aside when the list is filtered, 3 blocks its page
//    while it heads the queue;
//  - showPage: 1 or missing the home page, 2 the membership page, any other
//    value the profile page;
//  - popUpShowType: 1 the picture-only layout, otherwise the card;
//  - popUpBottomBtn: 1 shows a close button under the card;
//  - popUpRedirectLocType: 1 or 3 the right button (or the picture) carries
//    the click target, 2 the left button;
//  - popUpClickType / popUpClickUrl: the click target (0 and 5: none; for 3
//    the url is the app page code as decimal text).
// Values are taken as they are: integers must be JSON integers and texts JSON
// strings; a value of another type makes the whole record unreadable.

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

struct PopUpModel {
    using Json = nlohmann::ordered_json;

    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<qint64> type;
    std::optional<qint64> priority;
    std::optional<qint64> triggerTiming;
    std::optional<qint64> particularPage;
    std::optional<qint64> showPage;
    std::optional<qint64> popUpShowType;
    std::optional<QString> popUpShowImg;
    std::optional<QString> popUpShowTitle;
    std::optional<QString> popUpShowText;
    std::optional<QString> popUpShowBtnLeft;
    std::optional<QString> popUpShowBtnRight;
    std::optional<qint64> popUpBottomBtn;
    std::optional<qint64> popUpRedirectLocType;
    std::optional<qint64> popUpClickType;
    std::optional<QString> popUpClickUrl;

    static constexpr int kKeyCount = 17;

    // nullopt for a value that is not an object or a key of another JSON type
    // (`error` then names the key).
    static std::optional<PopUpModel> fromJson(const Json &json, QString *error = nullptr);
    // All 17 keys in order, null for a missing value.
    Json toJson() const;

    // The popup's `id` as the usage events carry it ("null" without one).
    QString idText() const;

    bool operator==(const PopUpModel &) const = default;
};

Q_DECLARE_METATYPE(PopUpModel)

// A popup in the queues: the same object from filtering to its close.
using PopUpRef = std::shared_ptr<const PopUpModel>;

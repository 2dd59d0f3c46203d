/*
 * Builds the application's and the package's request inspectors over a store adapter that calls
 * SPUtils at every read and write. Both share the same masking of each record before storage; only
 * the application's gets a hook that switches the inspector texts.
 */
#include "network/ketra_owner/app_inspector.h"

#include "network/ketra_owner/localization.h"
#include "network/log_masking.h"
#include "utils/sp_utils.h"

#include <QPointer>

namespace ketra_owner {

namespace {

// The library's key-value store, as SPUtils finds it at each call.
class LibraryStore final : public KetraStore {
public:
    QString getString(const QString &key) const override { return SPUtils::getString(key); }
    // Key and value are taken by value, so they live in the coroutine frame across the suspension.
    QCoro::Task<bool> setString(QString key, QString value) override
    {
        const bool written = co_await SPUtils::setString(key, value);
        co_return written;
    }
};

ApiResponse withoutSecrets(ApiResponse record)
{
    record.request = vrel::maskBodyForLog(record.request, true);
    record.body = vrel::maskBodyForLog(record.body, false);
    return record;
}

} // namespace

std::shared_ptr<SharedPreferencesManager> makeAppInspector(Localization *texts, OwnerKetra switches)
{
    SharedPreferencesManager::LanguageHook switchTexts;
    if (texts) {
        // QPointer lets the hook skip a Localization deleted before a settings read calls it; with
        // null texts no hook is set at all.
        switchTexts = [texts = QPointer<Localization>(texts)](Language language) {
            if (texts)
                texts->updateLocalization(language);
        };
    }
    return std::make_shared<SharedPreferencesManager>(std::make_shared<LibraryStore>(), switches,
                                                      std::move(switchTexts), &withoutSecrets);
}

std::shared_ptr<SharedPreferencesManager> makePackageInspector(OwnerKetra switches)
{
    return std::make_shared<SharedPreferencesManager>(std::make_shared<LibraryStore>(), switches,
                                                      SharedPreferencesManager::LanguageHook(), &withoutSecrets);
}

} // namespace ketra_owner

/*
 * Backs the inspector's settings screen by keeping a working copy of the settings. The constructor
 * copies the stored settings into _working, and each setter builds a new Settings through copyWith
 * that changes one field. _saveSettings then makes that copy current, starts the store without
 * awaiting it and emits settingsChanged. The menus are built from the method menu list and the
 * nine-entry alignment table. The texts come from the Localization, or from the English table when
 * there is none.
 */
#include "pages/ketra/ketra_settings_controller.h"

#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "network/ketra_owner/ketra_display.h"
#include "network/ketra_owner/localization.h"
#include "routes/navigator.h"
#include "utils/log.h"
#include "vrel_async/shared_task.h"

#include <cmath>
#include <exception>

using ketra_owner::Alignment;
using ketra_owner::HttpMethod;
using ketra_owner::Language;
using ketra_owner::Localization;
using ketra_owner::SharedPreferencesManager;

namespace {

struct NamedAlignment {
    const char *name;
    Alignment alignment;
};

// This table drives both the alignment menu and alignmentMenuTitle; x runs from -1 (left) to 1
// (right) and y from -1 (top) to 1 (bottom), so {1, -1} is TopRight.
constexpr NamedAlignment kAlignments[] = {
    {"BottomCenter", {0, 1}}, {"BottomLeft", {-1, 1}}, {"BottomRight", {1, 1}},
    {"Center", {0, 0}},       {"CenterLeft", {-1, 0}}, {"CenterRight", {1, 0}},
    {"TopCenter", {0, -1}},   {"TopLeft", {-1, -1}},   {"TopRight", {1, -1}},
};

} // namespace

KetraSettingsController::Parts KetraSettingsController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<SharedPreferencesManager>(), registry.find<Localization>()};
}

KetraSettingsController::KetraSettingsController(Parts parts, QObject *parent)
    : QObject(parent), _inspector(parts.inspector), _texts(parts.texts)
{
    // Without a storage manager, _working keeps a default-constructed Settings.
    if (_inspector)
        _working = _inspector->settings();
    if (_texts)
        connect(_texts.data(), &Localization::changed, this, &KetraSettingsController::textsChanged);
}

QVariantMap KetraSettingsController::texts() const
{
    return _texts ? _texts->strings() : Localization::table(Language::english);
}

bool KetraSettingsController::rightToLeft() const
{
    return _texts && _texts->rightToLeft();
}

QVariantList KetraSettingsController::methodEntries() const
{
    QVariantList out;
    for (HttpMethod method : ketra_owner::kMethodMenu) {
        // The entry's method is the enum's integer value, the same number that setHttpMethod and
        // methodName take.
        const int position = static_cast<int>(method);
        out.append(QVariantMap{{QStringLiteral("name"), methodName(position)},
                               {QStringLiteral("method"), position},
                               {QStringLiteral("color"), methodColor(position)}});
    }
    return out;
}

QVariantList KetraSettingsController::alignmentEntries() const
{
    QVariantList out;
    for (const NamedAlignment &entry : kAlignments)
        out.append(QVariantMap{{QStringLiteral("name"), QString::fromLatin1(entry.name)},
                               {QStringLiteral("x"), entry.alignment.x},
                               {QStringLiteral("y"), entry.alignment.y}});
    return out;
}

QString KetraSettingsController::alignmentMenuTitle(const Alignment &alignment)
{
    for (const NamedAlignment &entry : kAlignments) {
        // Only an exact match of both coordinates names an entry, so {0.5, 0} gives an empty
        // title.
        if (entry.alignment == alignment)
            return QString::fromLatin1(entry.name);
    }
    return QString();
}

QString KetraSettingsController::methodName(int method) const
{
    // Out-of-range numbers and HttpMethod::none both get the localized "all" label; any other
    // number gives the method's name in upper case.
    if (method < 0 || method >= ketra_owner::kHttpMethodCount || method == static_cast<int>(HttpMethod::none))
        return texts().value(QStringLiteral("all")).toString();
    return ketra_owner::httpMethodName(static_cast<HttpMethod>(method)).toUpper();
}

QColor KetraSettingsController::methodColor(int method) const
{
    // The colour is keyed on the label rather than the number, so it follows the same text that
    // methodName returns.
    return ketra_owner::KetraDisplay::methodColor(methodName(method));
}

QString KetraSettingsController::languageName(int language) const
{
    // Only 1 maps to Urdu; every other number, including out-of-range ones, gives the English
    // name.
    return ketra_owner::languageName(language == 1 ? Language::urdu : Language::english);
}

void KetraSettingsController::setShowNotification(bool on)
{
    // copyWith takes its fields by position, and {} keeps a field as it is; the notification
    // switch is the seventh argument.
    _saveSettings(_working.copyWith({}, {}, {}, {}, {}, {}, on));
}

void KetraSettingsController::setDurationSlider(double value)
{
    // The slider value is truncated toward zero to whole seconds, so 4.9 stores 4 s.
    _saveSettings(_working.copyWith({}, std::chrono::seconds(static_cast<qint64>(std::trunc(value)))));
}

void KetraSettingsController::setAlignment(double x, double y)
{
    _saveSettings(_working.copyWith({}, {}, {}, {}, Alignment{x, y}));
}

void KetraSettingsController::setHttpMethod(int method)
{
    if (method < 0 || method >= ketra_owner::kHttpMethodCount)
        return;
    _saveSettings(_working.copyWith({}, {}, static_cast<HttpMethod>(method)));
}

void KetraSettingsController::setShowRequestsStats(bool on)
{
    _saveSettings(_working.copyWith({}, {}, {}, {}, {}, {}, {}, on));
}

void KetraSettingsController::setThresholdSlider(double value)
{
    // The threshold is copyWith's first field; 12.7 stores 12.
    _saveSettings(_working.copyWith(static_cast<qint64>(std::trunc(value))));
}

void KetraSettingsController::setShowDeleteConfirmDialog(bool on)
{
    _saveSettings(_working.copyWith({}, {}, {}, {}, {}, on));
}

void KetraSettingsController::setLanguage(int language)
{
    // An out-of-range language is dropped without saving or signalling.
    if (language < 0 || language >= ketra_owner::kLanguageCount)
        return;
    _saveSettings(_working.copyWith({}, {}, {}, static_cast<Language>(language)));
}

void KetraSettingsController::back()
{
    navBack();
}

void KetraSettingsController::_saveSettings(ketra_owner::Settings settings)
{
    // The working copy changes before the write starts, so the screen shows the new value even if
    // the store later fails.
    _working = settings;
    if (_inspector) {
        // The write is not awaited. A std::exception from it is only logged, and any other error
        // is dropped.
        vrel::async::startDetached(_inspector->setSettings(settings), [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                Log::e(QStringLiteral("[KetraSettings] the settings were not stored: ") + QString::fromUtf8(e.what()));
            } catch (...) {
            }
        });
    }
    // Emitted even without a storage manager, so the controls still follow the working copy.
    emit settingsChanged();
}

#include "moc_ketra_settings_controller.cpp"

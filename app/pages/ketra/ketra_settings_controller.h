#pragma once

// KetraSettingsController: the request inspector's settings screen. It starts
// from the inspector's current settings as its working settings; every change
// of a control replaces the working settings, has them stored without waiting
// for the write (the current settings follow once written) and shows them at
// once. A slider's value is cut to a whole number (the duration slider's to
// whole seconds). The texts are the inspector's current table, and the screen
// is laid out right to left while it is Urdu; a language chosen here shows at
// the inspector's next settings read, not on this screen.
//
// Without an inspector in the registry it shows the default settings and
// stores nothing. Lives as long as its route. Main thread only.

#include "core/dependency_registry.h"
#include "my_http_client/ketra_owner/settings.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace ketra_owner {
class Localization;
class SharedPreferencesManager;
} // namespace ketra_owner

class KetraSettingsController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the inspector settings route")
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY textsChanged)
    Q_PROPERTY(QColor primaryColor READ primaryColor CONSTANT)
    Q_PROPERTY(bool showNotification READ showNotification NOTIFY settingsChanged)
    Q_PROPERTY(int durationSeconds READ durationSeconds NOTIFY settingsChanged)
    Q_PROPERTY(double alignmentX READ alignmentX NOTIFY settingsChanged)
    Q_PROPERTY(double alignmentY READ alignmentY NOTIFY settingsChanged)
    Q_PROPERTY(QString alignmentTitle READ alignmentTitle NOTIFY settingsChanged)
    Q_PROPERTY(int httpMethod READ httpMethod NOTIFY settingsChanged)
    Q_PROPERTY(bool showRequestsStats READ showRequestsStats NOTIFY settingsChanged)
    Q_PROPERTY(int apiThresholds READ apiThresholds NOTIFY settingsChanged)
    Q_PROPERTY(bool showDeleteConfirmDialog READ showDeleteConfirmDialog NOTIFY settingsChanged)
    Q_PROPERTY(int language READ language NOTIFY settingsChanged)
    // The method menu's entries in menu order: {name, method, color}.
    Q_PROPERTY(QVariantList methodEntries READ methodEntries NOTIFY textsChanged)
    // The alignment menu's entries in menu order: {name, x, y}.
    Q_PROPERTY(QVariantList alignmentEntries READ alignmentEntries CONSTANT)

public:
    // The inspector's primary colour.
    static constexpr QRgb kPrimaryColor = 0xFF01569A;

    // The inspector's storage and texts (either may be missing).
    struct Parts {
        ketra_owner::SharedPreferencesManager *inspector = nullptr;
        ketra_owner::Localization *texts = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit KetraSettingsController(Parts parts, QObject *parent = nullptr);

    const ketra_owner::Settings &working() const { return _working; }

    QVariantMap texts() const;
    bool rightToLeft() const;
    QColor primaryColor() const { return QColor(kPrimaryColor); }
    bool showNotification() const { return _working.showNotification; }
    int durationSeconds() const { return static_cast<int>(_working.duration.count()); }
    double alignmentX() const { return _working.notificationAlignment.x; }
    double alignmentY() const { return _working.notificationAlignment.y; }
    QString alignmentTitle() const { return alignmentMenuTitle(_working.notificationAlignment); }
    int httpMethod() const { return static_cast<int>(_working.httpMethod); }
    bool showRequestsStats() const { return _working.showRequestsStats; }
    int apiThresholds() const { return static_cast<int>(_working.apiThresholds); }
    bool showDeleteConfirmDialog() const { return _working.showDeleteConfirmDialog; }
    int language() const { return static_cast<int>(_working.language); }
    QVariantList methodEntries() const;
    QVariantList alignmentEntries() const;

    // The name of one of the nine standard alignments; empty for any other.
    static QString alignmentMenuTitle(const ketra_owner::Alignment &alignment);

    Q_INVOKABLE void setShowNotification(bool on);
    Q_INVOKABLE void setDurationSlider(double value);
    Q_INVOKABLE void setAlignment(double x, double y);
    Q_INVOKABLE void setHttpMethod(int method);
    Q_INVOKABLE void setShowRequestsStats(bool on);
    Q_INVOKABLE void setThresholdSlider(double value);
    Q_INVOKABLE void setShowDeleteConfirmDialog(bool on);
    Q_INVOKABLE void setLanguage(int language);
    // The bar's back arrow.
    Q_INVOKABLE void back();

    // The menus' label of a method and of a language.
    Q_INVOKABLE QString methodName(int method) const;
    Q_INVOKABLE QColor methodColor(int method) const;
    Q_INVOKABLE QString languageName(int language) const;

signals:
    void textsChanged();
    void settingsChanged();

private:
    void _saveSettings(ketra_owner::Settings settings);

    ketra_owner::SharedPreferencesManager *_inspector = nullptr;
    QPointer<ketra_owner::Localization> _texts;
    ketra_owner::Settings _working;
};

/*
 * Maps a DialogColorTheme to its display name and its palette. toString reads the key through Qt's
 * meta-enum and prefixes "DialogColorTheme."; a value with no key gives just the prefix. of()
 * gives both themes the same card, title, content and cancel background. Membership switches the
 * cancel text, confirm colours, never-again text, tick icons and link to its own values.
 */
#include "common/dialog/dialog_color_theme.h"

#include "utils/asset_source.h"

#include <QMetaEnum>

QString toString(DialogColorTheme theme)
{
    // valueToKey returns null for an unknown value, and the ternary turns that into an empty name
    // instead of passing null to fromLatin1.
    const char *name = QMetaEnum::fromType<DialogColorTheme>().valueToKey(theme);
    return QStringLiteral("DialogColorTheme.") + QString::fromLatin1(name != nullptr ? name : "");
}

DialogPalette DialogPalette::of(DialogColorTheme theme)
{
    const bool membership = theme == DialogColorTheme::membership;
    DialogPalette palette;
    palette.cardBackground = QColor::fromRgba(0xFF2A2A2E);
    // The library's default text colour is white on its dark pages.
    palette.titleText = QColor::fromRgba(0xFFFFFFFF);
    palette.contentText = QColor::fromRgba(0xFFDADADA);
    palette.cancelBackground = QColor::fromRgba(0xFF3A3A40);
    palette.cancelText = QColor::fromRgba(membership ? 0xFFF5F5F5 : 0xFFFFFFFF);
    palette.confirmBackground = QColor::fromRgba(membership ? 0xFFFFDB67 : 0xFF30D876);
    palette.confirmText = QColor::fromRgba(membership ? 0xFF332F21 : 0xFF0A2E14);
    palette.neverAgainText = QColor::fromRgba(membership ? 0xFFAEAEAE : 0xFF576280);
    palette.tickSelected = assetSource(membership ? QStringLiteral("assets/svg/ic_membership_agreement_selected.svg")
                                                  : QStringLiteral("assets/svg/icon_dialog_again_select.svg"));
    palette.tickUnselected =
        assetSource(membership ? QStringLiteral("assets/svg/ic_membership_agreement_unselected.svg")
                               : QStringLiteral("assets/svg/icon_dialog_again_noselect.svg"));
    palette.link = QColor::fromRgba(membership ? 0xFFC59652 : 0xFF30D876);
    return palette;
}

#include "moc_dialog_color_theme.cpp"

/*
 * Converts QR dialog kinds to and from their text form, "QRCodeType." followed by the enumerator
 * name; qrCodeTypeOf accepts either the enum value itself or that text.
 */
#include "features_shared/qr_code/qr_code_type.h"

#include <array>

namespace {

// The kinds whose text qrCodeTypeOf compares against, one per enumerator.
constexpr std::array kTypes{QRCodeType::qrCodePay, QRCodeType::urlPayWeb, QRCodeType::wxLogin};

} // namespace

QString toString(QRCodeType type)
{
    switch (type) {
    case QRCodeType::qrCodePay:
        return QStringLiteral("QRCodeType.qrCodePay");
    case QRCodeType::urlPayWeb:
        return QStringLiteral("QRCodeType.urlPayWeb");
    case QRCodeType::wxLogin:
        return QStringLiteral("QRCodeType.wxLogin");
    }
    return QString();
}

std::optional<QRCodeType> qrCodeTypeOf(const QVariant &kind)
{
    // Only an exact metatype match counts: an integer or any other variant type gives nullopt
    // rather than a converted value.
    if (kind.metaType() == QMetaType::fromType<QRCodeType>())
        return kind.value<QRCodeType>();
    if (kind.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString text = kind.toString();
    for (QRCodeType type : kTypes) {
        if (toString(type) == text)
            return type;
    }
    return std::nullopt;
}

#include "moc_qr_code_type.cpp"

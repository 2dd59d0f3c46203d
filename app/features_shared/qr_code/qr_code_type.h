#pragma once

// QRCodeType: what the QR dialog shows: a QR code of an address (qrCodePay),
// a small embedded payment page (urlPayWeb) or the embedded WeChat login page
// (wxLogin).

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <optional>

class QRCodeTypes : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(QRCodeType)
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int { qrCodePay, urlPayWeb, wxLogin };
    Q_ENUM(Value)
};

using QRCodeType = QRCodeTypes::Value;

// "QRCodeType.qrCodePay", "QRCodeType.urlPayWeb", "QRCodeType.wxLogin".
QString toString(QRCodeType type);
// The kind a launcher was given: the value itself or its text form.
std::optional<QRCodeType> qrCodeTypeOf(const QVariant &kind);

#pragma once

// PhoneCodeForm: the phone-and-code form the SMS-code screens share (the
// login, binding a phone number): the phone field and its clear mark, the code
// field, the code button (whether it may send, its countdown and its text) and
// the time of the last code request that passed the button's checks. The
// screen's controller derives from it and decides what an edit or a tap does;
// the form keeps the values and tells the view when they change. When the
// countdown ends, the button may send again. Main thread only.

#include "features_shared/login/phone_code_countdown.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

class PhoneCodeForm : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)
    Q_PROPERTY(bool hasPhoneText READ hasPhoneText NOTIFY phoneChanged)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY codeButtonChanged)
    Q_PROPERTY(bool isCountingDown READ isCountingDown NOTIFY codeButtonChanged)
    Q_PROPERTY(QString codeButtonText READ codeButtonText NOTIFY codeButtonChanged)
    Q_PROPERTY(int countdownSeconds READ countdownSeconds NOTIFY codeButtonChanged)

public:
    // The least time between two code requests.
    static constexpr qint64 kMinSendGapMs = 3000;

    QString phone() const { return _phone; }
    QString code() const { return _code; }
    bool hasPhoneText() const { return !_phone.isEmpty(); }
    bool canSendCode() const { return _canSendCode; }
    bool isCountingDown() const { return _countdown.isRunning(); }
    QString codeButtonText() const { return _countdown.label(); }
    int countdownSeconds() const { return _countdown.seconds(); }
    qint64 lastSendTime() const { return _lastSendTime; }

signals:
    void phoneChanged();
    void codeButtonChanged();

protected:
    explicit PhoneCodeForm(PhoneCodeCountdown::Style style, QObject *parent = nullptr);

    // A new phone text; the button may send once it holds 11 characters.
    void setPhone(const QString &phone);
    // Both fields hold a whole entry: 11 characters of phone, 6 of code.
    bool fieldsComplete() const { return _code.length() == 6 && _phone.length() == 11; }

    QString _phone;
    QString _code;
    bool _canSendCode = false;
    qint64 _lastSendTime = 0;
    PhoneCodeCountdown _countdown;
};

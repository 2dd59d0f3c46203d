/*
 * Keeps the form's values and relays every countdown change to the view as a code-button change.
 */
#include "features_shared/login/phone_code_form.h"

PhoneCodeForm::PhoneCodeForm(PhoneCodeCountdown::Style style, QObject *parent) : QObject(parent), _countdown(style)
{
    connect(&_countdown, &PhoneCodeCountdown::changed, this, &PhoneCodeForm::codeButtonChanged);
    connect(&_countdown, &PhoneCodeCountdown::finished, this, [this] {
        // The end of a countdown re-enables sending whatever the phone text now holds.
        _canSendCode = true;
        emit codeButtonChanged();
    });
}

void PhoneCodeForm::setPhone(const QString &phone)
{
    _phone = phone;
    // Set by length alone, so this holds even while a countdown runs.
    _canSendCode = phone.length() == 11;
    emit phoneChanged();
    emit codeButtonChanged();
}

#include "moc_phone_code_form.cpp"

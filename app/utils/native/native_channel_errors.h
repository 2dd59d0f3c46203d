#pragma once

// How a call on a native channel can fail on the library's side.

#include <QString>
#include <QVariant>

#include <stdexcept>

// The program answered the call with an error (an upper-case code and a
// message without details).
class NativeChannelError : public std::runtime_error {
public:
    NativeChannelError(QString code, QString message);
    const QString &code() const { return _code; }
    const QString &message() const { return _message; }

private:
    QString _code;
    QString _message;
};

// No handler answers the method on that channel.
class NativeMissingHandlerError : public std::runtime_error {
public:
    NativeMissingHandlerError(const QString &method, const QString &channel);
};

// The call could not be sent, or its answer is not of the expected kind.
class NativeCallFailure : public std::runtime_error {
public:
    explicit NativeCallFailure(const QString &message);
};

// An argument refused before anything is sent.
class NativeArgumentError : public std::invalid_argument {
public:
    NativeArgumentError(QString name, const QString &message, QVariant value);
    const QString &name() const { return _name; }
    const QVariant &value() const { return _value; }

private:
    QString _name;
    QVariant _value;
};

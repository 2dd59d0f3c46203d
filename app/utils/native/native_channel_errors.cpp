/*
 * Builds the messages of the native channel's four exception types and passes each to its standard
 * base, so what() gives one line of text. The error type and the argument type also keep their
 * parts for callers to read back.
 */
#include "utils/native/native_channel_errors.h"

NativeChannelError::NativeChannelError(QString code, QString message)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()), _code(std::move(code)),
      _message(std::move(message))
{
}

NativeMissingHandlerError::NativeMissingHandlerError(const QString &method, const QString &channel)
    : std::runtime_error(
          QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel).toStdString())
{
}

NativeCallFailure::NativeCallFailure(const QString &message) : std::runtime_error(message.toStdString()) {}

// The value is shown through QVariant::toString(), so a value with no text form shows as empty
// quotes.
NativeArgumentError::NativeArgumentError(QString name, const QString &message, QVariant value)
    : std::invalid_argument(
          QStringLiteral("Invalid argument (%1): %2: \"%3\"").arg(name, message, value.toString()).toStdString()),
      _name(std::move(name)), _value(std::move(value))
{
}

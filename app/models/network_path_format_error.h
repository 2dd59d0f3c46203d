#pragma once

// A reply of the program's network path probe that cannot be read, or two
// stages that cannot be joined; the message is the one the user's log shows.

#include <QString>

#include <stdexcept>

class NetworkPathFormatError : public std::runtime_error {
public:
    explicit NetworkPathFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message)
    {
    }
    const QString &message() const { return _message; }

private:
    QString _message;
};

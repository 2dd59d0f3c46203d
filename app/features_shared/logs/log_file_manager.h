#pragma once

// LogFileManager: hands the proxy core's log files ("h-access.log",
// "h-error.log" in LogPathManager's folder) and a snapshot of the in-memory
// log history to the share service its caller hands it (ShareService; the
// paths go to the clipboard without one).
//  - shareLogFiles: neither file there: the message "没有找到日志文件"; one
//    of them: that file is shared at once; both: the choice sheet with "log"
//    (the console snapshot), the access log and the error log. Dismissing the
//    sheet shares nothing; any other failure: "操作失败：" + error.
//  - _shareSingleFile: one file with the subject "Xray 日志文件 - " + name; a
//    failure: "分享失败：" + error.
//  - shareConsoleLog: writes the history into a new file
//    "log-<time>-.log" of the log folder (time: local time to the
//    microsecond, only characters a Windows file name allows) and shares it
//    without a subject; a failure is logged only.
//
// LogShareHost is the calling page's side: its messages (snack bars) and the
// choice sheet, both drawn by LogShareOverlay.qml. A page that closes while
// its sheet is open dismisses it; nothing is shown on it afterwards.
// Main thread only.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class ShareService;

namespace vrel::async {
template<typename T>
class Completion;
} // namespace vrel::async

class LogShareHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the developer tools' controllers")
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    // Maps {title, subtitle, icon} in their order.
    Q_PROPERTY(QVariantList sheetEntries READ sheetEntries NOTIFY sheetChanged)

public:
    explicit LogShareHost(QObject *parent = nullptr);
    ~LogShareHost() override;

    bool sheetOpen() const { return static_cast<bool>(_choice); }
    QVariantList sheetEntries() const { return _entries; }
    QStringList messages() const { return _messages; }

    // A message at the bottom of the page.
    void showMessage(const QString &text);
    // Opens the sheet; the chosen entry's index, or none when dismissed.
    QCoro::Task<std::optional<int>> choose(QVariantList entries);
    // The page is gone: an open sheet is dismissed.
    void close();
    bool closed() const { return _closed; }

    // The sheet's answer: an entry's index, or -1 when dismissed.
    Q_INVOKABLE void finishChoice(int index);

signals:
    void sheetChanged();
    void messageShown(const QString &text);

private:
    QVariantList _entries;
    QStringList _messages;
    std::shared_ptr<vrel::async::Completion<std::optional<int>>> _choice;
    bool _closed = false;
};

class LogFileManager {
public:
    LogFileManager() = delete;

    static inline const QString kSubjectPrefix = QStringLiteral("Xray 日志文件 - ");

    static QCoro::Task<> shareLogFiles(ShareService *share, QPointer<LogShareHost> context);
    static QCoro::Task<> _shareSingleFile(ShareService *share, QPointer<LogShareHost> context, QString file,
                                          QString name);
    static QCoro::Task<> shareConsoleLog(ShareService *share);
    // Hands files to the share service (false: the user passed nothing on),
    // or puts their paths, one a line, on the clipboard without one. Throws
    // what the share service throws.
    static QCoro::Task<bool> shareFiles(ShareService *share, QStringList paths, QString subject);

    // The history as the snapshot holds it: per entry its level and time,
    // then its message, then a line break.
    static QString consoleLogText();
    // "yyyyMMdd_HHmmss_" and the microseconds (6 digits) of `time` (local).
    static QString timeText(const QDateTime &time, int micros);
    // "log-" + time text + "-" + ".log" in the log folder; none without one.
    static std::optional<QString> getConsoleLogPath(const QString &timeText);
    // Writes `text` into a new file at `path` (and its missing folders);
    // throws std::runtime_error when it cannot.
    static void writeNewFile(const QString &path, const QString &text);
};

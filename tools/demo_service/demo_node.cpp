/*
 * Runs the demo's local proxy node. start picks a free port and a new random salt, token and user
 * id for the FakeNode endpoint, and points the endpoint's core configuration at that port and
 * user. It then writes a v2ray configuration with the same port and user and starts v2ray as a
 * child process. stop ends the child first and then stops the endpoint, and the destructor calls
 * stop.
 */
#include "demo_node.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>

namespace {

QString randomText()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// A port that was free on 127.0.0.1 a moment ago.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The probe closes on return, which frees the port for the core; another process may take it
    // in between. The result is 0 when nothing could listen.
    return probe.serverPort();
}

} // namespace

DemoNode::DemoNode(const TlsIdentity &identity, QString folder) : _endpoint(identity), _folder(std::move(folder))
{
    _endpoint.server().setRecording(false);
}

DemoNode::~DemoNode()
{
    stop();
}

bool DemoNode::start(QString *error)
{
    const quint16 corePort = freePort();
    const QString userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _endpoint.setSalt(randomText());
    _endpoint.setToken(randomText());
    _endpoint.setPort(QString::number(corePort));
    _endpoint.setDirectLine(false);
    // The client's proxy outbound gets this port and user id, which must match the core's VMess
    // inbound written in _startCore.
    _endpoint.setCoreConfig(FakeNode::coreConfig(QStringLiteral("127.0.0.1"), corePort, userId));
    if (!_endpoint.start()) {
        if (error != nullptr)
            *error = QStringLiteral("the node cannot listen on 127.0.0.1");
        return false;
    }
    // A missing or failed core only warns: the endpoint stays up and start still returns true.
    if (corePort == 0 || !_startCore(corePort, userId))
        qWarning("vrel-demo-service: the node's proxy core is not running; boosts will find no node");
    return true;
}

void DemoNode::stop()
{
    if (_core) {
        _core->terminate();
        // Waits up to 3 s for SIGTERM to work, then kills the process and waits again, so the
        // child has ended before the QProcess is destroyed.
        if (!_core->waitForFinished(3000)) {
            _core->kill();
            _core->waitForFinished(3000);
        }
        _core.reset();
    }
    _endpoint.stop();
}

bool DemoNode::coreRunning() const
{
    return _core && _core->state() == QProcess::Running;
}

bool DemoNode::_startCore(quint16 port, const QString &userId)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (program.isEmpty())
        return false;
    const Json client = {{"id", userId.toStdString()}, {"alterId", 0}};
    const Json config = {
        {"log", {{"loglevel", "warning"}}},
        {"inbounds", Json::array({{{"tag", "vmessIn"},
                                   {"listen", "127.0.0.1"},
                                   {"port", port},
                                   {"protocol", "vmess"},
                                   {"settings", {{"clients", Json::array({client})}}}}})},
        {"outbounds", Json::array({{{"tag", "direct"}, {"protocol", "freedom"}, {"settings", Json::object()}}})}};
    if (!QDir().mkpath(_folder))
        return false;
    const QString path = QDir(_folder).filePath(QStringLiteral("v2ray-node.json"));
    QSaveFile file(path);
    const QByteArray text = QByteArray::fromStdString(config.dump(2));
    // QSaveFile writes to a temporary file and replaces the configuration only on commit, so a
    // failed write leaves no half-written file at the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return false;

    _core = std::make_unique<QProcess>();
    // The core's stderr goes to this process's stderr, and its stdout is dropped.
    _core->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _core->setStandardOutputFile(QProcess::nullDevice());
    // The core ends with this process, however it ends.
    _core->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    _core->start(program, {QStringLiteral("-config"), path});
    // On a failed start, _core stays set, so coreRunning reports false and stop still cleans up.
    return _core->waitForStarted(5000);
}

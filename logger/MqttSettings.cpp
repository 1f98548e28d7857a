/*
 * Reads and formats the broker settings: a URL becomes host, port and TLS flag and is rendered
 * back for messages, the default topic prefix comes from this machine's host name, and the
 * password comes from a file's first line or the environment.
 */
#include "logger/MqttSettings.h"

#include "logger/MqttMessages.h"

#include <QFile>
#include <QSysInfo>
#include <QUrl>
#include <stdexcept>

QString TMqttBroker::Url() const {
    const QString host =
        Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + Host + QLatin1Char(']') : Host;
    return QStringLiteral("%1://%2:%3").arg(Tls ? "mqtts" : "mqtt", host).arg(Port);
}

std::optional<QString> ParseMqttUrl(const QString& url, TMqttBroker& broker) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() ||
        (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        parsed.host().isEmpty() || !parsed.userInfo().isEmpty() ||
        !(parsed.path().isEmpty() || parsed.path() == QLatin1String("/")) || parsed.hasQuery() ||
        parsed.hasFragment())
        return QStringLiteral("is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    // Filled in a local copy so that the caller's broker stays untouched on every error return.
    TMqttBroker read;
    read.Host = parsed.host();
    read.Tls = scheme == QLatin1String("mqtts");
    read.Port = parsed.port(read.Tls ? 8883 : 1883);
    if (read.Port < 1)
        return QStringLiteral("has no port in 1..65535");
    broker = read;
    return std::nullopt;
}

QString DefaultMqttPrefix() {
    return QStringLiteral("uego/") + MqttTopicLevel(QSysInfo::machineHostName());
}

QString MqttPassword(const QString& file) {
    if (file.isEmpty())
        return qEnvironmentVariable("UEGO_MQTT_PASSWORD");
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read the password file %1: %2")
                                     .arg(file, in.errorString())
                                     .toStdString());
    QByteArray line = in.readLine();
    // Strips both line ends, so a file saved with CRLF line endings yields the same password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

/*
 * Turns one log row into MQTT messages: a retained bare value for each valid channel's lambda and
 * each valid port's supply and warm-up flag, then one record, not retained, gathering the same
 * values with the row's time. Each value's text is made once and used both as its own payload and
 * inside the record, so the two never differ in rounding. The JSON is put together by hand to keep
 * members in the row's order, with Qt used only to quote and escape strings.
 */
#include "logger/MqttMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

QByteArray Number(double value, int decimals) {
    return QByteArray::number(value, 'f', decimals);
}

// A string as JSON writes it, quotes and escapes included.
QByteArray JsonString(const QString& text) {
    // A one-element array, "[" and "]" stripped: a"b becomes ["a\"b"], then "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// "key":value pairs joined into an object, in the order given (the log's column order,
// which a JSON object of Qt's own would sort).
QByteArray JsonObject(const std::vector<std::pair<QString, QByteArray>>& members) {
    QByteArray object = "{";
    for (const auto& [key, value] : members) {
        // More than "{" means a member is already in, so every member but the first is preceded by
        // a comma.
        if (object.size() > 1)
            object += ',';
        object += JsonString(key) + ':' + value;
    }
    return object + '}';
}

QByteArray Topic(const QString& prefix, const QString& name, const char* leaf) {
    return (prefix + QLatin1Char('/') + MqttTopicLevel(name) + QLatin1Char('/') +
            QLatin1String(leaf))
        .toUtf8();
}

QString IsoTime(const QDateTime& time) {
    // The text carries the offset the time was taken with, in ISO 8601 with milliseconds.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

QString MqttTopicLevel(const QString& name) {
    // "front/left#1" becomes "front_left_1": one topic level, which a subscriber's wildcard cannot
    // be mistaken for.
    QString level = name;
    for (QChar special : {QLatin1Char('+'), QLatin1Char('#'), QLatin1Char('/')})
        level.replace(special, QLatin1Char('_'));
    return level;
}

QByteArray MqttStatusTopic(const QString& prefix) {
    return (prefix + QLatin1String("/status")).toUtf8();
}

std::vector<TMqttMessage> MqttMessages(const QString& prefix, const TMqttRow& row) {
    std::vector<TMqttMessage> messages;
    // Filled in the same pass and order as the bare messages, so the record lists what was
    // published.
    std::vector<std::pair<QString, QByteArray>> lambda, supply, warmUp;
    for (const TMqttChannelValue& channel : row.Channels) {
        if (!channel.Valid)
            continue;
        const QByteArray value = Number(channel.Lambda, 3);
        messages.push_back({Topic(prefix, channel.Name, "lambda"), value, true});
        lambda.emplace_back(channel.Name, value);
    }
    for (const TMqttPortValues& port : row.Ports) {
        if (!port.Valid)
            continue;
        const QByteArray volts = Number(port.SupplyVolts, 2);
        const QByteArray flag = port.WarmUp ? "1" : "0";
        messages.push_back({Topic(prefix, port.Name, "supply"), volts, true});
        messages.push_back({Topic(prefix, port.Name, "warmup"), flag, true});
        supply.emplace_back(port.Name, volts);
        warmUp.emplace_back(port.Name, flag);
    }
    // No valid channel or port: no record with empty objects either.
    if (messages.empty())
        return messages;
    const QByteArray record = JsonObject({{QStringLiteral("time"), JsonString(IsoTime(row.Time))},
                                          {QStringLiteral("lambda"), JsonObject(lambda)},
                                          {QStringLiteral("supply"), JsonObject(supply)},
                                          {QStringLiteral("warmup"), JsonObject(warmUp)}});
    messages.push_back({(prefix + QLatin1String("/record")).toUtf8(), record, false});
    return messages;
}

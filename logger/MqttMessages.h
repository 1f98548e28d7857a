#pragma once
// What a row of the log becomes on an MQTT broker: retained bare values per channel and per
// port, for dashboards that show the latest value, and one JSON record per row, for a
// time-series store. A channel or port without a valid answer gives nothing, so that no
// consumer ever takes an old value for a new one.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

// One controller's port in a row: its name (COM5), supply and warm-up flag.
struct TMqttPortValues {
    QString Name;
    double SupplyVolts = 0;
    bool WarmUp = false;
    bool Valid = false; // its exchange of the round gave a valid answer
};

struct TMqttChannelValue {
    QString Name; // as the log's column heads it
    double Lambda = 0;
    bool Valid = false;
};

// One round: its request time (with its UTC offset), every port and every channel.
struct TMqttRow {
    QDateTime Time;
    std::vector<TMqttPortValues> Ports;
    std::vector<TMqttChannelValue> Channels;
};

struct TMqttMessage {
    QByteArray Topic;
    QByteArray Payload;
    bool Retain = false;
};

// A name as one level of a topic: the wildcards + and # and the level separator / become _.
QString MqttTopicLevel(const QString& name);

// The availability topic: PREFIX/status.
QByteArray MqttStatusTopic(const QString& prefix);

// PREFIX/<channel>/lambda (three decimals), PREFIX/<port>/supply (two) and
// PREFIX/<port>/warmup (0 or 1), retained, then PREFIX/record, not retained:
// {"time":"…","lambda":{"CH1":0.988,…},"supply":{"COM5":12.55},"warmup":{"COM5":0}}.
// Nothing for a row without any valid value.
std::vector<TMqttMessage> MqttMessages(const QString& prefix, const TMqttRow& row);

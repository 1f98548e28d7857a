// The publisher of a build without an MQTT client library (the Windows cross build, until
// libmosquitto is built there too): --mqtt is read as anywhere, and a run asking for it
// ends at its start saying why.
#include "logger/MqttPublisher.h"

TMqttPublisher::TMqttPublisher(const TMqttSettings& settings, QObject* parent)
    : QObject(parent), FSettings(settings), FQueue(settings.QueueRows), FGate(settings.Rate) {}

TMqttPublisher::~TMqttPublisher() = default;

std::optional<QString> TMqttPublisher::Start() {
    return QStringLiteral("MQTT: this uego-log was built without an MQTT client library");
}

void TMqttPublisher::Publish(const TMqttRow&) {}

void TMqttPublisher::Stop() {}

#pragma once
// Where uego-log publishes and how: the broker's URL, the topics' prefix, the login and the
// rate, read from the command line.
#include <QString>
#include <chrono>
#include <cstddef>
#include <optional>

// mqtt://host[:port] (port 1883) or mqtts://host[:port] (8883, TLS).
struct TMqttBroker {
    QString Host;
    int Port = 1883;
    bool Tls = false;

    QString Url() const; // mqtt://host:port, for messages
};

// Reads a broker URL; the error text, or none.
std::optional<QString> ParseMqttUrl(const QString& url, TMqttBroker& broker);

// uego/<this host's name>.
QString DefaultMqttPrefix();

// The login's password: the first line of `file` when one is given, else the environment
// variable UEGO_MQTT_PASSWORD (empty when unset), so that it never shows on a command line.
// Throws std::runtime_error when the file cannot be read.
QString MqttPassword(const QString& file);

struct TMqttSettings {
    TMqttBroker Broker;
    QString Prefix = DefaultMqttPrefix();
    QString User; // empty: no login
    QString Password;
    QString CaFile;   // mqtts: the CA that signed the broker's certificate; empty: the system's
    double Rate = 10; // rows a second at most
    std::size_t QueueRows = 600;
    std::chrono::milliseconds StartWait{10000}; // for the broker's first answer
};

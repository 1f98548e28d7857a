#pragma once
// Publishes uego-log's rows to an MQTT broker beside the log, for a test cell's data system
// to watch; the log stays the record. The broker never slows or stops logging: rows go into
// a bounded queue, and a thread of its own talks to the broker through libmosquitto,
// connects, publishes, and reconnects after the broker went (1 s, then doubled up to 30 s).
// PREFIX/status is "online" while connected and "offline" after a clean end or, as the
// last will the broker publishes for us, after the program died.
#include "logger/MqttMessages.h"
#include "logger/MqttQueue.h"
#include "logger/MqttSettings.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct mosquitto;

class TMqttPublisher : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    explicit TMqttPublisher(const TMqttSettings& settings, QObject* parent = nullptr);
    ~TMqttPublisher() override;

    // Connects and waits, at most StartWait, for the broker's first answer. A broker that
    // refuses the login, a certificate that fails, a CA file that cannot be read: the error
    // text, and nothing runs. A broker that cannot be reached is said through OnMessage
    // and tried again; publishing starts when it is there.
    std::optional<QString> Start();
    // Queues the row, unless one was taken less than 1/Rate ago. Never waits on the network.
    void Publish(const TMqttRow& row);
    // Publishes what is queued and "offline", then disconnects: all within a few seconds.
    void Stop();

    // Rows given up: pushed out of a full queue, or still queued at the end.
    int Dropped() const { return FQueue.Dropped(); }
    int Published() const { return FPublished; }
    bool Connected() const { return FConnected; }
    int ConnectTries() const { return FTries; }

    // The broker gone and back, one line each, in the thread that made the publisher.
    std::function<void(const QString& line)> OnMessage;
    std::function<Clock::time_point()> Now = [] { return Clock::now(); };

private:
    // The outcome of the first try, for Start.
    enum class TFirst { Pending, Connected, Unreachable, Refused };

    std::optional<QString> Prepare();
    void Run();
    void Connect();
    void Service(int waitMs);
    void Accepted();
    void PublishQueued();
    int PublishStatus(const char* status);
    void Lost(int result, int error);
    QString Reason(int result, int error) const;
    void Say(const QString& line);
    void SetFirst(TFirst first, const QString& error = {});
    void EndCleanly();

    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnPublish(mosquitto* client, void* self, int messageId);
    static void OnLog(mosquitto* client, void* self, int level, const char* text);

    const TMqttSettings FSettings;
    const QByteArray FHost, FUser, FPassword, FStatusTopic;
    TMqttQueue FQueue;
    TMqttRateGate FGate;
    mosquitto* FClient = nullptr;
    std::thread FThread;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FConnected{false};
    std::atomic<int> FPublished{0};
    std::atomic<int> FTries{0};

    std::mutex FFirstMutex; // the first try's outcome, awaited by Start
    std::condition_variable FFirstDone;
    TFirst FFirst = TFirst::Pending;
    QString FFirstError;

    // The publishing thread's own.
    Clock::time_point FNextTry;
    std::chrono::seconds FBackoff{1};
    bool FSaidGone = false;
    QString FRefusal;   // why the broker refused the login, from its answer
    QString FLastError; // libmosquitto's last error line, which names a TLS failure
    int FOfflineId = -1;
    bool FOfflineSent = false;
};

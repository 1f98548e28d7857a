#include "logger/MqttPublisher.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int KeepAliveSeconds = 10;
constexpr std::chrono::seconds LongestBackoff{30};
// How long the end may take to publish what is queued and "offline".
constexpr std::chrono::seconds EndTime{3};
// How often the publishing thread looks at the socket when nothing else wakes it.
constexpr int LoopMs = 20;

void InitLibrary() {
    static const int once = mosquitto_lib_init();
    (void)once;
}

// libmosquitto's texts begin with a capital and end with a full stop; ours sit inside a line.
QString Lowered(QString text) {
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

// "Connection Refused: bad user name or password." → "bad user name or password".
QString Refusal(int result) {
    QString text = QString::fromUtf8(mosquitto_connack_string(result));
    if (const qsizetype colon = text.indexOf(QLatin1String(": ")); colon >= 0)
        text = text.mid(colon + 2);
    return Lowered(text);
}

} // namespace

// ---- Start and end ----------------------------------------------------------------------

TMqttPublisher::TMqttPublisher(const TMqttSettings& settings, QObject* parent)
    : QObject(parent), FSettings(settings), FHost(settings.Broker.Host.toUtf8()),
      FUser(settings.User.toUtf8()), FPassword(settings.Password.toUtf8()),
      FStatusTopic(MqttStatusTopic(settings.Prefix)), FQueue(settings.QueueRows),
      FGate(settings.Rate) {}

TMqttPublisher::~TMqttPublisher() {
    Stop();
    if (FClient)
        mosquitto_destroy(FClient);
}

std::optional<QString> TMqttPublisher::Start() {
    if (std::optional<QString> error = Prepare())
        return error;
    FThread = std::thread([this] { Run(); });
    std::unique_lock lock(FFirstMutex);
    FFirstDone.wait_for(lock, FSettings.StartWait, [this] { return FFirst != TFirst::Pending; });
    if (FFirst != TFirst::Refused)
        return std::nullopt;
    const QString error = FFirstError;
    lock.unlock();
    Stop();
    return error;
}

// The client with its login, its will and its TLS settings, before any connection.
std::optional<QString> TMqttPublisher::Prepare() {
    InitLibrary();
    FClient = mosquitto_new(nullptr, true, this);
    if (!FClient)
        return QStringLiteral("MQTT: cannot make a client: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!FUser.isEmpty())
        mosquitto_username_pw_set(FClient, FUser.constData(),
                                  FPassword.isEmpty() ? nullptr : FPassword.constData());
    mosquitto_will_set(FClient, FStatusTopic.constData(), 7, "offline", 1, true);
    if (FSettings.Broker.Tls) {
        const QString& ca = FSettings.CaFile;
        if (!ca.isEmpty() && !QFileInfo(ca).isReadable())
            return QStringLiteral("MQTT CA file %1 cannot be read").arg(ca);
        const int set = ca.isEmpty() ? mosquitto_int_option(FClient, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                     : mosquitto_tls_set(FClient, QFile::encodeName(ca).constData(),
                                                         nullptr, nullptr, nullptr, nullptr);
        if (set != MOSQ_ERR_SUCCESS)
            return QStringLiteral("MQTT CA file %1: %2").arg(ca, Lowered(mosquitto_strerror(set)));
    }
    mosquitto_connect_callback_set(FClient, &TMqttPublisher::OnConnect);
    mosquitto_publish_callback_set(FClient, &TMqttPublisher::OnPublish);
    mosquitto_log_callback_set(FClient, &TMqttPublisher::OnLog);
    return std::nullopt;
}

void TMqttPublisher::Stop() {
    if (!FThread.joinable())
        return;
    FStopping = true;
    FQueue.Wake();
    FThread.join();
}

void TMqttPublisher::Publish(const TMqttRow& row) {
    if (!FThread.joinable() || FStopping)
        return;
    const bool any =
        std::any_of(row.Channels.begin(), row.Channels.end(),
                    [](const auto& c) { return c.Valid; }) ||
        std::any_of(row.Ports.begin(), row.Ports.end(), [](const auto& p) { return p.Valid; });
    if (any && FGate.Pass(Now()))
        FQueue.Push(row);
}

void TMqttPublisher::Say(const QString& line) {
    QMetaObject::invokeMethod(
        this,
        [this, line] {
            if (OnMessage)
                OnMessage(line);
        },
        Qt::QueuedConnection);
}

void TMqttPublisher::SetFirst(TFirst first, const QString& error) {
    {
        std::lock_guard lock(FFirstMutex);
        if (FFirst != TFirst::Pending)
            return;
        FFirst = first;
        FFirstError = error;
    }
    FFirstDone.notify_all();
}

// ---- The publishing thread --------------------------------------------------------------

void TMqttPublisher::Run() {
    while (!FStopping) {
        if (mosquitto_socket(FClient) < 0) {
            if (Clock::now() >= FNextTry)
                Connect();
            else
                FQueue.WaitUntil(std::min(FNextTry, Clock::now() + 1s), false);
            continue;
        }
        // Connecting, or the broker not taking what was sent yet: wait on the socket.
        if (!FConnected || mosquitto_want_write(FClient)) {
            Service(LoopMs);
            continue;
        }
        Service(0);
        PublishQueued();
        if (FConnected && !mosquitto_want_write(FClient))
            FQueue.WaitUntil(Clock::now() + std::chrono::milliseconds(LoopMs), true);
    }
    EndCleanly();
}

void TMqttPublisher::Connect() {
    FRefusal.clear();
    FLastError.clear();
    ++FTries;
    errno = 0;
    const int result = mosquitto_connect_async(FClient, FHost.constData(), FSettings.Broker.Port,
                                               KeepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS)
        Lost(result, errno);
}

// Reads and writes what the socket allows, answers the broker's pings; a connection that
// failed or ended is lost.
void TMqttPublisher::Service(int waitMs) {
    errno = 0;
    const int result = mosquitto_loop(FClient, waitMs, 1);
    if (result != MOSQ_ERR_SUCCESS)
        Lost(result, errno);
}

// Rows are handed to libmosquitto one at a time, each once the one before has left: its
// own queue stays short, and ours, bounded, holds the rest.
void TMqttPublisher::PublishQueued() {
    while (FConnected && !mosquitto_want_write(FClient)) {
        const auto front = FQueue.Front();
        if (!front)
            return;
        for (const TMqttMessage& message : MqttMessages(FSettings.Prefix, front->second))
            if (mosquitto_publish(FClient, nullptr, message.Topic.constData(),
                                  int(message.Payload.size()), message.Payload.constData(), 0,
                                  message.Retain) != MOSQ_ERR_SUCCESS)
                return; // the connection went; the row stays for the next one
        FQueue.PopPublished(front->first);
        ++FPublished;
    }
}

int TMqttPublisher::PublishStatus(const char* status) {
    int id = -1;
    mosquitto_publish(FClient, &id, FStatusTopic.constData(), int(std::strlen(status)), status, 1,
                      true);
    return id;
}

// The broker answered the connection: "online", or a refusal, which ends the connection.
void TMqttPublisher::OnConnect(mosquitto*, void* self, int result) {
    auto* publisher = static_cast<TMqttPublisher*>(self);
    if (result != 0) {
        publisher->FRefusal = Refusal(result);
        return;
    }
    publisher->Accepted();
}

void TMqttPublisher::Accepted() {
    FConnected = true;
    FBackoff = 1s;
    PublishStatus("online");
    if (std::exchange(FSaidGone, false))
        Say(QStringLiteral("MQTT broker %1 back").arg(FSettings.Broker.Url()));
    SetFirst(TFirst::Connected);
}

void TMqttPublisher::OnPublish(mosquitto*, void* self, int messageId) {
    auto* publisher = static_cast<TMqttPublisher*>(self);
    if (messageId == publisher->FOfflineId)
        publisher->FOfflineSent = true;
}

// libmosquitto says what failed in a TLS handshake only in its log.
void TMqttPublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level & MOSQ_LOG_ERR)
        static_cast<TMqttPublisher*>(self)->FLastError = QString::fromUtf8(text);
}

QString TMqttPublisher::Reason(int result, int error) const {
    if (!FRefusal.isEmpty())
        return QStringLiteral("login refused: %1").arg(FRefusal);
    if (result == MOSQ_ERR_TLS) {
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        const QString detail = FLastError.section(QLatin1Char(':'), -1).trimmed();
        return detail.isEmpty() ? QStringLiteral("TLS failed")
                                : QStringLiteral("TLS failed: %1").arg(detail);
    }
    if (result == MOSQ_ERR_ERRNO && error != 0)
        return Lowered(QString::fromLocal8Bit(std::strerror(error)));
    return Lowered(QString::fromUtf8(mosquitto_strerror(result)));
}

// The connection failed or ended. A refusal of the login or of the certificate at the
// first try ends the start; anything else is said once and tried again, 1 s after the
// first failure, twice as long after each next one, at most 30 s.
void TMqttPublisher::Lost(int result, int error) {
    FConnected = false;
    const QString reason = Reason(result, error);
    const bool refused = !FRefusal.isEmpty() || result == MOSQ_ERR_TLS;
    FNextTry = Clock::now() + FBackoff;
    FBackoff = std::min(FBackoff * 2, LongestBackoff);
    if (refused) {
        std::lock_guard lock(FFirstMutex);
        if (FFirst == TFirst::Pending) {
            FFirst = TFirst::Refused;
            FFirstError = QStringLiteral("MQTT broker %1: %2").arg(FSettings.Broker.Url(), reason);
            FFirstDone.notify_all();
            return;
        }
    }
    SetFirst(TFirst::Unreachable);
    if (!std::exchange(FSaidGone, true))
        Say(QStringLiteral("MQTT broker %1 gone (%2); logging goes on")
                .arg(FSettings.Broker.Url(), reason));
}

// What is queued and "offline" go out before the connection is closed, as far as the
// broker takes them within a few seconds; what is left is counted as dropped.
void TMqttPublisher::EndCleanly() {
    const Clock::time_point deadline = Clock::now() + EndTime;
    while (FConnected && FQueue.Front() && Clock::now() < deadline) {
        PublishQueued();
        Service(LoopMs);
    }
    if (FConnected) {
        FOfflineId = PublishStatus("offline");
        while (FConnected && !FOfflineSent && Clock::now() < deadline)
            Service(LoopMs);
        mosquitto_disconnect(FClient);
        while (mosquitto_socket(FClient) >= 0 && Clock::now() < deadline &&
               mosquitto_loop(FClient, LoopMs, 1) == MOSQ_ERR_SUCCESS) {
        }
    }
    FConnected = false;
    FQueue.DropAll();
}

#pragma once
// A real mosquitto broker on a free loopback port, started by a test with a configuration
// of its own (a login, TLS), and mosquitto_sub watching it: topics and payloads as
// `mosquitto_sub -v` prints them, one "TOPIC PAYLOAD" line each.
#include "tests/support/ChildProcess.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The broker lives in /usr/sbin, which a user's PATH may leave out.
inline std::string MqttProgram(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return path.toStdString();
}

// A port nobody listens on now: the system's pick for a socket bound to port 0.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

inline bool WriteTextFile(const QString& path, const std::string& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

class TestBroker {
public:
    using TSettings = std::function<std::string(const QString& dir)>;

    // The first listener's settings (a login, TLS) come from `settings`, which may make
    // files in the broker's folder. With TLS the broker also listens without it on
    // PlainPort(), for the test's subscribers.
    explicit TestBroker(
        const TSettings& settings = [](const QString&) { return "allow_anonymous true\n"; },
        bool tls = false)
        : FPort(FreeLoopbackPort()), FPlainPort(tls ? FreeLoopbackPort() : FPort) {
        const std::string listener = settings(Dir().path());
        std::string config = "log_dest stderr\npersistence false\n";
        if (::geteuid() == 0)
            config += "user root\n"; // else it would drop to a user who cannot read Dir()
        config += "listener " + std::to_string(FPort) + " 127.0.0.1\n" + listener;
        if (tls)
            config += "listener " + std::to_string(FPlainPort) + " 127.0.0.1\n";
        EXPECT_TRUE(WriteTextFile(Dir().filePath("broker.conf"), config));
        Start();
    }

    // Starts it (again), on the same port, and waits until it says it is running.
    void Start() {
        FProcess = std::make_unique<ChildProcess>(
            MqttProgram("mosquitto"),
            std::vector<std::string>{"-c", Dir().filePath("broker.conf").toStdString()});
        ASSERT_TRUE(FProcess->WaitFor(" running", FProcess->stderrText, std::chrono::seconds(30)))
            << FProcess->stderrText;
    }

    void Stop() {
        FProcess->End(SIGTERM);
        FProcess.reset();
    }

    int Port() const { return FPort; }
    int PlainPort() const { return FPlainPort; }
    std::string Url(const char* scheme = "mqtt") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(FPort);
    }
    const QTemporaryDir& Dir() const { return FDir; }
    std::string Log() const { return FProcess ? FProcess->stderrText : std::string(); }

private:
    QTemporaryDir FDir;
    int FPort;
    int FPlainPort;
    std::unique_ptr<ChildProcess> FProcess;
};

// A broker's settings with a password file of one user.
inline TestBroker::TSettings BrokerLogin(const std::string& user, const std::string& password) {
    return [=](const QString& dir) {
        const std::string file = (dir + "/passwords").toStdString();
        ChildProcess make(MqttProgram("mosquitto_passwd"), {"-c", "-b", file, user, password});
        EXPECT_EQ(make.End(), 0) << make.stderrText;
        return "allow_anonymous false\npassword_file " + file + "\n";
    };
}

// A broker's settings with TLS: a CA (ca.crt), the broker's certificate for 127.0.0.1
// signed by it, and another CA (other.crt) that signed nothing.
inline std::string BrokerTls(const QString& dir) {
    const char* script = R"(set -e; cd "$1"
for ca in ca other; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $ca.key \
    -out $ca.crt -days 2 -subj "/CN=Test $ca"
done
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
  -out server.csr -subj /CN=localhost
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > san.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
  -days 2 -extfile san.ext)";
    ChildProcess make("/bin/bash", {"-c", script, "certificates", dir.toStdString()});
    EXPECT_EQ(make.End(), 0) << make.stderrText;
    const std::string d = dir.toStdString();
    return "allow_anonymous true\ncafile " + d + "/ca.crt\ncertfile " + d +
           "/server.crt\nkeyfile " + d + "/server.key\n";
}

// mosquitto_sub on TOPIC, ready once it has received the retained marker that the
// constructor publishes: what is published from then on reaches it.
class Subscriber : public ChildProcess {
public:
    Subscriber(const TestBroker& broker, const std::string& topic)
        : ChildProcess(MqttProgram("mosquitto_sub"),
                       {"-h", "127.0.0.1", "-p", std::to_string(broker.PlainPort()), "-v", "-t",
                        topic, "-t", "test/ready"}) {
        ChildProcess marker(MqttProgram("mosquitto_pub"),
                            {"-h", "127.0.0.1", "-p", std::to_string(broker.PlainPort()), "-r",
                             "-t", "test/ready", "-m", "yes"});
        EXPECT_EQ(marker.End(), 0) << marker.stderrText;
        EXPECT_TRUE(WaitFor("test/ready yes\n", stdoutText, std::chrono::seconds(30)))
            << stderrText;
    }

    // The lines received so far, the marker left out.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = stdoutText.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string line = stdoutText.substr(start, end - start);
            if (line != "test/ready yes")
                lines.push_back(line);
        }
        return lines;
    }

    // Waits until a line `topic payload` has come.
    bool WaitForLine(const std::string& line) {
        return ReadUntil([&] { return Count(line) > 0; }, std::chrono::seconds(30));
    }

    int Count(const std::string& line) const {
        const auto lines = Lines();
        return int(std::count(lines.begin(), lines.end(), line));
    }
};

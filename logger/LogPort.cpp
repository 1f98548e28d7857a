#include "logger/LogPort.h"

#include "core/PosixFiles.h"

#include <cerrno>
#include <utility>

namespace {

// The port's device is not there (yet): no such file or device, or an alias that points
// nowhere. Any other failed open (no permission, held by another program) is a fault.
bool DeviceAbsent(const EVaCommError& e, const std::string& path) {
    switch (e.ErrorCode()) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return true;
    case 0:
        break;
    default:
        return false;
    }
    struct stat device {};
    return ::stat(path.c_str(), &device) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

TLogPort::TLogPort(int number, const TLogOptions& options, bool named)
    : FNumber(number), FWaitForPort(options.WaitForPort), FStatus(number, options.Quiet, named),
      FExchange(FPort, options) {
    FPort.SetPortNum(number);
    FExchange.OnSilent = [this](std::chrono::seconds after, int rejected) {
        FStatus.Silent(after, rejected); // said also with --quiet: records stop coming
    };
    FExchange.OnValidAgain = [this](double seconds) { FStatus.ValidAgain(seconds); };
    FExchange.OnStuck = [this] { LoseLine(); }; // nothing leaves the port any more
    FExchange.OnLineLimit = [this, rate = options.Rate](double carried) {
        FStatus.LineLimit(rate, carried);
    };
    FPort.OnClose = [this](QObject*) { LoseLine(); };
    // Raised just before the port's own error for the hang-up, which LoseLine has reported.
    FPort.OnHangUp = [this](QObject*) { FHangUpReported = true; };
    FWatchTimer.setInterval(1000);
    QObject::connect(&FWatchTimer, &QTimer::timeout, [this] { WatchLine(); });
}

TLogPort::~TLogPort() {
    FStopped = true;
    FPort.OnRxChar = nullptr;
    FPort.OnClose = nullptr;
    FPort.OnHangUp = nullptr;
    FExchange.Drop();
    FPort.Close();
}

TLogPort::TOpen TLogPort::Open() {
    try {
        FPort.Open();
        return TOpen::Open;
    } catch (const EVaCommError& e) {
        const QString error = QString::fromLocal8Bit(e.what());
        if (!FWaitForPort || !DeviceAbsent(e, FPort.DevicePath())) {
            FStatus.PortFailed(error);
            return TOpen::Refused;
        }
        FStatus.PortAbsent(error);
        return TOpen::Absent;
    }
}

void TLogPort::Begin() {
    FWatchTimer.start();
    FExchange.Start();
}

void TLogPort::Stop() {
    FStopped = true;
    FExchange.Stop();
    FWatchTimer.stop();
    FRetry.Stop();
}

void TLogPort::Close() {
    FStopped = true; // the port's own closing is no line gone
    FExchange.Drop();
    FPort.Close();
}

bool TLogPort::TakeHangUpReported() {
    return std::exchange(FHangUpReported, false);
}

// Once a second. A port the component closed itself (a hang-up) is lost; so is one that
// has been silent for a while with requests stuck in its output queue, which a line that
// went away without the component noticing looks like.
void TLogPort::WatchLine() {
    if (FLost)
        return;
    if (!FPort.Active() || FExchange.Stuck(Clock::now()))
        LoseLine();
}

// Said once; the output stays open while the port is retried once a second. The port
// cannot be closed from inside its own callback, so that runs from the event loop.
void TLogPort::LoseLine() {
    if (FLost || FStopped)
        return;
    FLost = true;
    FExchange.Drop();
    FStatus.LineGone();
    if (OnLost)
        OnLost();
    QTimer::singleShot(0, &FWatchTimer, [this] {
        FPort.Close();
        if (!FStopped)
            FRetry.Start();
    });
}

void TLogPort::Reopened() {
    FLost = false;
    FStatus.LineBack();
    FExchange.Start();
    if (OnBack)
        OnBack();
}

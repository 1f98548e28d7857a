/*
 * Turns uego-log's arguments into a TLogOptions. ParseLogOptions walks the arguments and splits
 * each "--name=value". It dispatches every name through one of two static tables, flags and
 * options that take a value, whose handlers check the value and store it into a scratch
 * TLogOptions. Only after the whole line is read are the rules that span options checked: ports
 * against format and names, --append/--force against standard output, and the MQTT options against
 * --mqtt and the poll rate. Only then is the caller's options overwritten, so a throw leaves it as
 * it was. Each fault is an EUsageError whose text names the option and the value.
 */
#include "logger/LogOptions.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

// Adjacent literals are joined at compile time, so UEGO_VERSION has to expand to a string literal.
const char* const LogVersionText = "uego-log " UEGO_VERSION "\n";

// The help printed for --help; its ranges and defaults are plain text, kept in step by hand with
// the ParseNumber bounds below and the TLogOptions defaults.
const char* const LogUsageText = R"(Usage: uego-log [OPTION]...
Logs the four lambda channels of the controller on port COMn, without a window.

  --port N            port number (1..255, default 1), numbered as in the main window:
                      the alias ~/.config/uego-interface/ports/COMn, else COM1..32 are
                      /dev/ttyS0..31, COM33..64 /dev/ttyUSB0..31, COM65..96 /dev/ttyACM0..31.
                      Given again (up to 8 ports), the controllers are polled in step and
                      each row holds every port's channels, stamped with the request time;
                      a port without a valid answer leaves its cells empty
  --names LIST        the channels' names in port order, comma separated, four a port
                      (default "COMn CHk" with several ports, "CHk" with one); they head
                      the columns of the precise and sheet formats
  --wait-for-port     wait for a port whose device is not there yet (an adapter still
                      being plugged in or set up), then log; said once, not at every try
  --rate HZ           requests a second (0.1..1000, default 10), or max: the next request
                      as soon as the answer is complete, or when it is given up
  --answer-timeout MS how soon after its request an answer must begin, at any rate
                      (1..60000, default 50): long enough for a USB adapter's latency
                      timer. After an answer given up, the next request waits until the
                      line has been quiet for half a second (or twice MS, if longer), so
                      that a late answer is never taken for a later request's
  --out FILE          where the records go; - or none for standard output; /dev/null
                      for a dry run. An existing FILE is left alone unless one of:
  --append            continue an existing FILE of the same format (no second header)
  --force             replace an existing FILE
  --format NAME       window (default): the main window's log, header lines included;
                      precise: a header row, then ISO 8601 local time with milliseconds,
                      elapsed seconds, the four lambda values, supply volts and warm-up flag;
                      sheet: for a spreadsheet under the same regional settings: local date
                      and time, the four lambda values and supply volts, with ";" and the
                      decimal comma where that is the decimal separator, else "," and the
                      point; no record while the sensor warms up. Several ports: four
                      lambda columns a port, then a supply column a port (and in precise a
                      warm-up column a port); the window format takes one port
  --duration SECONDS  stop after this long (default: until interrupted)
  --quiet             no status line and no notices on standard error; errors, an
                      unplugged adapter and a silent controller still show
  --mqtt URL          also publish the records to an MQTT broker, mqtt://HOST[:PORT]
                      (1883) or mqtts://HOST[:PORT] (8883, TLS); the log stays the
                      record. Topics: PREFIX/status (online/offline, retained),
                      PREFIX/CHk/lambda, PREFIX/COMn/supply and PREFIX/COMn/warmup
                      (retained values), PREFIX/record (one JSON object per record)
  --mqtt-topic PREFIX the topics' prefix (default uego/HOSTNAME)
  --mqtt-user NAME    log in as NAME; the password comes from the environment variable
                      UEGO_MQTT_PASSWORD, or from:
  --mqtt-password-file FILE  its first line
  --mqtt-ca FILE      with mqtts: the CA that signed the broker's certificate (default:
                      the system's CAs)
  --mqtt-rate HZ      records published a second at most (default 10, at most --rate)
  --help              show this help and exit
  --version           show the version and exit

A record is written for each valid answer, as one whole line; a file is flushed to disk
at least once a second. SIGINT and SIGTERM end the run after the record in hand and exit
0. A reader of standard output that went away ends the run quietly through SIGPIPE, as
with any filter. An unplugged adapter is reported once; logging resumes by itself when
the port is back.
A broker that goes away is said once (and once when it is back); logging goes on, the
latest records wait for it, the oldest give way first and are counted at the end.
Exit status: 0 done; 1 the port failed, no record was written, or the broker refused the
login or the certificate at the start; 2 bad options, an
existing FILE without --append or --force, or a FILE that is not a regular file;
3 an output fault, which a restart cannot mend (a full disk, a file that cannot be
written).
)";

// Window breaks out to the shared return, which also covers a value outside the enumerators.
// ParseFormat reads --format back through these names, so each has to stay distinct.
QString LogFormatName(TLogFormat format) {
    switch (format) {
    case TLogFormat::Precise:
        return QStringLiteral("precise");
    case TLogFormat::Sheet:
        return QStringLiteral("sheet");
    case TLogFormat::Window:
        break;
    }
    return QStringLiteral("window");
}

namespace {

// Being noreturn lets callers such as ParseFormat end without a return after it; the text reads
// like "--rate: 'abc' is not a number".
[[noreturn]] void Bad(const QString& option, const QString& value, const QString& why) {
    throw EUsageError(QStringLiteral("%1: '%2' %3").arg(option, value, why).toStdString());
}

double ParseNumber(const QString& option, const QString& text, double min, double max) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        Bad(option, text, QStringLiteral("is not a number"));
    // Both bounds are inclusive, so 0.1 and 1000 pass for --rate. NaN would slip past these
    // comparisons, hence the isfinite check above. Bounds print with 12 significant digits, so 1e9
    // shows as 1000000000.
    if (value < min || value > max)
        Bad(option, text,
            QStringLiteral("is out of range (%1..%2)")
                .arg(QString::number(min, 'g', 12), QString::number(max, 'g', 12)));
    return value;
}

// The regex tells a non-number from a whole number too big for int, since toInt fails on both:
// "abc" is "not a whole number", while "99999999999", "0" and "300" are out of range.
int ParsePort(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok && !whole.match(text).hasMatch())
        Bad(QStringLiteral("--port"), text, QStringLiteral("is not a whole number"));
    // Here !ok can only mean the regex matched, that is, an integer overflowing int.
    if (!ok || value < 1 || value > 255)
        Bad(QStringLiteral("--port"), text, QStringLiteral("is out of range (1..255)"));
    return value;
}

// --port again adds a port, up to the most one run logs; the first is Port.
void AddPort(TLogOptions& options, int port) {
    const QString option = QStringLiteral("--port");
    // The same port twice is refused before the count is checked.
    if (std::find(options.Ports.begin(), options.Ports.end(), port) != options.Ports.end())
        Bad(option, QString::number(port), QStringLiteral("is given twice"));
    // The count is of ports already stored, so with MostLogPorts at 8 the ninth --port throws.
    if (options.Ports.size() >= std::size_t(MostLogPorts))
        throw EUsageError(
            QStringLiteral("--port: at most %1 ports in one run").arg(MostLogPorts).toStdString());
    // Port keeps its default 1 until the first --port overwrites it, so Port equals Ports.front()
    // whenever Ports is not empty.
    if (options.Ports.empty())
        options.Port = port;
    options.Ports.push_back(port);
}

// Each name heads a column and names a trace, so none is empty or given twice.
void SetNames(TLogOptions& options, const QString& text) {
    const QString option = QStringLiteral("--names");
    // split keeps empty parts, so "a,,b" or a trailing comma yields an empty name and is refused.
    // How many names a port needs is checked later in CheckPorts, once all ports are known.
    QStringList names = text.split(QLatin1Char(','));
    for (QString& name : names) {
        name = name.trimmed();
        if (name.isEmpty())
            Bad(option, text, QStringLiteral("holds an empty name"));
        // The list is trimmed as the loop goes, so later entries are still untrimmed. For "a, a",
        // the first pass sees ["a"," a"] with a count of 1; the second trims to ["a","a"] and is
        // refused. The comparison is case-sensitive.
        if (names.count(name) > 1)
            Bad(option, name, QStringLiteral("is given twice"));
    }
    options.Names = names;
}

void SetRate(TLogOptions& options, const QString& text) {
    // The last --rate wins. "--rate max --rate 5" gives MaxRate false and Rate 5. "--rate 5 --rate
    // max" sets MaxRate and leaves Rate at 5.
    options.MaxRate = text == QLatin1String("max");
    if (!options.MaxRate)
        options.Rate = ParseNumber(QStringLiteral("--rate"), text, 0.1, 1000);
}

TLogFormat ParseFormat(const QString& text) {
    // Matched through LogFormatName and case-sensitive, so "Precise" is refused.
    for (TLogFormat format : {TLogFormat::Window, TLogFormat::Precise, TLogFormat::Sheet})
        if (text == LogFormatName(format))
            return format;
    Bad(QStringLiteral("--format"), text, QStringLiteral("is not one of window, precise, sheet"));
}

void SetExisting(TLogOptions& options, TExistingOutput existing, const char* name) {
    // Repeating the same flag is allowed; giving the other one is refused in either order.
    if (options.Existing != TExistingOutput::Refuse && options.Existing != existing)
        throw EUsageError(std::string(name) + ": --append and --force exclude each other");
    options.Existing = existing;
}

// ---- --mqtt and its options ----

TMqttSettings& Mqtt(TLogOptions& options) {
    // Every --mqtt-* option creates the settings. CheckMqtt then finds an option given without
    // --mqtt as settings without a broker host.
    if (!options.Mqtt)
        options.Mqtt.emplace();
    return *options.Mqtt;
}

void SetMqttUrl(TLogOptions& options, const QString& url) {
    // ParseMqttUrl gives back a reason only when it refuses the URL, and Bad then ends the parse.
    if (const std::optional<QString> why = ParseMqttUrl(url, Mqtt(options).Broker))
        Bad(QStringLiteral("--mqtt"), url, *why);
}

void SetMqttTopic(TLogOptions& options, const QString& prefix) {
    // + and # are MQTT wildcards, which a published topic name may not hold. A trailing / would
    // make topics such as "PREFIX//status".
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) ||
        prefix.contains(QLatin1Char('#')) || prefix.endsWith(QLatin1Char('/')))
        Bad(QStringLiteral("--mqtt-topic"), prefix,
            QStringLiteral("is not a topic prefix (no +, # or / at the end)"));
    Mqtt(options).Prefix = prefix;
}

void SetMqttRate(TLogOptions& options, const QString& text) {
    // Called only to create the settings. The rate is kept as given, so CheckMqtt can compare it
    // with --rate wherever on the line that comes.
    Mqtt(options);
    options.MqttRate = ParseNumber(QStringLiteral("--mqtt-rate"), text, 0.01, 1000);
}

// The --mqtt-* options need --mqtt; the rate is at most the poll rate; the password is
// read now, so that a file that cannot be read stops the run before it starts.
void CheckMqtt(TLogOptions& options) {
    // No MQTT option was given; MqttRate cannot be set alone, since SetMqttRate creates the
    // settings.
    if (!options.Mqtt)
        return;
    TMqttSettings& mqtt = *options.Mqtt;
    if (mqtt.Broker.Host.isEmpty())
        throw EUsageError("the --mqtt-... options need --mqtt URL");
    if (!mqtt.CaFile.isEmpty() && !mqtt.Broker.Tls)
        throw EUsageError("--mqtt-ca needs an mqtts:// URL");
    // Checked only now, because --rate may follow --mqtt-rate. "--rate 2 --mqtt-rate 5" is
    // refused; with --rate max there is no poll rate to exceed.
    if (!options.MaxRate && options.MqttRate && *options.MqttRate > options.Rate)
        Bad(QStringLiteral("--mqtt-rate"), QString::number(*options.MqttRate),
            QStringLiteral("is above the poll rate (--rate %1)").arg(options.Rate));
    // Unless --mqtt-rate is given: "--rate 2" gives 2, "--rate 20" gives 10, and "--rate max"
    // gives 10.
    mqtt.Rate = options.MqttRate.value_or(options.MaxRate ? 10 : std::min(10.0, options.Rate));
    // Checked before the early return below, which would otherwise let a password file without a
    // user pass unnoticed.
    if (!options.MqttPasswordFile.isEmpty() && mqtt.User.isEmpty())
        throw EUsageError("--mqtt-password-file needs --mqtt-user");
    if (mqtt.User.isEmpty())
        return;
    // A failure to read the password becomes an EUsageError, so it is reported like any other bad
    // option and ends the parse before options is touched.
    try {
        mqtt.Password = MqttPassword(options.MqttPasswordFile);
    } catch (const std::runtime_error& e) {
        throw EUsageError(std::string("--mqtt-password-file: ") + e.what());
    }
}

using TValueOption = std::function<void(TLogOptions&, const QString&)>;

// Built once on the first call. Keys are exact names with no abbreviations, looked up after
// "=value" is split off.
const std::map<QString, TValueOption>& ValueOptions() {
    static const std::map<QString, TValueOption> options{
        {QStringLiteral("--port"),
         [](TLogOptions& o, const QString& v) { AddPort(o, ParsePort(v)); }},
        {QStringLiteral("--names"), SetNames},
        {QStringLiteral("--rate"), SetRate},
        {QStringLiteral("--out"),
         [](TLogOptions& o, const QString& v) {
             // "--out=" would otherwise mean standard output through ToStandardOutput; standard
             // output is asked for by "-" or by leaving --out out.
             if (v.isEmpty())
                 Bad(QStringLiteral("--out"), v, QStringLiteral("is not a file name"));
             o.Out = v;
         }},
        {QStringLiteral("--format"),
         [](TLogOptions& o, const QString& v) { o.Format = ParseFormat(v); }},
        {QStringLiteral("--answer-timeout"),
         [](TLogOptions& o, const QString& v) {
             const QString option = QStringLiteral("--answer-timeout");
             const double ms = ParseNumber(option, v, 1, 60000);
             // ParseNumber takes fractions and exponents, so "1e3" gives 1000 while "12.5" is
             // refused here.
             if (ms != std::floor(ms))
                 Bad(option, v, QStringLiteral("is not a whole number"));
             o.AnswerTimeoutMs = int(ms);
         }},
        {QStringLiteral("--duration"),
         [](TLogOptions& o, const QString& v) {
             // The lower bound keeps out zero and negative durations.
             o.Duration = ParseNumber(QStringLiteral("--duration"), v, 0.001, 1e9);
         }},
        {QStringLiteral("--mqtt"), SetMqttUrl},
        {QStringLiteral("--mqtt-topic"), SetMqttTopic},
        {QStringLiteral("--mqtt-user"), [](TLogOptions& o, const QString& v) { Mqtt(o).User = v; }},
        {QStringLiteral("--mqtt-password-file"),
         [](TLogOptions& o, const QString& v) {
             // Creates the settings, so a password file without --mqtt is caught in CheckMqtt.
             Mqtt(o);
             o.MqttPasswordFile = v;
         }},
        {QStringLiteral("--mqtt-ca"), [](TLogOptions& o, const QString& v) { Mqtt(o).CaFile = v; }},
        {QStringLiteral("--mqtt-rate"), SetMqttRate},
    };
    return options;
}

using TFlag = std::function<void(TLogOptions&)>;

// These take no value; "--quiet=1" is refused in ParseLogOptions.
const std::map<QString, TFlag>& Flags() {
    static const std::map<QString, TFlag> flags{
        {QStringLiteral("--quiet"), [](TLogOptions& o) { o.Quiet = true; }},
        {QStringLiteral("--wait-for-port"), [](TLogOptions& o) { o.WaitForPort = true; }},
        {QStringLiteral("--append"),
         [](TLogOptions& o) { SetExisting(o, TExistingOutput::Append, "--append"); }},
        {QStringLiteral("--force"),
         [](TLogOptions& o) { SetExisting(o, TExistingOutput::Replace, "--force"); }},
    };
    return flags;
}

// The window format is the main window's log of one controller, without names.
void CheckPorts(const TLogOptions& options) {
    // With no --port, PortNumbers gives {Port}, one port.
    const std::size_t ports = options.PortNumbers().size();
    if (options.Format == TLogFormat::Window && ports > 1)
        throw EUsageError("--format window logs one port; several ports are logged in the "
                          "precise and sheet formats");
    if (options.Format == TLogFormat::Window && !options.Names.isEmpty())
        throw EUsageError("--names: the window format has no channel names; the precise and "
                          "sheet formats have");
    // Four names a port: two ports and six names give "--names: 6 names for 2 ports (8 channels)".
    if (!options.Names.isEmpty() && std::size_t(options.Names.size()) != 4 * ports)
        throw EUsageError(
            QStringLiteral("--names: %1 names for %2 (%3 channels)")
                .arg(options.Names.size())
                .arg(ports == 1 ? QStringLiteral("1 port") : QStringLiteral("%1 ports").arg(ports))
                .arg(4 * ports)
                .toStdString());
}

// --append and --force say what becomes of an existing file, so they need one.
void CheckCombination(const TLogOptions& options) {
    // Runs after every option is read, since --out may follow --append or --force. "--force --out
    // -" is refused.
    CheckPorts(options);
    if (options.Existing != TExistingOutput::Refuse && options.ToStandardOutput())
        throw EUsageError(options.Existing == TExistingOutput::Append ? "--append needs --out FILE"
                                                                      : "--force needs --out FILE");
}

} // namespace

TLogCommand ParseLogOptions(const QStringList& arguments, TLogOptions& options) {
    // Read into a scratch copy, so a throw, --help or --version leaves the caller's options as
    // they were.
    TLogOptions read;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        // Only "--" arguments split, at the first "=": "--out=a=b" gives "a=b", while "-x=1" stays
        // whole and is reported as unknown.
        if (const qsizetype equals = name.indexOf(QLatin1Char('='));
            name.startsWith(QLatin1String("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        const bool help = name == QLatin1String("--help");
        const bool version = name == QLatin1String("--version");
        const auto flag = Flags().find(name);
        if ((help || version || flag != Flags().end()) && value)
            throw EUsageError(QStringLiteral("%1 takes no value").arg(name).toStdString());
        // Returned at once, so only earlier arguments are checked: "--rate 0 --help" throws, while
        // "--help --rate 0" shows the help.
        if (help)
            return TLogCommand::Help;
        if (version)
            return TLogCommand::Version;
        if (flag != Flags().end()) {
            flag->second(read);
            continue;
        }
        const auto option = ValueOptions().find(name);
        // Any argument not starting with "-" is unexpected, because the program takes no
        // positional arguments.
        if (option == ValueOptions().end())
            throw EUsageError(
                name.startsWith(QLatin1Char('-'))
                    ? QStringLiteral("unknown option '%1'").arg(name).toStdString()
                    : QStringLiteral("unexpected argument '%1'").arg(name).toStdString());
        // The next argument is taken as the value whatever it looks like, so "--out --quiet"
        // writes to a file named "--quiet".
        if (!value && i + 1 >= arguments.size())
            throw EUsageError(QStringLiteral("%1 needs a value").arg(name).toStdString());
        option->second(read, value ? *value : arguments[++i]);
    }
    // The MQTT checks come last, so the password file is read only once the rest of the line is
    // valid.
    CheckCombination(read);
    CheckMqtt(read);
    // Overwritten only after every check has passed.
    options = read;
    return TLogCommand::Run;
}

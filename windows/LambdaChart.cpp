/*
 * Hosts a TChartPlot in two modes. In the live mode, frames from the device link go into an
 * in-memory trace, and a timer slides the view to the present. In the log mode, a TLogFollower
 * reads a data log in steps on a zero-interval timer, then polls it for appended records. Every
 * view change passes through UpdateReadouts, which refreshes each channel's min/mean/max over the
 * view, the cursor line and the status bar. Channel boxes sit in the tool bar for one controller,
 * or in a legend grid for several; ChannelBox and StatsLabel point at whichever set is current.
 * The CSV export writes on a worker thread while a local event loop keeps a progress dialog
 * running.
 */
#include "windows/LambdaChart.h"

#include "core/CodePage.h"
#include "core/DateTime.h"
#include "core/LogText.h"
#include "core/Numbers.h"
#include "core/SaveFile.h"
#include "link/DeviceLink.h"
#include "windows/ChartPlot.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

// The one chart window; ShowLambdaChart creates it on first use, and the destructor clears it.
TLambdaChartForm* LambdaChartForm = nullptr;

// The ratio multiplies lambda to give the drawn value; the UnitBox entries follow this order, so
// its index selects directly.
const std::array<TChartUnit, 8> ChartUnits{{{"lambda", 1.0},
                                            {"AFR gasoline", 14.7},
                                            {"AFR E85", 9.765},
                                            {"AFR ethanol", 9.0},
                                            {"AFR methanol", 6.4},
                                            {"AFR diesel", 14.5},
                                            {"AFR LPG", 15.5},
                                            {"AFR CNG", 17.2}}};

// Live view widths in seconds; DefaultSpanIndex selects 60.
const std::array<int, 6> LiveSpans{10, 30, 60, 120, 300, 600};

namespace {
constexpr int LiveRepaintMs = 100;
constexpr int FollowMs = 250;
// A step of reading a large log: short enough that the window answers between steps.
constexpr std::uint64_t LoadStepBytes = 4 << 20;
// While a log is read, the view catches up this often.
constexpr qint64 LoadViewMs = 200;
constexpr int DefaultSpanIndex = 2; // 60 s

QString SpanName(int seconds) {
    // For example, 30 gives "30 s" and 120 gives "2 min".
    return seconds < 60 ? QStringLiteral("%1 s").arg(seconds)
                        : QStringLiteral("%1 min").arg(seconds / 60);
}

// The time the log covers, its warm-up spans included. While it is still being read, its
// end is foreseen from the share of the file read so far.
std::optional<TLogExtent> ExtentOf(const TLogFollower& follower) {
    const TLogParser& parser = follower.Parser();
    const TLogSeries& series = parser.Series();
    const std::vector<TWarmUpSpan>& warmUp = parser.WarmUp();
    if (series.Empty() && warmUp.empty())
        return std::nullopt;
    // Starts inverted, so the warm-up spans alone can set both ends when there are no records.
    TLogExtent extent{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    if (!series.Empty())
        extent = {series.FrontTime(), series.BackTime()};
    if (!warmUp.empty())
        extent = {std::min(extent.First, warmUp.front().From),
                  std::max(extent.Last, warmUp.back().To)};
    // While the file is part read, the end is extrapolated from the share read. For example,
    // records covering 0..100 s after 1 MiB of 4 MiB give an end of 400 s. An offset of zero is
    // excluded, so this never divides by zero.
    if (follower.Offset() > 0 && follower.Offset() < follower.Size())
        extent.Last = extent.First + (extent.Last - extent.First) * double(follower.Size()) /
                                         double(follower.Offset());
    return extent;
}

// A failed export leaves the file it was to replace as it was, and no broken file.
void SaveExport(const QString& path, const QByteArray& bytes) {
    // A non-zero result is an error number, which is turned into text for the message.
    if (const int error = SaveFileWhole(path, bytes))
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                                     .toStdString());
}
} // namespace

TLambdaChartForm::TLambdaChartForm(QWidget* parent, TDeviceLink& link,
                                   const std::array<QColor, ChartChannels>& colors)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("LambdaChartForm"));
    setWindowTitle(QStringLiteral("Lambda Chart"));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(6, 6, 6, 6);
    Plot = new TChartPlot(client);
    Plot->setObjectName(QStringLiteral("Plot"));
    Plot->SetChannelColors(colors);
    layout->addWidget(Plot, 1);
    // Readouts come before the tool bar in the layout, below the plot. FBarBox must exist before
    // its colours are set below.
    CreateReadouts(client);
    setCentralWidget(client);
    CreateToolBar();
    // Tool bar boxes and figure labels take their channel's colour on black, matching the traces.
    for (int n = 0; n < ChartChannels; ++n) {
        FBarBox[n]->setStyleSheet(
            QStringLiteral("QCheckBox { color: %1; background: black; padding: 2px; }")
                .arg(colors[n].name()));
        FStatsRowLabel[n]->setStyleSheet(
            QStringLiteral("color: %1; background: black; padding: 2px;").arg(colors[n].name()));
    }
    StatusLabel = new QLabel(this);
    statusBar()->addWidget(StatusLabel, 1);
    resize(900, 580);

    // Live times are seconds since the current day's midnight, so the clock labels and the export
    // can share them, and FLiveDay keeps that midnight for the export's dates.
    const TDateTime now = Now();
    FLiveDay = std::floor(now);
    FLiveOrigin = (now - FLiveDay) * SecondsPerDay;
    FLiveClock.start();
    // The guarded pointer makes frames that arrive after this window is destroyed do nothing.
    link.OnLiveFrame = [form = QPointer<TLambdaChartForm>(this)](const std::array<float, 4>& lambda,
                                                                 bool warmUp) {
        if (form)
            form->AddLiveFrame(lambda, warmUp);
    };
    FLiveTimer.setInterval(LiveRepaintMs);
    connect(&FLiveTimer, &QTimer::timeout, this, &TLambdaChartForm::LiveTick);
    FFollowTimer.setInterval(FollowMs);
    connect(&FFollowTimer, &QTimer::timeout, this, &TLambdaChartForm::FollowTick);
    // An interval of zero runs a read step whenever the event loop has no other work, so the
    // window stays responsive during a load.
    FLoadTimer.setInterval(0);
    connect(&FLoadTimer, &QTimer::timeout, this, &TLambdaChartForm::LoadTick);
    connect(Plot, &TChartPlot::ViewChanged, this, &TLambdaChartForm::ViewChangedByOperator);
    connect(Plot, &TChartPlot::ResetRequested, this, &TLambdaChartForm::ResetView);
    connect(Plot, &TChartPlot::CursorMoved, this, &TLambdaChartForm::UpdateCursor);
    // The window opens in the live view.
    ShowLive();
}

TLambdaChartForm::~TLambdaChartForm() {
    // Only clears the global when it still points at this window.
    if (LambdaChartForm == this)
        LambdaChartForm = nullptr;
}

void TLambdaChartForm::CreateToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Chart"));
    bar->setMovable(false);
    LiveAction = bar->addAction(QStringLiteral("Live"));
    LiveAction->setCheckable(true);
    // Uses triggered rather than toggled, so setChecked calls from ShowLive and OpenLog do not
    // call back into ShowLive.
    connect(LiveAction, &QAction::triggered, this, &TLambdaChartForm::ShowLive);
    PauseAction = bar->addAction(QStringLiteral("Pause"));
    PauseAction->setCheckable(true);
    connect(PauseAction, &QAction::toggled, this, &TLambdaChartForm::SetPaused);
    SpanBox = new QComboBox(bar);
    for (int seconds : LiveSpans)
        SpanBox->addItem(SpanName(seconds), seconds);
    SpanBox->setCurrentIndex(DefaultSpanIndex);
    // A new span also resumes the live view, which applies the span at once.
    connect(SpanBox, &QComboBox::currentIndexChanged, this, [this] { SetPaused(false); });
    bar->addWidget(SpanBox);
    bar->addSeparator();
    OpenLogAction = bar->addAction(QStringLiteral("Open Log\u2026"));
    connect(OpenLogAction, &QAction::triggered, this, &TLambdaChartForm::OpenLogClick);
    ResetAction = bar->addAction(QStringLiteral("Reset"));
    connect(ResetAction, &QAction::triggered, this, &TLambdaChartForm::ResetView);
    bar->addSeparator();
    UnitBox = new QComboBox(bar);
    for (const TChartUnit& unit : ChartUnits)
        UnitBox->addItem(unit.Ratio == 1.0
                             ? QStringLiteral("Lambda")
                             : QStringLiteral("%1 (%2)").arg(QString::fromLatin1(unit.Name),
                                                             QString::number(unit.Ratio)));
    connect(UnitBox, &QComboBox::currentIndexChanged, this, &TLambdaChartForm::UnitChanged);
    bar->addWidget(UnitBox);
    for (int n = 0; n < ChartChannels; ++n) {
        FBarBox[n] = new QCheckBox(QStringLiteral("CH%1").arg(n + 1), bar);
        FBarBox[n]->setChecked(true);
        ChannelBox.push_back(FBarBox[n]);
        ConnectChannelBox(n);
        // The actions are kept because tool bar widgets are hidden through their actions when
        // several controllers use the legend.
        FBarBoxAction[n] = bar->addWidget(FBarBox[n]);
    }
    bar->addSeparator();
    ExportPngAction = bar->addAction(QStringLiteral("Export PNG\u2026"));
    connect(ExportPngAction, &QAction::triggered, this, &TLambdaChartForm::ExportPngClick);
    ExportCsvAction = bar->addAction(QStringLiteral("Export CSV\u2026"));
    connect(ExportCsvAction, &QAction::triggered, this, &TLambdaChartForm::ExportCsvClick);
}

void TLambdaChartForm::CreateReadouts(QWidget* client) {
    CursorLabel = new QLabel(client);
    CursorLabel->setObjectName(QStringLiteral("CursorLabel"));
    client->layout()->addWidget(CursorLabel);
    FStatsRow = new QWidget(client);
    auto* stats = new QHBoxLayout(FStatsRow);
    stats->setContentsMargins(0, 0, 0, 0);
    for (int n = 0; n < ChartChannels; ++n) {
        FStatsRowLabel[n] = new QLabel(FStatsRow);
        StatsLabel.push_back(FStatsRowLabel[n]);
        stats->addWidget(FStatsRowLabel[n], 1);
    }
    client->layout()->addWidget(FStatsRow);
    FLegend = new QWidget(client);
    FLegend->setObjectName(QStringLiteral("Legend"));
    FLegend->hide();
    client->layout()->addWidget(FLegend);
    // Matches the plot's default names, so the first ShowChannels from ShowLive finds nothing
    // changed and keeps the tool bar layout.
    FChannelNames = {QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"),
                     QStringLiteral("CH4")};
}

void TLambdaChartForm::ConnectChannelBox(int channel) {
    // Each box is tied to its channel index, whether it lives in the tool bar or in the legend.
    connect(ChannelBox[std::size_t(channel)], &QCheckBox::toggled, this, [this, channel](bool on) {
        Plot->SetChannelVisible(channel, on);
        UpdateReadouts();
    });
}

// One controller's channels keep their boxes in the tool bar and their figures in a row;
// several controllers' go in the legend, a row a controller. Every channel shows again.
void TLambdaChartForm::ShowChannels(const QStringList& names) {
    // Unchanged names leave the layout and the operator's choices of channels alone, since
    // ShowLogSeries runs on every read step.
    if (names == FChannelNames)
        return;
    FChannelNames = names;
    for (int n = 0; n < MostLogChannels; ++n)
        Plot->SetChannelVisible(n, true);
    // Names for at most one controller's channels keep the tool bar layout.
    const bool one = names.size() <= ChartChannels;
    for (int n = 0; n < ChartChannels; ++n) {
        FBarBoxAction[n]->setVisible(one);
        FBarBox[n]->setChecked(true);
        if (one)
            FBarBox[n]->setText(names[n]);
    }
    if (one) {
        // The readout pointers go back to the tool bar boxes and the row of figures.
        ChannelBox.assign(FBarBox.begin(), FBarBox.end());
        StatsLabel.assign(FStatsRowLabel.begin(), FStatsRowLabel.end());
    } else {
        BuildLegend(names);
    }
    FStatsRow->setVisible(one);
    // The export's layout is one controller's.
    ExportCsvAction->setEnabled(one);
    // Many channels' values would widen the window.
    CursorLabel->setSizePolicy(one ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                               QSizePolicy::Preferred);
    FLegend->setVisible(!one);
    for (QWidget* widget : FLegend->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        widget->show(); // made while the legend was shown
}

void TLambdaChartForm::BuildLegend(const QStringList& names) {
    // Old boxes, labels and layout are deleted first; the widget's old layout must go before a new
    // grid can be set on it.
    for (QWidget* old : FLegend->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete old;
    delete FLegend->layout();
    auto* grid = new QGridLayout(FLegend);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    ChannelBox.clear();
    StatsLabel.clear();
    for (int n = 0; n < int(names.size()); ++n) {
        // Colours come from the plot, so each legend entry matches its trace.
        const QString color = Plot->ChannelColor(n).name();
        auto* box = new QCheckBox(names[n], FLegend);
        box->setChecked(true);
        box->setStyleSheet(
            QStringLiteral("QCheckBox { color: %1; background: black; padding: 2px; }").arg(color));
        auto* stats = new QLabel(FLegend);
        stats->setStyleSheet(
            QStringLiteral("color: %1; background: black; padding: 2px;").arg(color));
        // Ignored width keeps long figures from widening the window.
        stats->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A controller's boxes in a row, and their figures below them.
        grid->addWidget(box, 2 * (n / ChartChannels), n % ChartChannels, Qt::AlignLeft);
        grid->addWidget(stats, 2 * (n / ChartChannels) + 1, n % ChartChannels);
        grid->setColumnStretch(n % ChartChannels, 1);
        ChannelBox.push_back(box);
        StatsLabel.push_back(stats);
        ConnectChannelBox(n);
    }
}

// ---- Live view ------------------------------------------------------------------------

double TLambdaChartForm::LiveNow() const {
    // Keeps counting past midnight rather than wrapping, so live times stay increasing.
    return FLiveOrigin + FLiveClock.nsecsElapsed() / 1e9;
}

void TLambdaChartForm::AddLiveFrame(const std::array<float, ChartChannels>& lambda, bool warmUp) {
    // Frames are stamped with their time of arrival here.
    FLive.Add(LiveNow(), lambda, warmUp);
}

void TLambdaChartForm::ShowLive() {
    // Log reading and following stop, and the log is closed, before the live series is shown.
    FFollowTimer.stop();
    FLoadTimer.stop();
    FFollower.Close();
    FMode = TMode::Live;
    LiveAction->setChecked(true);
    PauseAction->setEnabled(true);
    SpanBox->setEnabled(true);
    Plot->SetTimeLabels(TChartPlot::TTimeLabels::BeforeEnd);
    Plot->SetSeries(&FLive.Series(), TLiveTrace::GapSeconds, &FLive.WarmUp());
    // The live series carries the default four names, so this restores the tool bar layout when
    // coming from a log of several controllers.
    ShowChannels(Plot->ChannelNames());
    PauseAction->setChecked(false);
    // Called directly as well, since unchecking an unchecked action emits no toggled signal.
    SetPaused(false);
}

void TLambdaChartForm::SetPaused(bool paused) {
    if (PauseAction->isChecked() != paused)
        PauseAction->setChecked(paused); // comes back here through its toggled signal
    // In the log view only the check mark changes.
    if (FMode != TMode::Live)
        return;
    if (paused) {
        FLiveTimer.stop();
    } else {
        // Resuming also returns to auto values, undoing any box zoom of the values.
        Plot->AutoY();
        FLiveTimer.start();
        // An immediate tick moves the view at once rather than on the next timer period.
        LiveTick();
    }
    UpdateStatus();
}

void TLambdaChartForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // LiveTick skips while the window is hidden, so showing it catches up at once.
    LiveTick();
}

// Moves the view to the newest frames; while the controller is silent it moves on
// without them, so the silence shows as a gap.
void TLambdaChartForm::LiveTick() {
    if (FMode != TMode::Live || PauseAction->isChecked() || !isVisible())
        return;
    const double now = LiveNow();
    Plot->SetXRange(now - SpanBox->currentData().toInt(), now);
    // The live series object stays the same as frames arrive, so the trace cache must be dropped
    // explicitly.
    Plot->DataChanged();
    UpdateReadouts();
}

// ---- Log review -----------------------------------------------------------------------

void TLambdaChartForm::OpenLogClick() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open Log"), QFileInfo(FFollower.Path()).path(),
        QStringLiteral("Data logs (*.csv);;All files (*)"), nullptr,
        QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        OpenLog(path);
}

void TLambdaChartForm::OpenLog(const QString& path) {
    // The log is read into a local follower first, so a file that is not a log throws before the
    // current view or timers change.
    TLogFollower follower;
    follower.Start(path, LoadStepBytes);
    if (follower.Parser().State() == TLogParser::TState::NotALog)
        throw std::runtime_error(
            QStringLiteral("%1 is not a data log").arg(QFileInfo(path).fileName()).toStdString());
    FLiveTimer.stop();
    FLoadTimer.stop();
    FFollowTimer.stop();
    FFollower = std::move(follower);
    // FollowTick compares against this to decide when to show the whole log again.
    FFollowGeneration = FFollower.Generation();
    FMode = TMode::Log;
    LiveAction->setChecked(false);
    PauseAction->setEnabled(false);
    SpanBox->setEnabled(false);
    Plot->SetTimeLabels(TChartPlot::TTimeLabels::Clock);
    // A log not read whole in the first step goes on loading; otherwise it is followed at once.
    if (FFollower.Offset() < FFollower.Size())
        FLoadTimer.start();
    else
        FFollowTimer.start();
    ShowLogSeries();
    ShowWholeLog();
    NoteLoadShown();
}

// One step of reading a large log. A few times a second, and when the log is read, the
// view catches up: it keeps showing the whole span, which fills in, unless the operator
// has moved it. Drawing the whole span after every step would take longer than reading.
void TLambdaChartForm::LoadTick() {
    FFollower.Continue(LoadStepBytes);
    if (FFollower.Parser().State() == TLogParser::TState::NotALog)
        return LostLog();
    const bool read = FFollower.Offset() >= FFollower.Size();
    // Once the file is read to its end, the window switches to polling for appended records.
    if (read) {
        FLoadTimer.stop();
        FFollowTimer.start();
    } else if (FLoadShown.isValid() && FLoadShown.elapsed() < LoadViewMs) {
        return;
    }
    // Compared with the extent as last shown, extrapolated end included: a view still covering it
    // keeps following the whole log as it grows.
    const bool whole =
        !FLoadExtent || (Plot->X0() <= FLoadExtent->First && Plot->X1() >= FLoadExtent->Last);
    ShowLogSeries();
    if (whole)
        ShowWholeLog();
    else
        UpdateReadouts();
    NoteLoadShown();
}

// The span the view was last brought up to while the log is read.
void TLambdaChartForm::NoteLoadShown() {
    // Keeps the extrapolated end, so the next LoadTick can tell whether the operator moved away
    // from it.
    FLoadExtent = ExtentOf(FFollower);
    FLoadShown.start();
}

// The file under the name is no longer a log (replaced, say): back to the live view.
void TLambdaChartForm::LostLog() {
    // The name is taken before ShowLive closes the follower.
    const QString name = QFileInfo(FFollower.Path()).fileName();
    ShowLive();
    throw std::runtime_error(QStringLiteral("%1 is no longer a data log").arg(name).toStdString());
}

// The gap follows the log's own rate, which the first records tell.
void TLambdaChartForm::ShowLogSeries() {
    const TLogParser& parser = FFollower.Parser();
    std::vector<const TLogSeries*> series;
    // One series per controller, with the parser's channel names for the legend.
    for (std::size_t k = 0; k < parser.Controllers(); ++k)
        series.push_back(&parser.Series(k));
    Plot->SetSeries(series, parser.ChannelNames(), parser.Gap(), &parser.WarmUp());
    ShowChannels(parser.ChannelNames());
}

void TLambdaChartForm::ShowWholeLog() {
    const std::optional<TLogExtent> extent = ExtentOf(FFollower);
    if (!extent)
        Plot->SetXRange(0, 60);
    else
        Plot->SetXRange(extent->First, std::max(extent->Last, extent->First + 1));
    Plot->AutoY();
    UpdateReadouts();
}

// New records extend a view that reaches the end of the log; a view elsewhere stays put.
void TLambdaChartForm::FollowTick() {
    // Both tests use the extent before polling: a view that showed everything keeps doing so, and
    // a view that reached the end slides with it.
    const std::optional<TLogExtent> before = ExtentOf(FFollower);
    const bool wholeBefore = !before || (Plot->X0() <= before->First && Plot->X1() >= before->Last);
    const bool atEnd = before && Plot->X1() >= before->Last;
    if (!FFollower.Poll())
        return;
    if (FFollower.Parser().State() == TLogParser::TState::NotALog)
        return LostLog();
    ShowLogSeries();
    // When the follower's generation differs from the one last seen, or the view covered the whole
    // log, the whole log is shown again.
    if (FFollower.Generation() != FFollowGeneration || wholeBefore) {
        FFollowGeneration = FFollower.Generation();
        ShowWholeLog();
        return;
    }
    const std::optional<TLogExtent> now = ExtentOf(FFollower);
    if (atEnd && now->Last > before->Last) {
        // The view keeps its width and slides to the new end; for example, 100..160 with the end
        // moving from 160 to 165 becomes 105..165.
        const double shift = now->Last - Plot->X1();
        Plot->SetXRange(Plot->X0() + shift, Plot->X1() + shift);
    }
    UpdateReadouts();
}

// ---- View, readouts and status --------------------------------------------------------

void TLambdaChartForm::ResetView() {
    // Live: resume, which also restores auto values. Log: the whole log.
    if (FMode == TMode::Live)
        SetPaused(false);
    else
        ShowWholeLog();
}

// Zooming or panning the live view holds it still, so what the operator looks at stays.
void TLambdaChartForm::ViewChangedByOperator() {
    // Zooming or panning the log view changes only the readouts.
    if (FMode == TMode::Live)
        SetPaused(true);
    UpdateReadouts();
}

void TLambdaChartForm::UnitChanged(int index) {
    // FScale also sets the readouts' digits and the export's values and unit.
    FScale = ChartUnits[std::size_t(index)].Ratio;
    Plot->SetUnit(FScale, QString::fromLatin1(ChartUnits[std::size_t(index)].Name));
    UpdateReadouts();
}

const TLogSeries& TLambdaChartForm::ShownSeries(std::size_t controller) const {
    // The live view has one series, so the controller is ignored there.
    return FMode == TMode::Live ? FLive.Series() : FFollower.Parser().Series(controller);
}

QString TLambdaChartForm::ValueText(float lambda) const {
    // Lambda shows three decimals and AFR two; for example, 0.98 reads "0.980" and 14.406 reads
    // "14.41".
    return FixedDecimals(lambda * FScale, FScale == 1.0 ? 3 : 2);
}

void TLambdaChartForm::UpdateReadouts() {
    for (int n = 0; n < Plot->Channels(); ++n) {
        // Channel n belongs to controller n / ChartChannels, at index n % ChartChannels within it.
        const TLogSeries& series = ShownSeries(std::size_t(n / ChartChannels));
        const TSpanStats stats = SpanStats(series, n % ChartChannels, Plot->X0(), Plot->X1());
        // The legend's boxes name its channels already, and its figures share a row by four.
        const bool legend = !FLegend->isHidden();
        QString text = legend ? QString() : Plot->ChannelNames()[n] + QStringLiteral("  ");
        // Hidden channels, and channels with no records in the view, show a dash.
        if (stats.Count > 0 && Plot->ChannelVisible(n))
            text +=
                QStringLiteral("min %1  mean %2  max %3")
                    .arg(ValueText(stats.Min), ValueText(float(stats.Mean)), ValueText(stats.Max));
        else
            text += QStringLiteral("\u2014");
        // Double spaces are squeezed in the legend, where four figures share a row.
        StatsLabel[n]->setText(legend ? text.replace(QStringLiteral("  "), QStringLiteral(" "))
                                      : text);
    }
    UpdateCursor();
    UpdateStatus();
}

void TLambdaChartForm::UpdateCursor() {
    const std::optional<double> time = Plot->CursorTime();
    if (!time) {
        CursorLabel->setText(QStringLiteral("Cursor: \u2014"));
        return;
    }
    // Controller 0's record under the cursor sets the time shown, falling back to the mouse time.
    const std::optional<std::size_t> record = Plot->CursorRecord();
    const double at = record ? ShownSeries().Time(*record) : *time;
    // Appends tenths of a second, truncated: 12.37 s past the clock second shows as ".3".
    QString text = QStringLiteral("Cursor: %1%2%3")
                       .arg(ClockText(at), DecimalSeparator())
                       .arg(int((at - std::floor(at)) * 10));
    for (int n = 0; n < Plot->Channels(); ++n) {
        const std::size_t controller = std::size_t(n / ChartChannels);
        const std::optional<std::size_t> near =
            controller == 0 ? record : Plot->CursorRecord(controller);
        text += QStringLiteral("   %1 %2")
                    .arg(Plot->ChannelNames()[n],
                         near ? ValueText(ShownSeries(controller).Value(n % ChartChannels, *near))
                              : QStringLiteral("\u2014"));
    }
    CursorLabel->setText(text);
}

void TLambdaChartForm::UpdateStatus() {
    QStringList parts;
    if (FMode == TMode::Live) {
        parts << QStringLiteral("Live: %1 frames").arg(FLive.Series().Size());
        const double since = LiveNow() - FLive.LastTime();
        // "no data" is shown when no frame is recent enough, or when the last one is older than
        // the live gap; the warm-up note appears when the newest warm-up span reaches the last
        // frame.
        if (FLive.LastTime() < 0 || since > TLiveTrace::GapSeconds)
            parts << QStringLiteral("no data");
        else if (!FLive.WarmUp().empty() && FLive.WarmUp().back().To >= FLive.LastTime())
            parts << QStringLiteral("sensor warm-up");
        if (PauseAction->isChecked())
            parts << QStringLiteral("paused");
    } else {
        const TLogParser& parser = FFollower.Parser();
        parts << QFileInfo(FFollower.Path()).fileName();
        if (!parser.Date().isEmpty())
            parts << parser.Date();
        parts << (parser.State() == TLogParser::TState::Empty
                      ? QStringLiteral("empty, waiting for records")
                      : QStringLiteral("%1 records").arg(parser.Series().Size()));
        if (parser.WarmUpRecords() > 0)
            parts << QStringLiteral("%1 in sensor warm-up").arg(parser.WarmUpRecords());
        if (parser.Malformed() > 0)
            parts << QStringLiteral("%1 malformed lines skipped").arg(parser.Malformed());
        // The share read is offset over size, with the size held at 1 or more.
        if (Loading())
            parts << QStringLiteral("reading %1 %")
                         .arg(int(100.0 * double(FFollower.Offset()) /
                                  double(std::max<std::uint64_t>(FFollower.Size(), 1))));
        else
            parts << QStringLiteral("following");
    }
    StatusLabel->setText(parts.join(QStringLiteral(" \u00b7 ")));
}

// ---- Export ---------------------------------------------------------------------------

void TLambdaChartForm::ExportPngClick() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export PNG"), QString(),
                                                      QStringLiteral("PNG images (*.png)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        ExportPng(path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)
                      ? path
                      : path + QStringLiteral(".png"));
}

void TLambdaChartForm::ExportCsvClick() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QString(),
                                                      QStringLiteral("csv (*.csv)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        ExportCsv(path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)
                      ? path
                      : path + QStringLiteral(".csv"));
}

void TLambdaChartForm::ExportPng(const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Renders the plot at its current size into memory; the file is written whole only afterwards.
    if (!Plot->grab().save(&buffer, "PNG"))
        throw std::runtime_error(
            QStringLiteral("Cannot make the picture for %1").arg(path).toStdString());
    SaveExport(path, bytes);
}

// The log's first midnight: a precise log's date, or the main window's header date.
std::optional<TDateTime> TLambdaChartForm::LogDay() const {
    return ParseLogDate(FFollower.Parser().Date());
}

void TLambdaChartForm::ExportCsv(const QString& path) {
    // The export runs a nested event loop, so another export request can arrive while one is
    // running.
    if (FExporting)
        throw std::runtime_error("An export is under way");
    // The sheet layout holds only one controller's four channels.
    if (Plot->Channels() > ChartChannels)
        throw std::runtime_error("A log of several controllers is exported as uego-log wrote it");
    // What the export reads holds still while it runs: the live view's frames in the span
    // are copied (a few thousand at most); a log is neither read on nor followed meanwhile.
    TLogSeries liveSpan;
    const TLogSeries* series = &FFollower.Parser().Series();
    std::optional<TDateTime> day;
    if (FMode == TMode::Live) {
        const TLogSeries& live = FLive.Series();
        // Copies the frames between the view's ends, since new frames keep arriving on this thread
        // during the export loop.
        const std::size_t end = live.UpperBound(Plot->X1());
        for (std::size_t i = live.LowerBound(Plot->X0()); i < end; ++i)
            liveSpan.AppendTick(live.Tick(i), {live.Value(0, i), live.Value(1, i), live.Value(2, i),
                                               live.Value(3, i)});
        series = &liveSpan;
        // Live times count from this midnight, so the sheet's dates come from it.
        day = FLiveDay;
    } else {
        day = LogDay();
    }
    const std::size_t first = series->LowerBound(Plot->X0());
    const std::size_t end = series->UpperBound(Plot->X1());
    // The timers are noted and stopped so the log cannot change under the worker, then restarted
    // afterwards.
    const bool loading = FLoadTimer.isActive();
    const bool following = FFollowTimer.isActive();
    FLoadTimer.stop();
    FFollowTimer.stop();

    const QString unit = FScale == 1.0 ? QStringLiteral("lambda") : QStringLiteral("AFR");
    TSaveFile file(path);
    // The header is written here, before the worker starts.
    file.Write(ToFileText(SheetFileFirstLine(SheetHeaderLine(unit)) + QStringLiteral("\r\n")));
    FExportDone = 0;
    // Clamping first to end keeps the count from underflowing; for example, first 10 and end 8
    // give 0.
    FExportTotal = end - std::min(first, end);
    FExporting = true;
    std::atomic<bool> cancel{false};
    // Progress runs 0..1000 per mille of the records.
    QProgressDialog progress(QStringLiteral("Exporting %1 records\u2026").arg(FExportTotal),
                             QStringLiteral("Cancel"), 0, 1000, this);
    progress.setWindowTitle(QStringLiteral("Export CSV"));
    progress.setWindowModality(Qt::ApplicationModal);
    // The dialog appears only if the export takes over 300 ms.
    progress.setMinimumDuration(300);
    // The dialog stays open at full value until the loop ends and it goes out of scope.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    QTimer progressTimer;
    progressTimer.setInterval(100);
    // Every 100 ms, the main thread reads the worker's count; the worker never touches a widget.
    connect(&progressTimer, &QTimer::timeout, this, [&] {
        progress.setValue(
            int(1000.0 * double(FExportDone) / double(std::max<std::size_t>(FExportTotal, 1))));
    });
    QEventLoop loop;
    // The callback stops the write on cancel or on a write error. The file is committed only when
    // every record is written.
    std::thread worker([&] {
        if (file.Error() == 0 &&
            WriteSheetRecords(*series, first, end, day, FScale,
                              [&](const QByteArray& lines, std::size_t records) {
                                  if (cancel || file.Write(lines) != 0)
                                      return false;
                                  FExportDone = records;
                                  return true;
                              }))
            file.Commit();
        // Queued, so the quit runs on the main thread once loop.exec is running, even when the
        // worker finishes first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    progressTimer.start();
    progress.setValue(0);
    loop.exec();
    // Joined before the locals it references go out of scope.
    worker.join();
    progressTimer.stop();
    FExporting = false;
    if (loading)
        FLoadTimer.start();
    if (following)
        FFollowTimer.start();
    // A cancelled export returns without an error, and the file is left uncommitted.
    if (cancel)
        return;
    if (const int error = file.Error())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                                     .toStdString());
}

std::optional<std::pair<std::size_t, std::size_t>> TLambdaChartForm::ExportProgress() const {
    if (!FExporting)
        return std::nullopt;
    // Records written so far and the total, only while an export runs.
    return std::pair{FExportDone.load(), FExportTotal};
}

void ShowLambdaChart(QWidget* owner, TDeviceLink& link,
                     const std::array<TColor, ChartChannels>& meterColors) {
    // The window is created once, with channel colours derived from the meters' colours.
    if (!LambdaChartForm)
        LambdaChartForm = new TLambdaChartForm(owner, link, ChannelColors(meterColors));
    // A window that already exists is shown again, raised and activated.
    LambdaChartForm->show();
    LambdaChartForm->raise();
    LambdaChartForm->activateWindow();
}

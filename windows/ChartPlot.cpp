/*
 * Draws one or more controllers' channels against time inside fixed margins, mapping the time
 * range FX0..FX1 and the value range FY0..FY1 onto Area(). Each paint rebuilds the decimated
 * traces only when the records, the time range or the area width changed. It then fits the value
 * range if auto, and draws the grid, warm-up bands, traces, cursor and drag box clipped to the
 * area, with the legend last. FTraces, FColors and FVisible share one indexing, controller *
 * ChartChannels + channel. Mouse and wheel handlers go through SetXRange/SetYRange and emit
 * ViewChanged. The series and warm-up lists are pointers the caller keeps alive, and DataChanged
 * must follow any change to them.
 */
#include "windows/ChartPlot.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {
constexpr int LeftMargin = 60;
constexpr int RightMargin = 14;
constexpr int TopMargin = 10;
constexpr int BottomMargin = 26;
constexpr int LeastBox = 5; // a smaller drag is a click, not a box
// Each wheel notch scales the time span by this factor: 0.8 zooms in by a fifth, and the opposite
// turn scales by 1/0.8 = 1.25.
constexpr double WheelStep = 0.8;
constexpr double LeastSpan = 0.05;        // seconds, and value units
constexpr double MostSpan = 30 * 86400.0; // zoomed out past any log
// Caps the lines each axis loop draws, so a very small step over a wide range cannot make the loop
// run unbounded.
constexpr int MostGridLines = 200;

const QColor Field(0, 0, 0);
const QColor Grid(48, 48, 48);
const QColor Text(200, 200, 200);
const QColor WarmUpFill(64, 52, 0);

// A step of 1, 2 or 5 times a power of ten, giving about `count` steps over the span.
double NiceStep(double span, int count) {
    // The raw step is the span per wanted step, with the count held at 1 or more. For example,
    // span 0.8 and count 4 give raw 0.2, power 0.1, and 2 × 0.1 is the first multiple that reaches
    // 0.2.
    const double raw = span / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    // Reached when raw lies above 5 × power; for example, raw 7 gives power 1 and a step of 10.
    return 10 * power;
}

// Time steps that fall on whole clock units once they pass a second.
double TimeStep(double span, int count) {
    const double raw = span / std::max(count, 1);
    // Below a second, plain decimal steps serve, since clock units do not apply.
    if (raw < 1)
        return NiceStep(span, count);
    // The first clock step at least as large as the raw step; for example, 600 s over 8 labels
    // gives raw 75 and a step of 120 s.
    for (double s : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600,
                     43200, 86400})
        if (s >= raw)
            return s;
    // Past a day, whole days: raw 100000 s rounds up to 2 days, 172800 s.
    return std::ceil(raw / 86400) * 86400;
}

int DecimalsOf(double step) {
    // The fraction digits a step needs: 0.2 gives ceil(0.699) = 1, 0.05 gives 2, and 5 gives 0.
    // The tiny offset keeps an exact power such as 0.1 at 1 digit when log10 rounds just above.
    // The result is clamped to 0..6.
    return std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}
} // namespace

std::array<QColor, ChartChannels> ChannelColors(const std::array<TColor, ChartChannels>& meters) {
    const TColor palette[] = {clLime, clYellow, clAqua, clRed, clFuchsia, clWhite};
    std::array<TColor, ChartChannels> chosen{};
    // Each channel starts from its meter's colour and steps through the palette while an earlier
    // channel already holds the colour. For example, lime, lime, yellow, red become lime, yellow,
    // aqua, red. With four channels at most three colours are taken, so the six palette entries
    // always leave a free one.
    for (int n = 0; n < ChartChannels; ++n) {
        chosen[n] = meters[n];
        auto taken = [&](TColor c) {
            return std::find(chosen.begin(), chosen.begin() + n, c) != chosen.begin() + n;
        };
        for (std::size_t p = 0; taken(chosen[n]) && p < std::size(palette); ++p)
            chosen[n] = palette[p];
    }
    std::array<QColor, ChartChannels> colors;
    for (int n = 0; n < ChartChannels; ++n)
        colors[n] = ColorToQColor(chosen[n]);
    return colors;
}

// Hues apart from the first controller's lime, yellow, aqua and red: orange, magenta,
// azure and violet, turned a little and paler for each controller after.
QColor MoreChannelColor(int channel) {
    constexpr int Hues[ChartChannels] = {30, 300, 210, 270};
    // Channel 5 is controller 1, index 1: hue 300 at full saturation. Channel 9 is controller 2:
    // hue 315 with saturation 150, so alternate controllers differ in paleness as well as hue.
    const int controller = channel / ChartChannels;
    const int hue = (Hues[channel % ChartChannels] + 15 * (controller - 1)) % 360;
    return QColor::fromHsv(hue, controller % 2 ? 255 : 150, 255);
}

TChartPlot::TChartPlot(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
    FVisible.fill(true);
    // Channels past the first controller get their fixed colours once; only the first four change
    // later through SetChannelColors.
    for (int n = ChartChannels; n < MostLogChannels; ++n)
        FColors[std::size_t(n)] = MoreChannelColor(n);
    // Starts with no records but with the default channel names, so Channels() and the legend
    // already report four channels.
    SetChannelColors(ChannelColors({clLime, clYellow, clAqua, clRed}));
    SetSeries(nullptr, FGap);
}

void TChartPlot::SetSeries(const TLogSeries* series, double gap,
                           const std::vector<TWarmUpSpan>* warmUp) {
    // A null series gives an empty controller list; the four default names are kept either way.
    SetSeries(series ? std::vector<const TLogSeries*>{series} : std::vector<const TLogSeries*>{},
              {QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"),
               QStringLiteral("CH4")},
              gap, warmUp);
}

void TChartPlot::SetSeries(const std::vector<const TLogSeries*>& series, const QStringList& names,
                           double gap, const std::vector<TWarmUpSpan>* warmUp) {
    FSeries = series;
    FNames = names;
    FGap = gap;
    FWarmUp = warmUp;
    // Any new series invalidates the cached traces, even when the pointers are the same as before.
    DataChanged();
}

void TChartPlot::DataChanged() {
    // Forces UpdateTraces to rebuild on the next paint, even when the view and the width are
    // unchanged.
    FTracesValid = false;
    update();
}

void TChartPlot::SetChannelColors(const std::array<QColor, ChartChannels>& colors) {
    std::copy(colors.begin(), colors.end(), FColors.begin());
    update();
}

void TChartPlot::SetChannelVisible(int channel, bool visible) {
    FVisible[std::size_t(channel)] = visible;
    update();
}

void TChartPlot::SetUnit(double scale, const QString& name) {
    // A fixed range is converted to the new unit so the same values stay in view; for example,
    // 0.9..1.1 lambda becomes 13.23..16.17 at scale 14.7. In auto mode FitY recomputes it anyway.
    if (!FAutoY) {
        FY0 = FY0 / FScale * scale;
        FY1 = FY1 / FScale * scale;
    }
    FScale = scale;
    FUnit = name;
    update();
}

void TChartPlot::SetXRange(double x0, double x1) {
    // The span is held to 0.005 s..30 days; a span out of those bounds, or a reversed one, is
    // rebuilt about its middle. For example, 10..10.001 becomes 9.998..10.003.
    const double span = std::clamp(x1 - x0, LeastSpan / 10, MostSpan);
    // Non-finite ends leave the view as it was.
    if (!std::isfinite(x0 + x1))
        return;
    if (x1 - x0 != span) {
        const double middle = (x0 + x1) / 2;
        x0 = middle - span / 2;
        x1 = middle + span / 2;
    }
    FX0 = x0;
    FX1 = x1;
    update();
}

void TChartPlot::SetYRange(double y0, double y1) {
    FY0 = std::min(y0, y1);
    // Orders the ends and keeps a least height, so PixelY never divides by zero. Setting a range
    // switches auto fitting off.
    FY1 = std::max({y0, y1, FY0 + LeastSpan / 10});
    FAutoY = false;
    update();
}

void TChartPlot::AutoY() {
    FAutoY = true;
    update();
}

QRect TChartPlot::Area() const {
    return rect().adjusted(LeftMargin, TopMargin, -RightMargin, -BottomMargin);
}

double TChartPlot::TimeAt(double x) const {
    const QRect area = Area();
    // The inverse of PixelX; the width is held at 1 or more for a collapsed widget.
    return FX0 + (x - area.left()) * (FX1 - FX0) / std::max(area.width(), 1);
}

double TChartPlot::PixelX(double time) const {
    const QRect area = Area();
    return area.left() + (time - FX0) * area.width() / (FX1 - FX0);
}

double TChartPlot::PixelY(double value) const {
    const QRect area = Area();
    // Pixel y grows downward, so FY0 lies on the bottom edge of the area.
    return area.bottom() - (value - FY0) * area.height() / (FY1 - FY0);
}

void TChartPlot::ZoomX(double factor, int x) {
    const double anchor = TimeAt(x);
    // Both ends scale about the anchor, so the time under the mouse stays under it. For example,
    // 0..60 with the anchor at 30 and factor 0.8 gives 6..54.
    SetXRange(anchor - (anchor - FX0) * factor, anchor + (FX1 - anchor) * factor);
}

void TChartPlot::PanBy(QPoint pixels) {
    const QRect area = Area();
    // Converts the pixel drag to time; subtracting it makes the content follow the mouse, so
    // dragging right shows earlier times.
    const double dt = pixels.x() * (FX1 - FX0) / std::max(area.width(), 1);
    SetXRange(FX0 - dt, FX1 - dt);
    // Values pan only in a fixed range; otherwise FitY would undo the shift. Adding dv for a
    // downward drag lowers the content with the mouse.
    if (!FAutoY) {
        const double dv = pixels.y() * (FY1 - FY0) / std::max(area.height(), 1);
        SetYRange(FY0 + dv, FY1 + dv);
    }
}

std::optional<std::size_t> TChartPlot::CursorRecord(std::size_t controller) const {
    if (controller >= FSeries.size() || !FCursorTime)
        return std::nullopt;
    // The search window for the nearest record is the larger of half the gap and four pixels of
    // time. For example, 60 s over 600 px gives 0.4 s, while a gap of 1 s gives 0.5 s.
    const double pixel = (FX1 - FX0) / std::max(Area().width(), 1);
    return NearestRecord(*FSeries[controller], *FCursorTime, std::max(FGap / 2, 4 * pixel));
}

void TChartPlot::SetCursorTime(std::optional<double> time) {
    FCursorTime = time;
    update();
    // Emitted on every call, even when the time did not change.
    emit CursorMoved();
}

// ---- Painting -------------------------------------------------------------------------

void TChartPlot::UpdateTraces() {
    const int width = Area().width();
    // The cache holds only while the records, both ends of the view and the area width are what
    // the last build used.
    if (FTracesValid && FTracedX0 == FX0 && FTracedX1 == FX1 && FTracedWidth == width)
        return;
    FTraces.clear();
    for (const TLogSeries* series : FSeries) {
        // One trace per channel, decimated to the area's pixel columns. Appending them keeps the
        // index at controller * ChartChannels + channel.
        std::array<TTrace, ChartChannels> traces = Decimate(*series, FX0, FX1, width, FGap);
        std::move(traces.begin(), traces.end(), std::back_inserter(FTraces));
    }
    FTracesValid = true;
    FTracedX0 = FX0;
    FTracedX1 = FX1;
    FTracedWidth = width;
}

// The value range of the visible channels' records in view, with a little room.
void TChartPlot::FitY() {
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (std::size_t n = 0; n < FTraces.size(); ++n) {
        if (!FVisible[n])
            continue;
        for (const QPointF& p : FTraces[n].Points) {
            // Only points inside the time range count toward the fitted range.
            if (p.x() < FX0 || p.x() > FX1)
                continue;
            low = std::min(low, p.y() * FScale);
            high = std::max(high, p.y() * FScale);
        }
    }
    // No visible point in view: a default range of 0.6..1.4 in the current unit.
    if (low > high) {
        low = 0.6 * FScale;
        high = 1.4 * FScale;
    }
    // The margin is 8% of the range, but at least LeastSpan / 2 in the unit. A flat lambda trace
    // at 1.0 therefore gets 0.975..1.025.
    const double room = std::max((high - low) * 0.08, LeastSpan * FScale / 2);
    FY0 = low - room;
    FY1 = high + room;
}

void TChartPlot::paintEvent(QPaintEvent*) {
    // Traces come first because FitY reads them, and FitY comes before the grid because the grid
    // labels use FY0 and FY1.
    UpdateTraces();
    if (FAutoY)
        FitY();
    QPainter painter(this);
    // The widget paints opaquely, so this fill must cover every pixel, margins included.
    painter.fillRect(rect(), Field);
    DrawGrid(painter);
    painter.save();
    // The clip keeps traces, bands and the box out of the margins, where the grid labels lie.
    painter.setClipRect(Area());
    DrawWarmUp(painter);
    DrawTraces(painter);
    DrawCursor(painter);
    if (FBoxFrom) {
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(*FBoxFrom, FBoxTo).normalized());
    }
    painter.restore();
    DrawLegend(painter);
}

QString TChartPlot::TimeLabel(double time, double step) const {
    if (FTimeLabels == TTimeLabels::BeforeEnd) {
        // The live view labels times as seconds before the right edge, for example "-30 s" or
        // "-0.5 s".
        const double before = time - FX1;
        return QString::number(before, 'f', DecimalsOf(step)) + QStringLiteral(" s");
    }
    QString text = ClockText(time);
    if (step < 1) {
        const double fraction = time - std::floor(time);
        // Adds the fraction of a second without its leading zero; for example, at step 0.5 a time
        // of x.5 gains ".5".
        text += QString::number(fraction, 'f', DecimalsOf(step)).mid(1);
    }
    return text;
}

void TChartPlot::DrawGrid(QPainter& painter) const {
    const QRect area = Area();
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // The widest clock label plus padding sets how many time labels fit across the area.
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.0")) + 16;
    // Live labels count back from the right edge, so they step from there.
    const double xStep = TimeStep(FX1 - FX0, std::max(area.width() / labelWidth, 1));
    const double xOrigin = FTimeLabels == TTimeLabels::BeforeEnd ? FX1 : 0;
    // Lines fall on whole multiples of the step from the origin. In live labels the origin is the
    // right edge, so it always carries a "0 s" line. For example, FX0 = 103.4, FX1 = 163.4 and
    // step 10 give lines at 103.4, 113.4 … 163.4.
    const double xFirst = xOrigin + std::ceil((FX0 - xOrigin) / xStep) * xStep;
    for (int i = 0; i < MostGridLines && xFirst + i * xStep <= FX1; ++i) {
        const double t = xFirst + i * xStep;
        const int x = int(std::lround(PixelX(t)));
        painter.setPen(Grid);
        painter.drawLine(x, area.top(), x, area.bottom());
        painter.setPen(Text);
        painter.drawText(QRect(x - labelWidth / 2, area.bottom() + 4, labelWidth, BottomMargin - 4),
                         Qt::AlignHCenter | Qt::AlignTop, TimeLabel(t, xStep));
    }
    // About one value line per three text heights, and at least two steps over the range.
    const double yStep = NiceStep(FY1 - FY0, std::max(area.height() / (metrics.height() * 3), 2));
    const double yFirst = std::ceil(FY0 / yStep) * yStep;
    for (int i = 0; i < MostGridLines && yFirst + i * yStep <= FY1; ++i) {
        const double v = yFirst + i * yStep;
        const int y = int(std::lround(PixelY(v)));
        painter.setPen(Grid);
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setPen(Text);
        // Value labels sit right-aligned in the left margin, centred on their line.
        painter.drawText(QRect(0, y - metrics.height() / 2, LeftMargin - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(v, 'f', DecimalsOf(yStep)));
    }
    painter.setPen(Text);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
}

void TChartPlot::DrawWarmUp(QPainter& painter) const {
    if (!FWarmUp)
        return;
    const QRect area = Area();
    painter.setPen(Text);
    for (const TWarmUpSpan& span : *FWarmUp) {
        // Spans wholly outside the time range are skipped.
        if (span.To < FX0 || span.From > FX1)
            continue;
        // A single warm-up record still shows, a pixel wide.
        const double left = PixelX(span.From);
        const QRectF band(QPointF(left, area.top()),
                          QPointF(std::max(PixelX(span.To), left + 1), area.bottom()));
        painter.fillRect(band, WarmUpFill);
        // At the foot of the band: the channel legend sits at the top left.
        painter.drawText(band.adjusted(4, 0, 0, -4), Qt::AlignLeft | Qt::AlignBottom,
                         QStringLiteral("warm-up"));
    }
}

void TChartPlot::DrawTraces(QPainter& painter) {
    // Counts the points of visible channels only, for DrawnPoints.
    FDrawnPoints = 0;
    QPolygonF line;
    for (std::size_t n = 0; n < FTraces.size(); ++n) {
        if (!FVisible[n])
            continue;
        const TTrace& trace = FTraces[n];
        painter.setPen(QPen(FColors[n], 1));
        // Each run ends at a pause in the records and is drawn as its own polyline, so no line
        // bridges a gap.
        for (std::size_t r = 0; r < trace.RunStarts.size(); ++r) {
            const std::size_t from = trace.RunStarts[r];
            const std::size_t to =
                r + 1 < trace.RunStarts.size() ? trace.RunStarts[r + 1] : trace.Points.size();
            line.clear();
            for (std::size_t i = from; i < to; ++i)
                line.append(
                    QPointF(PixelX(trace.Points[i].x()), PixelY(trace.Points[i].y() * FScale)));
            // A one-point run would draw nothing as a polyline, so it shows as a 3 × 3 square
            // centred on the point.
            if (line.size() == 1)
                painter.fillRect(QRectF(line[0] - QPointF(1, 1), QSizeF(3, 3)), FColors[n]);
            else
                painter.drawPolyline(line);
        }
        FDrawnPoints += trace.Points.size();
    }
}

void TChartPlot::DrawLegend(QPainter& painter) const {
    const QRect area = Area();
    const QFontMetrics metrics(font());
    int x = area.left() + 8;
    // The first baseline sits just inside the top left of the area.
    int y = area.top() + 4 + metrics.ascent();
    // Names that do not fit in the row go on in the next.
    const auto place = [&](const QString& text) {
        const int width = metrics.horizontalAdvance(text);
        // A row breaks only after its first name, so a name wider than the area is still drawn
        // once rather than wrapping forever.
        if (x > area.left() + 8 && x + width > area.right() - 8) {
            x = area.left() + 8;
            y += metrics.height();
        }
        painter.drawText(x, y, text);
        x += width + 10;
    };
    // Hidden channels are left out of the legend; the names follow the channel index.
    for (qsizetype n = 0; n < FNames.size(); ++n) {
        if (!FVisible[std::size_t(n)])
            continue;
        painter.setPen(FColors[std::size_t(n)]);
        place(FNames[n]);
    }
    painter.setPen(Text);
    place(FUnit);
}

void TChartPlot::DrawCursor(QPainter& painter) const {
    if (!FCursorTime)
        return;
    const QRect area = Area();
    const double x = PixelX(*FCursorTime);
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    for (std::size_t controller = 0; controller < FSeries.size(); ++controller) {
        const std::optional<std::size_t> record = CursorRecord(controller);
        if (!record)
            continue;
        const TLogSeries& series = *FSeries[controller];
        for (int n = 0; n < ChartChannels; ++n) {
            // The same indexing as FTraces, FVisible and FColors.
            const std::size_t channel = controller * ChartChannels + std::size_t(n);
            if (!FVisible[channel])
                continue;
            const QPointF at(PixelX(series.Time(*record)),
                             PixelY(series.Value(n, *record) * FScale));
            painter.setPen(QPen(FColors[channel], 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(at, 4, 4);
        }
    }
}

// ---- Mouse ----------------------------------------------------------------------------

void TChartPlot::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A left press inside the area starts a zoom box; a right or middle press anywhere starts a
    // pan.
    if (event->button() == Qt::LeftButton && Area().contains(at)) {
        FBoxFrom = at;
        FBoxTo = at;
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        FPanFrom = at;
    }
}

void TChartPlot::mouseMoveEvent(QMouseEvent* event) {
    const QRect area = Area();
    const QPoint at = event->position().toPoint();
    // A release missed outside the window ends the drag.
    if (!(event->buttons() & (Qt::RightButton | Qt::MiddleButton)))
        FPanFrom.reset();
    if (!(event->buttons() & Qt::LeftButton))
        FBoxFrom.reset();
    // The pan is incremental: each move shifts the view by the step since the last move, then
    // takes the new point as its reference.
    if (FPanFrom) {
        PanBy(at - *FPanFrom);
        FPanFrom = at;
        emit ViewChanged();
    }
    // The box end is held inside the area, so the box never reaches into the margins.
    if (FBoxFrom)
        FBoxTo = QPoint(std::clamp(at.x(), area.left(), area.right()),
                        std::clamp(at.y(), area.top(), area.bottom()));
    // Mouse tracking makes this run without a button held, so the cursor follows the mouse and
    // disappears outside the area.
    SetCursorTime(area.contains(at) ? std::optional<double>(TimeAt(at.x())) : std::nullopt);
}

void TChartPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && FBoxFrom) {
        const QRect box = QRect(*FBoxFrom, FBoxTo).normalized();
        FBoxFrom.reset();
        // A box narrower than LeastBox counts as a click and zooms nothing. It is still cleared
        // and repainted below.
        if (box.width() >= LeastBox) {
            SetXRange(TimeAt(box.left()), TimeAt(box.right()));
            // Values zoom too only for a tall enough box, which makes the value range fixed.
            if (box.height() >= LeastBox) {
                const QRect area = Area();
                auto valueAt = [&](int y) {
                    // The inverse of PixelY; the box's bottom edge gives the lower value.
                    return FY0 + (area.bottom() - y) * (FY1 - FY0) / std::max(area.height(), 1);
                };
                SetYRange(valueAt(box.bottom()), valueAt(box.top()));
            }
            emit ViewChanged();
        }
        update();
    } else if (event->button() != Qt::LeftButton) {
        // A release of another button ends any pan.
        FPanFrom.reset();
    }
}

void TChartPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Clears the box its first press started; the view itself changes only through whoever
        // handles ResetRequested.
        FBoxFrom.reset();
        emit ResetRequested();
    }
}

void TChartPlot::wheelEvent(QWheelEvent* event) {
    // One notch reports 120 units. A purely horizontal scroll reports zero, so it is ignored and
    // left unaccepted.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    ZoomX(std::pow(WheelStep, notches), int(event->position().x()));
    emit ViewChanged();
    event->accept();
}

void TChartPlot::leaveEvent(QEvent*) {
    // The cursor line and its markers go when the mouse leaves the widget.
    SetCursorTime(std::nullopt);
}

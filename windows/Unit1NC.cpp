/*
 * Builds the main window of the controller interface: meters, readouts, lamps, log buttons and a
 * menu, each at a fixed place on a client area of fixed size. Port events, timer ticks and log
 * clicks are all forwarded to the TDeviceLink held in FLink. The link reports back through
 * callbacks that BindLink connects to the widgets. The constructor creates the port and Timer1
 * before the link, because the link is built from both, and it connects the callbacks before
 * Timer2 is started. Closing the window stops port retries, closes the port and then closes the
 * log.
 */
#include "windows/Unit1NC.h"

#include "link/ControllerPort.h"
#include "serial/VaComm.h"
#include "widgets/AbCBitBt.h"
#include "widgets/AbLED.h"
#include "widgets/AbRMeter.h"
#include "widgets/AbVInd.h"
#include "widgets/InstrumentForms.h"
#include "windows/AppIcon.h"
#include "windows/FormFonts.h"
#include "windows/JpegImage.h"
#include "windows/LambdaChart.h"
#include "windows/Modeless.h"
#include "windows/Unit2.h"
#include "windows/Unit4.h"
#include "windows/Unit7.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

TForm1* Form1 = nullptr;

namespace {
// Client area size in pixels; the window is made this size plus the menu bar's height.
constexpr int ClientWidth = 894;
constexpr int ClientHeight = 534;

// Names a plain widget and sets its rectangle inside its parent, then returns the same pointer so
// it can be created and placed in one assignment.
template <class T> T* Place(T* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// An instrument at its place on the form, with the form's settings.
template <class T, class Form> T* Place(T* instrument, const Form& form) {
    instrument->setObjectName(form.Name);
    instrument->setGeometry(form.Bounds);
    ApplyForm(instrument, form);
    return instrument;
}
} // namespace

// Each callback from the link and the port reaches a widget that already exists, because the
// widgets are built before CreatePort and BindLink run.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("VORLANX UEGO INTERFACE"));
    setWindowIcon(AppIcon());
    setFont(FormFont(QStringLiteral("MS Sans Serif"), 11, true));
    // The components keep their places at the top-left whatever the window's size: an
    // ordinary resizable frame, which may also be made smaller than the client area.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->resize(ClientWidth, ClientHeight);
    client->setAutoFillBackground(true);
    client->setBackgroundRole(QPalette::Button);
    setCentralWidget(client);

    CreateInstruments(client);
    CreateLogControls(client);

    ComPortMenu = menuBar()->addAction(QStringLiteral("ComPort"));
    Config1 = menuBar()->addAction(QStringLiteral("Config"));
    About1 = menuBar()->addAction(QStringLiteral("About"));
    Chart1 = menuBar()->addAction(QStringLiteral("Chart"));
    // Config stays disabled until the link reports OnConfigEnabled(true).
    Config1->setEnabled(false);
    connect(ComPortMenu, &QAction::triggered, this, &TForm1::ComPortMenuClick);
    connect(Config1, &QAction::triggered, this, &TForm1::Config1Click);
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);
    connect(Chart1, &QAction::triggered, this, &TForm1::Chart1Click);

    // Both timers tick every 100 ms. The constructor starts only Timer2; Timer1 is handed to the
    // link.
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

    CreatePort();
    // The link is built from the port and Timer1, so both must already exist at this point.
    FLink = std::make_unique<TDeviceLink>(*VaComm1, *Timer1);
    BindLink();
    Timer2->start();

    // Adds the menu bar's hinted height so that the full 534-pixel client area shows below the
    // bar.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    // The window is centred here by its size alone; moveEvent centres it again once the frame is
    // known.
    CentreOnScreen(this);
}

// The port is a child of the window and outlives this body and FLink. Clearing its callbacks,
// which capture this, stops late port events from calling into them.
TForm1::~TForm1() {
    VaComm1->OnRxChar = nullptr;
    VaComm1->OnClose = nullptr;
    VaComm1->OnHangUp = nullptr;
}

void TForm1::CreateInstruments(QWidget* client) {
    // Pointers to the members let one loop fill them all; MainMeters[i] gives Meter(i+1) its place
    // and settings.
    TAb270Meter** meters[] = {&Meter1, &Meter2, &Meter3, &Meter4};
    for (int i = 0; i < 4; ++i)
        *meters[i] = Place(new TAb270Meter(client), MainMeters[i]);
    // The fifth readout, VoltsInd1, takes MainReadouts[4].
    TAbValueInd** readouts[] = {&ValueInd1, &ValueInd2, &ValueInd3, &ValueInd4, &VoltsInd1};
    for (int i = 0; i < 5; ++i)
        *readouts[i] = Place(new TAbValueInd(client), MainReadouts[i]);

    Bevel1 = Place(new QFrame(client), "Bevel1", 752, 174, 106, 102);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);

    Online_LED1 = Place(new TAbLED(client), MainLamps[0]);
    LED2 = Place(new TAbLED(client), MainLamps[1]);

    Image3 = Place(new QLabel(client), "Image3", 672, 383, 121, 102);
    Image3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image3->setPixmap(QPixmap::fromImage(SensorPicture()));

    OnlineButton = Place(new TAbColBitBtn(client), MainOnlineButton);
    OnlineButton->setVisible(false);

    // Each control gets Loaded only after it has been placed and given its settings.
    for (TAbGraphicControl* w : std::initializer_list<TAbGraphicControl*>{
             Meter1, Meter2, Meter3, Meter4, ValueInd1, ValueInd2, ValueInd3, ValueInd4, VoltsInd1,
             Online_LED1, LED2, OnlineButton})
        w->Loaded();
}

void TForm1::CreateLogControls(QWidget* client) {
    DiskLED = Place(new TAbLED(client), MainLamps[2]);
    DiskLED->Loaded();

    LogStartButton = Place(new QPushButton(QStringLiteral("Log Start"), client), "LogStartButton",
                           766, 210, 75, 25);
    LogStopButton = Place(new QPushButton(QStringLiteral("Log Stop"), client), "LogStopButton", 766,
                          241, 75, 25);
    LogStopButton->setEnabled(false);
    connect(LogStartButton, &QPushButton::clicked, this, &TForm1::LogStartClick);
    connect(LogStopButton, &QPushButton::clicked, this, &TForm1::LogStopClick);

    // The label starts with zero size and is fitted to its text here, and again each time the log
    // file name changes.
    StaticText2 = Place(new QLabel(client), "StaticText2", 29, 513, 0, 0);
    StaticText2->adjustSize();
}

void TForm1::CreatePort() {
    VaComm1 = new TVaComm(this);
    VaComm1->setObjectName(QStringLiteral("VaComm1"));
    // Port number 6 is set before SetUpControllerPort runs.
    VaComm1->SetPortNum(6);
    SetUpControllerPort(*VaComm1);
    // The port's events go to the member handlers, which pass them on to FLink.
    VaComm1->OnRxChar = [this](QObject* sender, std::uint32_t count) {
        VaComm1RxChar(sender, count);
    };
    VaComm1->OnClose = [this](QObject* sender) { VaComm1Close(sender); };
    VaComm1->OnHangUp = [this](QObject* sender) { VaComm1HangUp(sender); };
}

// The instruments, lamps, menu item and log controls show what the link tells.
void TForm1::BindLink() {
    // The pointers are copied into the lambda by value, so channel n always drives Meter(n+1) and
    // ValueInd(n+1).
    const std::array<TAb270Meter*, 4> meters{Meter1, Meter2, Meter3, Meter4};
    const std::array<TAbValueInd*, 4> readouts{ValueInd1, ValueInd2, ValueInd3, ValueInd4};
    FLink->OnLiveShown = [this, meters, readouts](const TLiveShown& shown) {
        for (std::size_t n = 0; n < meters.size(); ++n) {
            meters[n]->SetValue(shown.Lambda[n]);
            // The readout shows the meter's own Value() rather than the raw lambda, so the two
            // always agree.
            readouts[n]->SetValue(meters[n]->Value());
        }
        VoltsInd1->SetValue(shown.Volts);
        LED2->SetChecked(shown.WarmUp);
    };
    FLink->OnPolling = [this](bool on) { OnlineButton->SetChecked(on); };
    FLink->OnOnline = [this](bool on) { Online_LED1->SetChecked(on); };
    FLink->OnConfigEnabled = [this](bool enabled) { Config1->setEnabled(enabled); };
    // Start and Stop are always enabled opposite to each other, following the logging state.
    FLink->OnLogActive = [this](bool logging) {
        DiskLED->SetChecked(logging);
        LogStopButton->setEnabled(logging);
        LogStartButton->setEnabled(!logging);
    };
    FLink->OnLogFileName = [this](const QString& fileName) {
        StaticText2->setText(fileName);
        StaticText2->adjustSize();
    };
    // Told once a spell of failed records is over; the box does not hold up the ticks.
    FLink->OnLogWrittenAgain = [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationName(), text,
                                    QMessageBox::Ok, this);
        // open() does not block, and each message gets its own box, which deletes itself when
        // closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
}

void TForm1::Sendbyte(std::uint8_t byte) {
    FLink->Sendbyte(byte);
}

void TForm1::ComPortMenuClick() {
    ShowModeless(ComPortForm);
}

void TForm1::Config1Click() {
    ShowModeless(ConfigForm);
}

void TForm1::About1Click() {
    ShowModeless(AboutForm);
}

void TForm1::Timer1Timer() {
    FLink->Timer1Timer(Timer1);
}

void TForm1::Chart1Click() {
    // Chart channel n takes the pointer colour of Meter(n+1).
    std::array<TColor, ChartChannels> colors{};
    TAb270Meter* const meter[] = {Meter1, Meter2, Meter3, Meter4};
    for (int n = 0; n < ChartChannels; ++n)
        colors[n] = meter[n]->ScaleSettings()->PointerColor();
    ShowLambdaChart(this, Link(), colors);
}

void TForm1::Timer2Timer() {
    FLink->Timer2Timer(Timer2);
}

void TForm1::VaComm1RxChar(QObject* Sender, std::uint32_t Count) {
    FLink->VaComm1RxChar(Sender, Count);
}

void TForm1::VaComm1Close(QObject* Sender) {
    FLink->VaComm1Close(Sender);
}

void TForm1::VaComm1HangUp(QObject* Sender) {
    FLink->VaComm1HangUp(Sender);
}

// The save dialog is made when first needed: building it reads the file system and
// starts a thread of Qt's, which start-up need not pay for.
QFileDialog* TForm1::SaveDialog() {
    // The dialog is built once and then reused, so later logs start in the last folder that was
    // chosen.
    if (!SaveTextFileDialog1) {
        SaveTextFileDialog1 = new QFileDialog(this);
        SaveTextFileDialog1->setObjectName(QStringLiteral("SaveTextFileDialog1"));
        SaveTextFileDialog1->setAcceptMode(QFileDialog::AcceptSave);
        SaveTextFileDialog1->setFileMode(QFileDialog::AnyFile);
        SaveTextFileDialog1->setDefaultSuffix(QStringLiteral("csv"));
        SaveTextFileDialog1->setNameFilter(QStringLiteral("csv (*.csv)"));
        SaveTextFileDialog1->setOption(QFileDialog::DontUseNativeDialog);
        // Passing false keeps the overwrite check, so picking an existing file asks before
        // replacing it.
        SaveTextFileDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
        SaveTextFileDialog1->setSizeGripEnabled(true);
    }
    return SaveTextFileDialog1;
}

void TForm1::LogStartClick() {
    // exec() blocks until the dialog closes. Cancelling, or accepting with no file chosen, starts
    // no log.
    if (SaveDialog()->exec() != QDialog::Accepted || SaveTextFileDialog1->selectedFiles().isEmpty())
        return;
    FLink->LogStart(SaveTextFileDialog1->selectedFiles().constFirst());
}

void TForm1::LogStopClick() {
    FLink->LogStop();
}

// Port retries are stopped before the port is closed, and the log is closed last.
void TForm1::FormClose() {
    FLink->StopPortRetry();
    VaComm1->Close();
    FLink->LogCloseAtEnd();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The first move after the frame is whole centres the window again using the real frame size.
    // The flag stops later moves, such as the user dragging the window, from being undone.
    if (!FCentredByFrame && HasWholeFrame(this)) {
        FCentredByFrame = true;
        CentreOnScreen(this);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Shutdown runs before the base handler, which accepts the event.
    FormClose();
    QMainWindow::closeEvent(event);
}

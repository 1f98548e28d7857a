// Cost of a value update (the pointer, the number, the lamp) against a full repaint of
// the same widget, each configured as the main window configures it. Prints the ratios.
//   widgets-bench [benchmark options]   each cost by the benchmark library, then the ratios
//   widgets-bench --pairs N             only the ratios, each from N pairs of trials of the
//                                       update and the repaint in turn, 100 ms or more each
#include "bench/PairedTrials.h"
#include "tests/widgets/MainInstruments.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

struct TBenchForm {
    QWidget Window;
    TAb270Meter* Meter1 = new TAb270Meter(&Window);
    TAbValueInd* ValueInd1 = new TAbValueInd(&Window);
    TAbLED* Online_LED1 = new TAbLED(&Window);

    TBenchForm() {
        Window.resize(894, 534);
        ConfigureMeter(Meter1, 1);
        ValueInd1->move(582, 8);
        ConfigureChannelReadout(ValueInd1, 1);
        Online_LED1->move(624, 304);
        ConfigureOnlineLamp(Online_LED1);
        Window.show();
        QApplication::processEvents();
    }
};

TBenchForm* Form = nullptr;

// Alternates between two values, both already recorded as minimum and maximum, so each
// update is one plain redraw of the value area.
void ValueUpdate(benchmark::State& state, TAbAnalogGControl* control, float a, float b) {
    control->SetValue(a);
    control->SetValue(b);
    bool flip = false;
    for (auto _ : state) {
        control->SetValue(flip ? a : b);
        flip = !flip;
    }
}

void FullRepaint(benchmark::State& state, TAbGraphicControl* control) {
    for (auto _ : state) {
        control->Invalidate();
        control->repaint();
    }
}

void LampUpdate(benchmark::State& state) {
    bool on = false;
    for (auto _ : state) {
        on = !on;
        Form->Online_LED1->SetChecked(on);
    }
}

// Console output as usual, keeping each benchmark's CPU time per iteration: the median
// when repetitions were asked for (--benchmark_repetitions=N), else the single run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Time;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if ((run.run_type == Run::RT_Iteration && run.repetitions <= 1) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                Time[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char* what, const std::string& update, const std::string& full,
                    const char* note) const {
        const auto u = Time.find(update), f = Time.find(full);
        if (u == Time.end() || f == Time.end())
            return;
        std::printf("%-20s %8.4f  %s\n", what, u->second / f->second, note);
    }
};

// Each ratio from trials of the update and of the full repaint in turn, by the main
// thread's CPU time (the benchmark library's measure too).
void PairedRatios(TBenchForm& form, int pairs) {
    struct TKind {
        const char* key;
        std::function<void(bool)> update;
        TAbGraphicControl* control;
        const char* note;
    };
    const TKind kinds[] = {
        {"meter", [&](bool flip) { form.Meter1->SetValue(flip ? 0.9f : 1.1f); }, form.Meter1,
         "pointer update/full repaint, goal < 0.1"},
        {"readout", [&](bool flip) { form.ValueInd1->SetValue(flip ? 0.982f : 1.017f); },
         form.ValueInd1, "number update/full repaint, goal < 0.1"},
        {"lamp", [&](bool flip) { form.Online_LED1->SetChecked(flip); }, form.Online_LED1,
         "state change/full repaint, goal < 0.2"},
    };
    for (const TKind& kind : kinds) {
        kind.update(false);
        kind.update(true);
        const bench::Trial updating = [&](int n) {
            return bench::TimeOnThread(
                [&] {
                    for (int i = 0; i < n; ++i)
                        kind.update(i % 2 == 0);
                },
                n);
        };
        const bench::Trial repainting = [&](int n) {
            return bench::TimeOnThread(
                [&] {
                    for (int i = 0; i < n; ++i) {
                        kind.control->Invalidate();
                        kind.control->repaint();
                    }
                },
                n);
        };
        const int updates = bench::Lengthen(updating, 64);
        const int repaints = bench::Lengthen(repainting, 16);
        const bench::Pairs costs = bench::Alternate(
            pairs, [&] { return updating(updates); }, [&] { return repainting(repaints); });
        bench::Print(kind.key, bench::RatioOf(costs), kind.note);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TBenchForm form;
    Form = &form;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--pairs")) {
            std::printf("value update / full repaint of the same widget (thread CPU time)\n");
            PairedRatios(form, std::max(1, std::atoi(argv[i + 1])));
            return 0;
        }
    benchmark::RegisterBenchmark("Meter/ValueUpdate", ValueUpdate, form.Meter1, 0.9f, 1.1f);
    benchmark::RegisterBenchmark("Meter/FullRepaint", FullRepaint, form.Meter1);
    benchmark::RegisterBenchmark("Readout/ValueUpdate", ValueUpdate, form.ValueInd1, 0.982f,
                                 1.017f);
    benchmark::RegisterBenchmark("Readout/FullRepaint", FullRepaint, form.ValueInd1);
    benchmark::RegisterBenchmark("Lamp/StateChange", LampUpdate);
    benchmark::RegisterBenchmark("Lamp/FullRepaint", FullRepaint, form.Online_LED1);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    std::printf("value update / full repaint of the same widget (CPU time)\n");
    reporter.PrintRatio("meter (pointer):", "Meter/ValueUpdate", "Meter/FullRepaint", "goal < 0.1");
    reporter.PrintRatio("readout (number):", "Readout/ValueUpdate", "Readout/FullRepaint",
                        "goal < 0.1");
    reporter.PrintRatio("lamp (state):", "Lamp/StateChange", "Lamp/FullRepaint", "goal < 0.2");
    benchmark::Shutdown();
    return 0;
}

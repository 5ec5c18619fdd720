// The per-note table, CSV and JSON of a long render: the cost must follow the
// number of notes, so four times the notes take about four times as long.
#include "app/reports/Report.h"

#include <benchmark/benchmark.h>

namespace
{

// One note every 0.3 s, as a busy bass line plays them.
tonvelapp::Report reportOf (int notes)
{
    tonvelapp::Report report;
    report.rate = 48000.0;
    report.seconds = notes * 0.3;
    for (int i = 0; i < notes; ++i)
    {
        tonvelapp::NoteRow row;
        row.serial = i + 1;
        row.note = 28 + i % 12;
        row.freq = 41.2f + static_cast<float> (i % 12);
        row.before = static_cast<float> (i % 9) - 4.0f;
        row.after = row.before * 0.3f;
        row.gain = row.after - row.before;
        row.start = i * 0.3;
        row.end = row.start + 0.25;
        row.target = -20.0f;
        row.frames = 50;
        report.rows.push_back (row);
    }
    return report;
}

void reports (benchmark::State& state)
{
    const auto report = reportOf (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        const auto table = tonvelapp::formatTable (report);
        const auto csv = tonvelapp::toCsv (report);
        const auto json = tonvelapp::toJson (report);
        benchmark::DoNotOptimize (table.length() + csv.length() + json.length());
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

} // namespace

// 12 000 notes are an hour of playing.
BENCHMARK (reports)->Arg (12000)->Arg (48000)->Unit (benchmark::kMillisecond);

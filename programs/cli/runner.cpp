// SPDX-License-Identifier: GPL-2.0-or-later
// The workers take maps from the collection in turn and leave each report in its slot of the window;
// the run's own thread writes the slots out in order. A worker may run ahead of the writing by the
// window's size at most. When standard output is closed, no further map is handed out.
#include "runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cli_platform.h"
#include "collection.h"
#include "map_report.h"
#include "progress.h"

namespace {

// Reports held ahead of the writing, per job.
constexpr size_t kSlotsPerJob = 4;

struct Slot {
    MapReport report;
    bool ready = false;
};

struct Run {
    const CliPlatform* platform;
    OutputForm form;
    std::mutex mutex;
    std::condition_variable changed;
    Collection collection;
    bool collectionDone = false;  // every map was handed out
    bool stopped = false;         // standard output is closed: hand out nothing more
    uint64_t handedOut = 0;       // maps handed out to workers
    uint64_t written = 0;         // reports written
    std::vector<Slot> window;
    int workersLeft = 0;
};

// The next map for a worker and its place in the order; false when there is none, or none wanted.
bool TakeMap(Run* run, MapJob* job, uint64_t* sequence) {
    std::unique_lock<std::mutex> lock(run->mutex);
    run->changed.wait(lock, [run] {
        return run->stopped || run->collectionDone || run->handedOut < run->written + run->window.size();
    });
    if (run->stopped || run->collectionDone) return false;
    if (!NextMap(&run->collection, job)) {
        run->collectionDone = true;
        run->changed.notify_all();
        return false;
    }
    *sequence = run->handedOut++;
    return true;
}

void Work(Run* run) {
    veldrin_map* reader = veldrin_map_new();
    MapJob job;
    MapReport report;
    uint64_t sequence = 0;
    while (reader != nullptr && TakeMap(run, &job, &sequence)) {
        ReportMap(*run->platform, reader, job, run->form, &report);
        std::lock_guard<std::mutex> lock(run->mutex);
        Slot& slot = run->window[sequence % run->window.size()];
        std::swap(slot.report, report);
        slot.ready = true;
        run->changed.notify_all();
    }
    veldrin_map_free(reader);
    std::lock_guard<std::mutex> lock(run->mutex);
    if (reader == nullptr) run->stopped = true;  // a worker without a reader would stall the order
    --run->workersLeft;
    run->changed.notify_all();
}

// The next report in order, waiting at most until the progress line is due; false when all are written.
enum class Next { kReport, kTimeout, kEnd };

Next TakeReport(Run* run, MapReport* report, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(run->mutex);
    Slot* slot = &run->window[run->written % run->window.size()];
    const auto due = [&] {
        slot = &run->window[run->written % run->window.size()];
        return slot->ready || (run->workersLeft == 0 && run->written == run->handedOut);
    };
    if (!run->changed.wait_for(lock, wait, due)) return Next::kTimeout;
    if (!slot->ready) return Next::kEnd;
    std::swap(*report, slot->report);
    slot->ready = false;
    ++run->written;
    run->changed.notify_all();
    return Next::kReport;
}

void Stop(Run* run) {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->stopped = true;
    run->changed.notify_all();
}

// Writes the reports in order as they come; returns the exit status.
int WriteReports(Run* run, Progress* progress) {
    MapReport report;
    bool anyFailed = false;
    bool listingWritten = false;
    for (;;) {
        const Next next = TakeReport(run, &report, progress != nullptr ? kProgressInterval : std::chrono::hours(1));
        if (next == Next::kEnd) break;
        if (next == Next::kTimeout) {
            ShowProgress(progress);
            continue;
        }
        anyFailed = anyFailed || report.failed;
        if (progress != nullptr) CountProgress(progress, report.failed);
        // A blank line parts one map's listing from the next one's header.
        const bool partFromLast = run->form == OutputForm::kManyMaps && listingWritten && !report.out.empty();
        if (!report.out.empty()) listingWritten = true;
        if (partFromLast) report.out.insert(0, 1, '\n');
        if (!WriteReport(*run->platform, progress, report.out, report.err)) {
            Stop(run);
            return kExitFailed;  // quietly: nobody reads what would explain it
        }
    }
    return anyFailed ? kExitFailed : kExitListed;
}

int RunOneMap(const CliPlatform& platform, const Options& options, OutputForm form) {
    Collection collection;
    collection.platform = &platform;
    collection.operands = options.operands;
    MapJob job;
    NextMap(&collection, &job);
    veldrin_map* reader = veldrin_map_new();
    if (reader == nullptr) {
        const std::string line = std::string("Veldrin: ") + veldrin_message(VELDRIN_OUT_OF_MEMORY) + "\n";
        WriteError(platform, line.data(), line.size());
        return kExitFailed;
    }
    MapReport report;
    ReportMap(platform, reader, job, form, &report);
    veldrin_map_free(reader);
    if (!WriteError(platform, report.err.data(), report.err.size())) return kExitFailed;
    if (!WriteOutput(platform, report.out.data(), report.out.size())) return kExitFailed;
    return report.failed ? kExitFailed : kExitListed;
}

}  // namespace

int RunMaps(const CliPlatform& platform, const Options& options) {
    const bool many = options.operands.size() > 1 || options.recursive;
    const OutputForm form = options.json ? OutputForm::kJson : many ? OutputForm::kManyMaps : OutputForm::kOneMap;
    if (!many) return RunOneMap(platform, options, form);

    Run run;
    run.platform = &platform;
    run.form = form;
    run.collection.platform = &platform;
    run.collection.operands = options.operands;
    run.collection.recursive = options.recursive;
    run.window.resize(kSlotsPerJob * options.jobs);
    run.workersLeft = static_cast<int>(options.jobs);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < options.jobs; ++i) workers.emplace_back(Work, &run);

    Progress* progress = platform.errorIsTerminal(platform.context)
                             ? StartProgress(platform, options.operands, options.recursive)
                             : nullptr;
    const int status = WriteReports(&run, progress);
    for (std::thread& worker : workers) worker.join();
    EndProgress(progress);
    return status;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// The workers take maps from the collection in turn and write each report into its slot of the
// window; the run's own thread writes the slots out in order. A worker may run ahead of the writing by
// the window's size at most. A report that outgrows its slot's bound is handed to the writing thread
// piece by piece through the slot: its worker waits until each piece is written, which happens only
// once every earlier map is out. So what is held is bounded by the jobs, never by a map's report nor
// by the collection. When standard output is closed, no further map is handed out.
#include "runner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string_view>

#include "cli_platform.h"
#include "collection.h"
#include "map_csv.h"
#include "map_report.h"
#include "output_sink.h"
#include "progress.h"

namespace {

// Reports held ahead of the writing, per job.
constexpr size_t kSlotsPerJob = 4;
// A buffer that grew past this for one report is given back after it, so that the window holds
// little once its large reports are out.
constexpr size_t kKeptCapacity = 64 * 1024;

// Where the writing of the maps' reports stands, on the thread that writes them.
struct Writing {
    const CliPlatform* platform;
    Progress* progress;
    OutputForm form;
    bool listingWritten = false;  // a listing went out before
    bool mapStarted = false;      // a piece of the current map's listing went out
};

// Writes what the two sinks hold: standard error's bytes, then standard output's, the first piece of a
// listing parted from the last listing by a blank line.
bool WritePiece(Writing* writing, OutputSink* err, OutputSink* out) {
    const bool blankLine =
        writing->form == OutputForm::kManyMaps && writing->listingWritten && !writing->mapStarted && out->size > 0;
    if (out->size > 0) writing->listingWritten = writing->mapStarted = true;
    return WriteReport(*writing->platform, writing->progress, std::string_view(err->bytes, err->size), blankLine,
                       std::string_view(out->bytes, out->size));
}

// A map's report is done: the sinks are emptied for the next one, and their large buffers given back.
void EndOfReport(Writing* writing, OutputSink* err, OutputSink* out) {
    writing->mapStarted = false;
    for (OutputSink* sink : {err, out}) {
        ResetSink(sink);
        ShrinkSink(sink, kKeptCapacity);
    }
}

// The listing and the CSV take the terminal's form on a terminal; JSON is exact everywhere, its
// control characters escaped by JSON itself.
bool OutputIsTerminal(const CliPlatform& platform, OutputForm form) {
    return form != OutputForm::kJson && platform.outputIsTerminal(platform.context);
}

// ---- Several maps on several threads ----

// kFilling: the worker of the slot's map writes into it (or no map has it yet). kPiece: the sinks hold a
// piece of the report, which the writing thread writes while the worker waits. kComplete: they hold the
// whole report, or its last piece.
enum class SlotState { kFilling, kPiece, kComplete };

struct Run;

struct Slot {
    Run* run = nullptr;
    OutputSink out;
    OutputSink err;
    SlotState state = SlotState::kFilling;
    bool failed = false;
};

struct Run {
    const CliPlatform* platform;
    OutputForm form;
    bool terminal;  // standard output is a terminal
    std::mutex mutex;
    std::condition_variable changed;
    Collection collection;
    bool collectionDone = false;  // every map was handed out
    bool stopped = false;         // standard output is closed: hand out nothing more
    uint64_t handedOut = 0;       // maps handed out to workers
    uint64_t written = 0;         // reports written whole
    Slot* window = nullptr;
    size_t windowSize = 0;
    int workersLeft = 0;
};

// The drain of a slot's sinks, on its worker's thread: hands over both sinks' bytes (standard error's
// first) and waits until they are written. False when they never will be: the run stopped.
bool HandOverPiece(void* context, OutputSink* sink) {
    Slot* slot = static_cast<Slot*>(context);
    Run* run = slot->run;
    std::unique_lock<std::mutex> lock(run->mutex);
    if (run->stopped) return false;
    slot->state = SlotState::kPiece;
    run->changed.notify_all();
    run->changed.wait(lock, [slot, run] { return slot->state != SlotState::kPiece || run->stopped; });
    if (slot->state == SlotState::kPiece) return false;
    if (sink != &slot->err) SinkTakenOut(&slot->err);
    if (sink != &slot->out) SinkTakenOut(&slot->out);
    return true;
}

// The next map for a worker and its place in the order; false when there is none, or none wanted.
bool TakeMap(Run* run, MapJob* job, uint64_t* sequence) {
    std::unique_lock<std::mutex> lock(run->mutex);
    run->changed.wait(lock, [run] {
        return run->stopped || run->collectionDone || run->handedOut < run->written + run->windowSize;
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

void Leave(Run* run) {
    std::lock_guard<std::mutex> lock(run->mutex);
    --run->workersLeft;
    run->changed.notify_all();
}

// A worker whose reader could not be made stops and leaves the maps to the others; the last worker
// left stays, and reports each map it takes as "Out of memory.".
bool StaysWithoutReader(Run* run) {
    std::lock_guard<std::mutex> lock(run->mutex);
    if (run->workersLeft == 1) return true;
    --run->workersLeft;
    run->changed.notify_all();
    return false;
}

void Work(void* argument) {
    Run* run = static_cast<Run*>(argument);
    veldrin_map* reader = veldrin_map_new();
    if (reader == nullptr && !StaysWithoutReader(run)) return;
    MapJob job;
    uint64_t sequence = 0;
    while (TakeMap(run, &job, &sequence)) {
        // The slot is this map's alone until it is written whole: the writing thread waits for it.
        Slot* slot = &run->window[sequence % run->windowSize];
        slot->failed = ReportMap(*run->platform, reader, job, run->form, run->terminal, ReportSinks{&slot->out, &slot->err});
        std::lock_guard<std::mutex> lock(run->mutex);
        ReleaseMap(&run->collection, &job);
        slot->state = SlotState::kComplete;
        run->changed.notify_all();
    }
    veldrin_map_free(reader);
    FreeMapJob(&job);
    Leave(run);
}

// The next slot to write, waiting at most until the progress line is due.
enum class Next { kPiece, kComplete, kTimeout, kEnd };

Next TakeSlot(Run* run, Slot** slot, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(run->mutex);
    const auto due = [run, slot] {
        *slot = &run->window[run->written % run->windowSize];
        return (*slot)->state != SlotState::kFilling || (run->workersLeft == 0 && run->written == run->handedOut);
    };
    if (!run->changed.wait_for(lock, wait, due)) return Next::kTimeout;
    if ((*slot)->state == SlotState::kFilling) return Next::kEnd;
    return (*slot)->state == SlotState::kPiece ? Next::kPiece : Next::kComplete;
}

// The slot's bytes are out: a piece lets its worker go on, a whole report frees the slot for a later map.
void SlotWritten(Run* run, Slot* slot, bool complete) {
    std::lock_guard<std::mutex> lock(run->mutex);
    slot->state = SlotState::kFilling;
    if (complete) ++run->written;
    run->changed.notify_all();
}

void Stop(Run* run) {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->stopped = true;
    run->changed.notify_all();
}

// Writes the reports in order as they come; returns the exit status.
int WriteReports(Run* run, Progress* progress) {
    Writing writing = {run->platform, progress, run->form};
    bool anyFailed = false;
    for (;;) {
        Slot* slot = nullptr;
        const Next next = TakeSlot(run, &slot, progress != nullptr ? kProgressInterval : std::chrono::hours(1));
        if (next == Next::kEnd) break;
        if (next == Next::kTimeout) {
            ShowProgress(progress);
            continue;
        }
        if (!WritePiece(&writing, &slot->err, &slot->out)) {
            Stop(run);
            return kExitFailed;  // quietly: nobody reads what would explain it
        }
        const bool complete = next == Next::kComplete;
        if (complete) {
            anyFailed = anyFailed || slot->failed;
            if (progress != nullptr) CountProgress(progress, slot->failed);
            EndOfReport(&writing, &slot->err, &slot->out);
        }
        SlotWritten(run, slot, complete);
    }
    return anyFailed ? kExitFailed : kExitListed;
}

// The window, its slots' sinks draining into their slots.
bool MakeWindow(Run* run, size_t size) {
    run->window = new (std::nothrow) Slot[size];
    if (run->window == nullptr) return false;
    run->windowSize = size;
    for (size_t i = 0; i < size; ++i) {
        Slot& slot = run->window[i];
        slot.run = run;
        for (OutputSink* sink : {&slot.out, &slot.err}) {
            sink->drain = HandOverPiece;
            sink->context = &slot;
        }
    }
    return true;
}

void FreeWindow(Run* run) {
    for (size_t i = 0; i < run->windowSize; ++i) {
        FreeSink(&run->window[i].out);
        FreeSink(&run->window[i].err);
    }
    delete[] run->window;
}

// Starts the workers, as many as can be had of those asked for; returns how many started. The lock
// is held meanwhile, so that no worker counts the others before all are counted.
unsigned StartWorkers(Run* run, unsigned jobs, CliThread** threads) {
    std::lock_guard<std::mutex> lock(run->mutex);
    unsigned started = 0;
    for (unsigned i = 0; i < jobs; ++i) {
        threads[started] = run->platform->startThread(run->platform->context, Work, run);
        if (threads[started] != nullptr) ++started;
    }
    run->workersLeft = static_cast<int>(started);
    return started;
}

// ---- Maps one after the other, on the run's own thread ----

struct Serial {
    Writing writing;
    OutputSink out;
    OutputSink err;
};

// The drain of the serial run's sinks: the pieces go out at once.
bool WriteSerialPiece(void* context, OutputSink* sink) {
    Serial* serial = static_cast<Serial*>(context);
    if (!WritePiece(&serial->writing, &serial->err, &serial->out)) return false;
    if (sink != &serial->err) SinkTakenOut(&serial->err);
    if (sink != &serial->out) SinkTakenOut(&serial->out);
    return true;
}

int RunSerially(const CliPlatform& platform, OutputForm form, Progress* progress, Collection* collection) {
    Serial serial = {Writing{&platform, progress, form}, {}, {}};
    for (OutputSink* sink : {&serial.out, &serial.err}) {
        sink->drain = WriteSerialPiece;
        sink->context = &serial;
    }
    veldrin_map* reader = veldrin_map_new();  // null: each map is "Out of memory."
    const bool terminal = OutputIsTerminal(platform, form);
    bool anyFailed = false;
    bool written = true;
    MapJob job;
    while (written && NextMap(collection, &job)) {
        const bool failed = ReportMap(platform, reader, job, form, terminal, ReportSinks{&serial.out, &serial.err});
        ReleaseMap(collection, &job);
        written = !serial.out.stopped && !serial.err.stopped && WritePiece(&serial.writing, &serial.err, &serial.out);
        anyFailed = anyFailed || failed;
        if (progress != nullptr) CountProgress(progress, failed);
        EndOfReport(&serial.writing, &serial.err, &serial.out);
    }
    veldrin_map_free(reader);
    EndCollection(collection);
    FreeMapJob(&job);
    FreeSink(&serial.out);
    FreeSink(&serial.err);
    if (!written) return kExitFailed;  // quietly, as above
    return anyFailed ? kExitFailed : kExitListed;
}

int RunInParallel(const CliPlatform& platform, const Options& options, OutputForm form, Progress* progress) {
    Run run;
    run.platform = &platform;
    run.form = form;
    run.terminal = OutputIsTerminal(platform, form);
    run.collection.platform = &platform;
    run.collection.operands = &options.operands;
    run.collection.recursive = options.recursive;
    CliThread** threads = new (std::nothrow) CliThread*[options.jobs];
    const unsigned started =
        threads != nullptr && MakeWindow(&run, kSlotsPerJob * options.jobs) ? StartWorkers(&run, options.jobs, threads) : 0;
    // Not one thread: the run's own does the work.
    const int status = started > 0 ? WriteReports(&run, progress) : RunSerially(platform, form, progress, &run.collection);
    for (unsigned i = 0; i < started; ++i) platform.joinThread(platform.context, threads[i]);
    EndCollection(&run.collection);
    FreeWindow(&run);
    delete[] threads;
    return status;
}

// The form the options ask for.
OutputForm FormOf(const Options& options, bool many) {
    if (options.csv) return OutputForm::kCsv;
    if (options.json) return OutputForm::kJson;
    return many ? OutputForm::kManyMaps : OutputForm::kOneMap;
}

}  // namespace

int RunMaps(const CliPlatform& platform, const Options& options) {
    const bool many = options.operands.size() > 1 || options.recursive;
    const OutputForm form = FormOf(options, many);
    // The CSV's header comes once, before the first map's rows.
    if (form == OutputForm::kCsv && !WriteOutput(platform, kCsvHeader.data(), kCsvHeader.size())) return kExitFailed;
    if (!many) {
        Collection collection;
        collection.platform = &platform;
        collection.operands = &options.operands;
        return RunSerially(platform, form, nullptr, &collection);
    }
    Progress* progress = platform.errorIsTerminal(platform.context)
                             ? StartProgress(platform, options.operands, options.recursive)
                             : nullptr;
    const int status = RunInParallel(platform, options, form, progress);
    EndProgress(progress);
    return status;
}

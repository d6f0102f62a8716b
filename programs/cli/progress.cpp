// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "cli_platform.h"
#include "collection.h"

using Clock = std::chrono::steady_clock;

// Shared by the run's thread and the counting thread: Count reads platform, operands, recursive
// and counting, and stores total. Only counting and total are atomic, so done, failed, shown and
// lastDrawn must stay on the thread that writes the reports.
struct Progress {
    const CliPlatform* platform;
    const std::vector<std::string>* operands;
    bool recursive;
    std::atomic<bool> counting{true};
    std::atomic<uint64_t> total{0};  // 0 until the count is done
    CliThread* counter = nullptr;    // null when no thread could be made for the count
    Clock::time_point start;
    Clock::time_point lastDrawn;
    uint64_t done = 0;
    uint64_t failed = 0;
    bool shown = false;
};

namespace {

constexpr char kErase[] = "\r\033[K";

// rate is maps done per second since the start, e.g. 30 maps after 2 s shows "15 maps/s". Without
// a total the line leaves out "of N". shown is set only when the write succeeded, so no erase
// follows a line that never appeared.
void Draw(Progress* progress) {
    const double seconds = std::chrono::duration<double>(Clock::now() - progress->start).count();
    const double rate = seconds > 0 ? static_cast<double>(progress->done) / seconds : 0;
    const uint64_t total = progress->total.load();
    char line[160];
    int length;
    if (total != 0) {
        length = std::snprintf(line, sizeof line, "\rVeldrin: %llu of %llu maps, %llu failed, %.0f maps/s\033[K",
                               static_cast<unsigned long long>(progress->done), static_cast<unsigned long long>(total),
                               static_cast<unsigned long long>(progress->failed), rate);
    } else {
        length = std::snprintf(line, sizeof line, "\rVeldrin: %llu maps, %llu failed, %.0f maps/s\033[K",
                               static_cast<unsigned long long>(progress->done),
                               static_cast<unsigned long long>(progress->failed), rate);
    }
    if (length > 0 && WriteError(*progress->platform, line, static_cast<size_t>(length))) progress->shown = true;
    // Set even when the write failed, so a failing standard error is retried only once per
    // interval.
    progress->lastDrawn = Clock::now();
}

void Count(void* argument) {
    auto* progress = static_cast<Progress*>(argument);
    const size_t total = CountMaps(*progress->platform, *progress->operands, progress->recursive, &progress->counting);
    // A count cut short by EndProgress is partial, so it is stored only while counting still
    // holds.
    if (progress->counting.load()) progress->total.store(total);
}

}  // namespace

// platform and operands are kept by pointer and must outlive the Progress until EndProgress. If no
// thread starts, counter stays null and total stays 0.
Progress* StartProgress(const CliPlatform& platform, const std::vector<std::string>& operands, bool recursive) {
    auto* progress = new (std::nothrow) Progress;
    if (progress == nullptr) return nullptr;  // the run goes on without the line
    progress->platform = &platform;
    progress->operands = &operands;
    progress->recursive = recursive;
    progress->start = Clock::now();
    progress->lastDrawn = progress->start;
    progress->counter = platform.startThread(platform.context, Count, progress);
    return progress;
}

void CountProgress(Progress* progress, bool failed) {
    ++progress->done;
    if (failed) ++progress->failed;
}

void ShowProgress(Progress* progress) {
    if (Clock::now() - progress->lastDrawn >= kProgressInterval) Draw(progress);
}

bool WriteReport(const CliPlatform& platform, Progress* progress, std::string_view err, bool blankLine,
                 std::string_view out) {
    // The line is erased only when something will follow it, and it is drawn again afterwards once
    // it is due.
    if (progress != nullptr && progress->shown && (!out.empty() || !err.empty())) {
        progress->shown = false;
        if (!WriteError(platform, kErase, sizeof kErase - 1)) return false;
    }
    if (!err.empty() && !WriteError(platform, err.data(), err.size())) return false;
    if (blankLine && !WriteOutput(platform, "\n", 1)) return false;
    if (!out.empty() && !WriteOutput(platform, out.data(), out.size())) return false;
    if (progress != nullptr) ShowProgress(progress);
    return true;
}

void EndProgress(Progress* progress) {
    if (progress == nullptr) return;
    // Clearing counting first lets the walk stop early. The join must come before the delete,
    // because Count still uses the struct.
    progress->counting.store(false);
    if (progress->counter != nullptr) progress->platform->joinThread(progress->platform->context, progress->counter);
    if (progress->shown) WriteError(*progress->platform, kErase, sizeof kErase - 1);
    delete progress;
}

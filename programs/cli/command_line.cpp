// SPDX-License-Identifier: GPL-2.0-or-later
// veldrin [OPTION]... [--] MAP...: options in GNU style, anywhere before "--"; each operand one map.
// A bad option is one line on standard error and exit status 2, before anything is read.
#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli_platform.h"
#include "runner.h"
#include "veldrin.h"

namespace {

// More jobs than this would only cost threads and memory.
constexpr unsigned long kMaxJobs = 1024;

enum OptionCode { kOptionJson = 256, kOptionCsv, kOptionHelp, kOptionVersion };

const option kLongOptions[] = {
    {"json", no_argument, nullptr, kOptionJson},
    {"csv", no_argument, nullptr, kOptionCsv},
    {"recursive", no_argument, nullptr, 'r'},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, kOptionHelp},
    {"version", no_argument, nullptr, kOptionVersion},
    {nullptr, 0, nullptr, 0},
};

constexpr char kHelp[] =
    "Lists the script metadata of map files (GBX containers): each script variable's name, type and value.\n"
    "\n"
    "  -r, --recursive  read the maps (*.gbx, in any case) in the folders named, and in their folders\n"
    "      --json       write one JSON object per map, one per line (JSON Lines)\n"
    "      --csv        write CSV (RFC 4180, CRLF): a header line, then a row per variable or failed map\n"
    "                   (path,index,name,type,value,error,notices,complete,stopped,count,keyType,\n"
    "                   valueType,elements,code,keyCode,valueCode)\n"
    "  -j, --jobs=N     read N maps at a time (default: one per processor)\n"
    "      --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "A MAP of - is standard input. With one map and no -r, the listing is written as it is; with more, each\n"
    "listing follows a line \"==> MAP <==\", and failures go to standard error as \"Veldrin: MAP: MESSAGE\".\n"
    "Maps come out in the order they are named. Exit status: 0 when every map was listed, 1 when one\n"
    "failed, 2 for a bad option.\n";

std::string Usage(const CliPlatform& platform) {
    return std::string("Usage: ") + platform.programName + " [OPTION]... [--] MAP...";
}

bool WriteOutputText(const CliPlatform& platform, const std::string& text) {
    return WriteOutput(platform, text.data(), text.size());
}

bool WriteErrorText(const CliPlatform& platform, const std::string& text) {
    return WriteError(platform, text.data(), text.size());
}

int BadOption(const CliPlatform& platform, const std::string& what) {
    WriteErrorText(platform, "Veldrin: " + what + "\n");
    return kExitBadOption;
}

// The option that getopt_long stopped at, as the user wrote it: next is the index behind the word it
// was read from, failed the short option (0 for an unknown long one, a long option's code above 255).
std::string OptionName(char** argv, int next, int failed) {
    const char* word = next > 0 ? argv[next - 1] : "";
    const bool longWord = std::strncmp(word, "--", 2) == 0;
    if (longWord && (failed == 0 || failed > 255 || word[2] == failed)) {
        const char* equals = std::strchr(word, '=');
        return equals != nullptr ? std::string(word, static_cast<size_t>(equals - word)) : std::string(word);
    }
    return std::string("-") + static_cast<char>(failed);
}

// A known long option given a value it does not take, as "--json=1".
bool TakesNoValue(char** argv, int next, int failed) {
    const char* word = next > 0 ? argv[next - 1] : "";
    return failed != 0 && std::strncmp(word, "--", 2) == 0 && std::strchr(word, '=') != nullptr;
}

bool ParseJobs(const char* text, unsigned* jobs) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > kMaxJobs) return false;
    *jobs = static_cast<unsigned>(value);
    return true;
}

// Enclosing double quotes that reach the program are removed, as they always were.
std::string Unquote(const char* operand) {
    const size_t length = std::strlen(operand);
    if (length >= 2 && operand[0] == '"' && operand[length - 1] == '"') return std::string(operand + 1, length - 2);
    return std::string(operand, length);
}

}  // namespace

int RunCommandLine(const CliPlatform& platform, int argc, char** argv) {
    Options options;
    opterr = 0;  // the messages below name the option in the program's own form
    for (;;) {
        const int code = getopt_long(argc, argv, ":rj:", kLongOptions, nullptr);
        if (code == -1) break;
        switch (code) {
            case kOptionJson: options.json = true; break;
            case kOptionCsv: options.csv = true; break;
            case 'r': options.recursive = true; break;
            case 'j':
                if (!ParseJobs(optarg, &options.jobs)) {
                    return BadOption(platform, "invalid number of jobs: '" + std::string(optarg) + "' (1 to " +
                                     std::to_string(kMaxJobs) + ")");
                }
                break;
            case kOptionHelp:
                return WriteOutputText(platform, Usage(platform) + "\n" + kHelp) ? kExitListed : kExitFailed;
            case kOptionVersion: {
                const std::string version = std::string(platform.programName) + " " + veldrin_version_string() + "\n";
                return WriteOutputText(platform, version) ? kExitListed : kExitFailed;
            }
            // A value given to an option that takes none comes as '?' from GNU's getopt_long and as ':'
            // from BSD's (MinGW-w64's), like a missing value; the word itself tells them apart.
            case ':':
            default:
                if (TakesNoValue(argv, optind, optopt)) {
                    return BadOption(platform, "option '" + OptionName(argv, optind, optopt) + "' takes no value");
                }
                if (code == ':') return BadOption(platform, "option '" + OptionName(argv, optind, optopt) + "' needs a value");
                return BadOption(platform, "unknown option '" + OptionName(argv, optind, optopt) + "'");
        }
    }
    if (options.json && options.csv) return BadOption(platform, "options '--json' and '--csv' cannot be used together");
    for (int i = optind; i < argc; ++i) options.operands.push_back(Unquote(argv[i]));
    // No map at all, or the one map an empty word: the usage, as the single-map program always did.
    if (options.operands.empty() || (argc - optind == 1 && argv[optind][0] == '\0')) {
        WriteErrorText(platform, "Veldrin: " + Usage(platform) + "\n");
        return kExitFailed;
    }
    if (options.jobs == 0) options.jobs = platform.usableProcessors(platform.context);
    return RunMaps(platform, options);
}

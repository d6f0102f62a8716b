// SPDX-License-Identifier: GPL-2.0-or-later
// Paths in headers and diagnostics: as they are when they are plain UTF-8, else quoted for the shell
// in one line of valid UTF-8 that names the same file when pasted into bash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "map_output.h"
#include "map_writer.h"
#include "utf8.h"
#include "veldrin.h"
#include "writer_test_support.h"

namespace {

// One row of the table: a label for the trace, the raw path bytes, and the exact text
// PathForDisplay must return for them.
struct Case {
    const char* what;
    std::string path;
    std::string shown;
};

// Blanks, quotes, backslashes and well-formed non-ASCII stay unquoted. Control bytes, C1
// characters, ill-formed or cut UTF-8 and surrogate bytes make the whole path $'...' quoted, with
// \n, \t, \r or \xHH escapes. Bash's \xHH takes at most two hex digits, so in the last row "ab"
// after \x01 stays literal.
const Case kPaths[] = {
    {"plain", "maps/A.Map.Gbx", "maps/A.Map.Gbx"},
    {"blanks and quotes stay plain", "my map's \"best\" \\ one.Gbx", "my map's \"best\" \\ one.Gbx"},
    {"well-formed non-ASCII", "C\xC3\xB4te \xE5\xB1\xB1\xF0\x9F\x8F\x81.Gbx", "C\xC3\xB4te \xE5\xB1\xB1\xF0\x9F\x8F\x81.Gbx"},
    {"a line feed", "a\nb.Gbx", "$'a\\nb.Gbx'"},
    {"a forged listing", "x <==\nNumber of variables: 1\nA (Void)\n\n==> y",
     "$'x <==\\nNumber of variables: 1\\nA (Void)\\n\\n==> y'"},
    {"tab and carriage return", "\tr\r.Gbx", "$'\\tr\\r.Gbx'"},
    {"escape sequences", "\x1B[31mred\x1B]0;t\x07", "$'\\x1B[31mred\\x1B]0;t\\x07'"},
    {"DEL and C0", "\x7F\x01\x1F", "$'\\x7F\\x01\\x1F'"},
    {"C1", "c\xC2\x9B" "1", "$'c\\xC2\\x9B1'"},
    {"a byte that is not UTF-8", "odd-\xFF-name.Gbx", "$'odd-\\xFF-name.Gbx'"},
    {"a cut sequence", "\xE5\xB1", "$'\\xE5\\xB1'"},
    {"a lone surrogate's bytes", "\xED\xA0\x80.Gbx", "$'\\xED\\xA0\\x80.Gbx'"},
    {"backslash and quote when quoted", "a\\b'c\n", "$'a\\\\b\\'c\\n'"},
    {"non-ASCII kept when quoted", "\xC3\xA9\n", "$'\xC3\xA9\\n'"},
    {"a hex digit after an escape", "\x01" "ab", "$'\\x01ab'"},
};

// Walks the text one decoded sequence at a time and fails on the first one that is ill-formed, a
// C0 control (below 0x20), DEL, or C1 (0x7F through 0x9F). An empty string passes.
bool IsValidUtf8WithoutControls(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        bool wellFormed = false;
        const char32_t code = DecodeUtf8(bytes + i, text.size() - i, &length, &wellFormed);
        if (!wellFormed || code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
        i += length;
    }
    return true;
}

// What bash makes of the shown form, given as a word of a command.
std::string AsBashReadsIt(const std::string& shown) {
    // mkstemp fills in the XXXXXX and opens the file. The descriptor, still at offset 0, later
    // reads back what the child's own redirect wrote.
    char name[] = "/tmp/veldrin-quoted-XXXXXX";
    const int descriptor = mkstemp(name);
    // The shown form is spliced in unquoted so that bash parses it as one word. printf %s adds no
    // newline, so the file holds exactly the bytes bash made of that word.
    const std::string script = "printf %s " + shown + " > '" + name + "'";
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit keeps the child from running the parent's atexit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    int status = 0;
    // Waiting for the child makes the file complete before it is read.
    waitpid(child, &status, 0);
    std::string read;
    char buffer[4096];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<size_t>(got));
    close(descriptor);
    unlink(name);
    return read;
}

// The bash round trip is checked only when /bin/bash is executable and the path was actually
// quoted. Plain paths are checked against the table alone.
TEST(PathForDisplay, PlainPathsAsTheyAreOthersQuotedForTheShell) {
    const bool bash = access("/bin/bash", X_OK) == 0;
    for (const Case& c : kPaths) {
        SCOPED_TRACE(c.what);
        const std::string shown = PathForDisplay(c.path);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(IsValidUtf8WithoutControls(shown));
        if (bash && shown != c.path) {
            EXPECT_EQ(AsBashReadsIt(shown), c.path) << "pasted into bash";
        }
    }
}

// The header of a listing and the diagnostics of several maps show the path so; JSON keeps its exact
// string, and the one-map form names no path.
TEST(PathForDisplay, HeadersAndDiagnosticsShowIt) {
    writertest::MapReader map(veldrin_map_new());
    const mapwriter::ByteVector file = mapwriter::ExampleMap();
    const std::string path = "a\nVeldrin: forged\n\xFF";
    const std::string shown = "$'a\\nVeldrin: forged\\n\\xFF'";
    MapReport report;
    WriteMapReport(map.get(), path, path, OutputForm::kManyMaps, veldrin_map_open_memory(map.get(), file.data(), file.size()),
                   &report);
    // Takes the first line, newline included, which is the many-maps header.
    EXPECT_EQ(report.out.substr(0, report.out.find('\n') + 1), "==> " + shown + " <==\n");
    WriteMapReport(map.get(), path, path, OutputForm::kManyMaps, VELDRIN_FILE_NOT_FOUND, &report);
    EXPECT_EQ(report.err, "Veldrin: " + shown + ": File not found.\n");
    WriteMapReport(map.get(), path, path, OutputForm::kOneMap, VELDRIN_FILE_NOT_FOUND, &report);
    // The one-map form names no path in its diagnostic.
    EXPECT_EQ(report.err, "Veldrin: File not found.\n");
    WriteMapReport(map.get(), path, path, OutputForm::kJson, VELDRIN_FILE_NOT_FOUND, &report);
    // JSON escapes the line feed as \n and writes the 0xFF byte as U+FFFD (bytes EF BF BD),
    // instead of using the shell quoting.
    EXPECT_EQ(report.out, "{\"path\":\"a\\nVeldrin: forged\\n\xEF\xBF\xBD\",\"error\":\"File not found.\"}\n");
}

}  // namespace

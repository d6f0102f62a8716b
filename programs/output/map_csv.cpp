// SPDX-License-Identifier: GPL-2.0-or-later
// The rows follow the typed walk as the JSON object does: how the walk ends is asked before the first
// row, so "complete" stands in every row, and an array's value only once its first element has come.
// A cell is quoted when what it holds needs it, which a text's bytes tell before it is written; an
// array's value, whose elements come one by one, is always quoted, and its JSON text passes through a
// small buffer on its way into the cell, each quote doubled.
#include "map_csv.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "map_json.h"
#include "utf8.h"

namespace {

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr char kHex[] = "0123456789ABCDEF";

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// A control character as the listing shows it on a terminal.
void WriteVisibleControl(OutputSink* out, char32_t code) {
    const char named = code == '\t' ? 't' : code == '\n' ? 'n' : code == '\r' ? 'r' : '\0';
    if (named != '\0') {
        const char escape[] = {'\\', named};
        SinkWrite(out, escape, sizeof escape);
    } else if (code < 0x80) {
        const char escape[] = {'\\', 'x', kHex[code >> 4], kHex[code & 0xF]};
        SinkWrite(out, escape, sizeof escape);
    } else {
        const char escape[] = {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0xF]};
        SinkWrite(out, escape, sizeof escape);
    }
}

bool NeedsQuotes(std::string_view bytes, bool terminal) {
    for (const char byte : bytes) {
        if (byte == ',' || byte == '"') return true;
        if (!terminal && (byte == '\r' || byte == '\n')) return true;  // shown as \r and \n on a terminal
    }
    return false;
}

// The bytes of a cell between its quotes (or without them): quotes doubled, ill-formed UTF-8 as U+FFFD,
// control characters visible on a terminal. Runs of plain ASCII are copied in one piece.
void WriteCellBytes(OutputSink* out, std::string_view bytes, bool terminal) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    size_t plainStart = 0;
    size_t i = 0;
    while (i < size) {
        const unsigned char byte = data[i];
        if (byte >= 0x20 && byte < 0x7F && byte != '"') {
            ++i;
            continue;
        }
        size_t length = 1;
        bool wellFormed = true;
        const char32_t code = byte < 0x80 ? byte : DecodeUtf8(data + i, size - i, &length, &wellFormed);
        const bool shownVisibly = terminal && IsControl(code);
        if (wellFormed && !shownVisibly && byte != '"') {
            i += length;
            continue;
        }
        SinkWrite(out, bytes.data() + plainStart, i - plainStart);
        if (!wellFormed) {
            SinkText(out, kReplacementUtf8);
        } else if (byte == '"') {
            SinkText(out, "\"\"");
        } else {
            WriteVisibleControl(out, code);
        }
        i += length;
        plainStart = i;
    }
    SinkWrite(out, bytes.data() + plainStart, size - plainStart);
}

// ---- A cell written from JSON text ----

// JSON text is well-formed UTF-8 with its C0 characters escaped, so only quotes, and on a terminal DEL
// and C1 (the two bytes C2 80 to C2 9F), need a change; C2 is never anything but a lead byte, and is
// held back when a piece ends on it.
struct JsonCell {
    OutputSink* out;
    bool terminal;
    bool heldLead;  // a C2 ended the last piece
};

void JsonCellBytes(JsonCell* cell, const char* bytes, size_t size) {
    size_t plainStart = 0;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (cell->heldLead) {
            cell->heldLead = false;
            if (byte >= 0x80 && byte <= 0x9F) {
                WriteVisibleControl(cell->out, byte);
                plainStart = i + 1;
                continue;
            }
            SinkPut(cell->out, '\xC2');
        }
        const bool special = byte == '"' || (cell->terminal && (byte == 0x7F || byte == 0xC2));
        if (!special) continue;
        SinkWrite(cell->out, bytes + plainStart, i - plainStart);
        plainStart = i + 1;
        if (byte == '"') {
            SinkText(cell->out, "\"\"");
        } else if (byte == 0x7F) {
            WriteVisibleControl(cell->out, byte);
        } else {
            cell->heldLead = true;
        }
    }
    SinkWrite(cell->out, bytes + plainStart, size - plainStart);
}

bool DrainIntoCell(void* context, OutputSink* sink) {
    JsonCell* cell = static_cast<JsonCell*>(context);
    JsonCellBytes(cell, sink->bytes, sink->size);
    return !SinkFailed(cell->out);
}

// A sink whose bytes, JSON text, go into the cell.
struct JsonCellSink {
    JsonCell cell;
    OutputSink sink;
    char buffer[1024];
};

void StartJsonCell(JsonCellSink* json, OutputSink* out, bool terminal) {
    json->cell = JsonCell{out, terminal, false};
    SinkOverBuffer(&json->sink, json->buffer, sizeof json->buffer, DrainIntoCell, &json->cell);
}

// False when the cell's sink failed.
bool EndJsonCell(JsonCellSink* json) {
    const bool flushed = FlushSink(&json->sink);
    if (json->cell.heldLead) SinkPut(json->cell.out, '\xC2');  // not reached: JSON text is well formed
    return flushed && !SinkFailed(json->cell.out);
}

// ---- Cells ----

void WriteInteger(OutputSink* out, int64_t value) {
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    SinkWrite(out, text, static_cast<size_t>(end.ptr - text));
}

void WriteBoolean(OutputSink* out, bool value) { SinkText(out, value ? "true" : "false"); }

// A Real: the JSON's shortest decimal, and the words of its strings for the values without one.
void WriteReal(OutputSink* out, float value) {
    if (std::isnan(value)) {
        SinkText(out, "NaN");
    } else if (std::isinf(value)) {
        SinkText(out, value > 0 ? "Infinity" : "-Infinity");
    } else {
        WriteJsonReal(out, value);
    }
}

// A vector: the JSON text of its list, which holds a comma and so is always quoted.
void WriteVector(OutputSink* out, const veldrin_value& value, bool terminal) {
    JsonCellSink json;
    StartJsonCell(&json, out, terminal);
    SinkPut(out, '"');
    WriteJsonValue(&json.sink, value);
    EndJsonCell(&json);
    SinkPut(out, '"');
    FreeSink(&json.sink);
}

void WriteScalarValue(OutputSink* out, const veldrin_value& value, bool terminal) {
    switch (value.type) {
        case VELDRIN_TYPE_BOOLEAN: WriteBoolean(out, value.boolean != 0); return;
        case VELDRIN_TYPE_INTEGER: WriteInteger(out, value.integer[0]); return;
        case VELDRIN_TYPE_REAL: WriteReal(out, value.real[0]); return;
        case VELDRIN_TYPE_TEXT: WriteCsvText(out, std::string_view(value.text.data, value.text.size), terminal); return;
        case VELDRIN_TYPE_VEC2:
        case VELDRIN_TYPE_VEC3:
        case VELDRIN_TYPE_INT2:
        case VELDRIN_TYPE_INT3: WriteVector(out, value, terminal); return;
        default: return;
    }
}

bool IsUnknownType(uint32_t type) { return type > VELDRIN_TYPE_INT2; }

// ---- Rows ----

// What every row of a map repeats.
struct MapCells {
    std::string_view path;
    veldrin_map* map;
    bool terminal;
    uint64_t limit;  // the rows are given up once the sink has taken more
    bool listed;    // the cells of a listed map: complete and count
    bool complete;
    uint32_t count;
};

// What a variable's row holds beside its value, which is written in its place as the row goes.
struct VariableCells {
    uint32_t index;  // from 1
    const veldrin_variable* variable;
    bool stopped;
};

void WriteNotices(OutputSink* out, veldrin_map* map, bool terminal) {
    bool quoted = veldrin_map_notice(map, 1) != VELDRIN_OK && !terminal;  // a line feed between them
    for (size_t i = 0; veldrin_map_notice(map, i) != VELDRIN_OK; ++i) {
        quoted = quoted || NeedsQuotes(veldrin_message(veldrin_map_notice(map, i)), terminal);
    }
    if (quoted) SinkPut(out, '"');
    for (size_t i = 0; veldrin_map_notice(map, i) != VELDRIN_OK; ++i) {
        if (i > 0) WriteCellBytes(out, "\n", terminal);
        WriteCellBytes(out, veldrin_message(veldrin_map_notice(map, i)), terminal);
    }
    if (quoted) SinkPut(out, '"');
}

// path,index,name,type: the row's start, up to its value.
void WriteRowStart(OutputSink* out, const MapCells& map, const VariableCells* variable) {
    WriteCsvText(out, map.path, map.terminal);
    SinkPut(out, ',');
    if (variable == nullptr) {
        SinkText(out, ",,,");
        return;
    }
    WriteInteger(out, variable->index);
    SinkPut(out, ',');
    WriteCsvText(out, std::string_view(variable->variable->name.data, variable->variable->name.size), map.terminal);
    SinkPut(out, ',');
    SinkText(out, veldrin_type_name(variable->variable->type));
    SinkPut(out, ',');
}

void WriteCode(OutputSink* out, uint32_t type) {
    if (IsUnknownType(type)) WriteInteger(out, type);
}

// error,notices,complete,stopped,count,keyType,valueType,elements,code,keyCode,valueCode: the row's
// end, behind its value. `code` is the failure's, 0 for a variable's row.
void WriteRowEnd(OutputSink* out, const MapCells& map, const VariableCells* variable, int code) {
    SinkPut(out, ',');
    if (code != 0) WriteCsvText(out, veldrin_message(code), map.terminal);
    SinkPut(out, ',');
    WriteNotices(out, map.map, map.terminal);
    SinkPut(out, ',');
    if (map.listed) WriteBoolean(out, map.complete);
    SinkPut(out, ',');
    if (variable != nullptr) WriteBoolean(out, variable->stopped);
    SinkPut(out, ',');
    if (map.listed) WriteInteger(out, map.count);
    const veldrin_variable* v = variable != nullptr ? variable->variable : nullptr;
    const bool array = v != nullptr && v->type == VELDRIN_TYPE_ARRAY;
    SinkPut(out, ',');
    if (array) SinkText(out, veldrin_type_name(v->key_type));
    SinkPut(out, ',');
    if (array) SinkText(out, veldrin_type_name(v->value_type));
    SinkPut(out, ',');
    if (array && !v->stopped) WriteInteger(out, v->count);  // an array of arrays has no count
    SinkPut(out, ',');
    if (v != nullptr) WriteCode(out, v->type);
    SinkPut(out, ',');
    if (array) WriteCode(out, v->key_type);
    SinkPut(out, ',');
    if (array) WriteCode(out, v->value_type);
    SinkText(out, "\r\n");
}

// The rows have taken the sink past their limit, or it failed: they are given up.
bool GivenUp(const OutputSink* out, const MapCells& map) { return SinkFailed(out) || SinkTotal(out) > map.limit; }

// An array's value: the JSON text of its elements, or nothing where the JSON has no "value" (Void keys
// and Void values, a walk that stops at the array or at its first element). Sets *stopped when the
// walk stops in an element; false when the rows are given up.
bool WriteArrayValue(OutputSink* out, const MapCells& map, const veldrin_variable& variable, bool* stopped) {
    const bool terminal = map.terminal;
    if (variable.stopped) return true;
    if (variable.key_type == VELDRIN_TYPE_VOID && variable.value_type == VELDRIN_TYPE_VOID) return true;
    const veldrin_element* element;
    int step = veldrin_map_next_element(map.map, &element);
    if (step == VELDRIN_ROW && element->stopped) {
        *stopped = true;
        return true;
    }
    JsonCellSink json;
    StartJsonCell(&json, out, terminal);
    SinkPut(out, '"');
    SinkPut(&json.sink, '[');
    bool givenUp = false;
    for (; step == VELDRIN_ROW && !element->stopped; step = veldrin_map_next_element(map.map, &element)) {
        givenUp = SinkFailed(&json.sink) || GivenUp(out, map);
        if (givenUp) break;
        if (element->index > 0) SinkPut(&json.sink, ',');
        WriteJsonElement(&json.sink, *element);
    }
    SinkPut(&json.sink, ']');
    const bool written = EndJsonCell(&json);
    SinkPut(out, '"');
    FreeSink(&json.sink);
    return written && !givenUp;
}

// False when the rows are given up.
bool WriteVariableRow(OutputSink* out, const MapCells& map, uint32_t index, const veldrin_variable& variable) {
    if (GivenUp(out, map)) return false;
    VariableCells cells = {index, &variable, variable.stopped != 0};
    WriteRowStart(out, map, &cells);
    if (variable.type == VELDRIN_TYPE_ARRAY) {
        if (!WriteArrayValue(out, map, variable, &cells.stopped)) return false;
    } else if (variable.type != VELDRIN_TYPE_VOID && !variable.stopped) {
        WriteScalarValue(out, *variable.value, map.terminal);
    }
    WriteRowEnd(out, map, &cells, 0);
    return !SinkFailed(out);
}

// What WriteRows returns when the rows are given up.
constexpr int kGivenUp = -1;

// A row per variable; returns how the walk ended, or kGivenUp.
int WriteRows(OutputSink* out, MapCells* map) {
    const int end = veldrin_map_walk_end(map->map);
    if (end == VELDRIN_READ_ERROR) return end;
    map->listed = true;
    map->complete = end != VELDRIN_STOPPED;
    map->count = veldrin_map_variable_count(map->map);
    const veldrin_variable* variable;
    int step;
    uint32_t index = 0;
    while ((step = veldrin_map_next_variable(map->map, &variable)) == VELDRIN_ROW) {
        if (!WriteVariableRow(out, *map, ++index, *variable)) return kGivenUp;
    }
    if (index == 0 && (step == VELDRIN_DONE || step == VELDRIN_STOPPED)) {
        // Not reached (a listed map has a variable at least), but a map is never without a row.
        WriteRowStart(out, *map, nullptr);
        WriteRowEnd(out, *map, nullptr, 0);
    }
    return step;
}

bool AppendToString(void* context, OutputSink* sink) {
    static_cast<std::string*>(context)->append(sink->bytes, sink->size);
    return true;
}

// The failure's one row.
void WriteFailureRow(OutputSink* out, MapCells* cells, int code) {
    cells->listed = false;
    WriteRowStart(out, *cells, nullptr);
    WriteRowEnd(out, *cells, nullptr, code);
}

// The rows, or kGivenUp; else as WriteMapCsv.
int WriteMapRows(OutputSink* out, MapCells* cells, int opened) {
    const int outcome = opened == VELDRIN_OK ? WriteRows(out, cells) : opened;
    if (outcome == kGivenUp) return SinkFailed(out) ? VELDRIN_OUT_OF_MEMORY : kGivenUp;
    if (SinkFailed(out)) return VELDRIN_OUT_OF_MEMORY;
    if (outcome == VELDRIN_DONE || outcome == VELDRIN_STOPPED) return VELDRIN_OK;
    WriteFailureRow(out, cells, outcome);
    return SinkFailed(out) ? VELDRIN_OUT_OF_MEMORY : outcome;
}

}  // namespace

void WriteCsvText(OutputSink* out, std::string_view bytes, bool terminal) {
    const bool quoted = NeedsQuotes(bytes, terminal);
    if (quoted) SinkPut(out, '"');
    WriteCellBytes(out, bytes, terminal);
    if (quoted) SinkPut(out, '"');
}

int WriteMapCsv(OutputSink* out, std::string_view path, veldrin_map* map, int opened, bool terminal) {
    MapCells cells = {path, map, terminal, UINT64_MAX, false, false, 0};
    return WriteMapRows(out, &cells, opened);
}

bool AppendMapCsv(std::string* out, std::string_view path, veldrin_map* map, int opened) {
    return AppendMapCsvWithin(out, path, map, opened, UINT64_MAX) == VELDRIN_OK;
}

int AppendMapCsvWithin(std::string* out, std::string_view path, veldrin_map* map, int opened, uint64_t limit) {
    const size_t start = out->size();
    char buffer[8192];
    OutputSink sink;
    SinkOverBuffer(&sink, buffer, sizeof buffer, AppendToString, out);
    MapCells cells = {path, map, false, limit, false, false, 0};
    int outcome = WriteMapRows(&sink, &cells, opened);
    FlushSink(&sink);
    if (outcome == kGivenUp) {
        out->resize(start);
        outcome = VELDRIN_OUT_OF_MEMORY;
        ResetSink(&sink);
        WriteFailureRow(&sink, &cells, outcome);
        FlushSink(&sink);
    }
    return outcome;
}

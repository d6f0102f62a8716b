// SPDX-License-Identifier: GPL-2.0-or-later
// A cell is made in a buffer of its own, which takes kTableCellBytes bytes and then marks itself cut;
// the walk of an array's elements ends there (the map's walk reads and checks the rest by itself).
// Numbers are formatted as the library's listing formats them, with snprintf's %d and %g; what the
// listing cuts (1023 bytes of a name or text, a zero byte, 32767 units) a cell keeps whole up to its
// own bound.
#include "map_table.h"

#include <cstdio>
#include <cstring>

#include "map_json.h"

namespace {

// A cell's text, up to its bound.
struct Cell {
    char bytes[kTableCellBytes];
    size_t size = 0;
    bool cut = false;
};

void Put(Cell* cell, std::string_view text) {
    if (cell->cut) return;
    const size_t room = sizeof cell->bytes - cell->size;
    if (text.size() > room) {
        text = text.substr(0, room);
        cell->cut = true;
    }
    std::memcpy(cell->bytes + cell->size, text.data(), text.size());
    cell->size += text.size();
}

// The length of the bytes up to the last whole character: a cut that split a UTF-8 sequence leaves
// its start out. Ill-formed bytes stay, for the JSON string to replace.
size_t WholeCharacters(const char* bytes, size_t size) {
    size_t start = size;  // where the last sequence's continuation bytes begin
    while (start > 0 && size - start < 3 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return size;
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    if (lead < 0xC0) return size;
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return size - (start - 1) < length ? start - 1 : size;
}

// The cell as a JSON string; a cut one ends in "…".
void WriteCell(OutputSink* out, const Cell& cell) {
    if (!cell.cut) {
        WriteJsonString(out, std::string_view(cell.bytes, cell.size));
        return;
    }
    char marked[kTableCellBytes + 3];
    const size_t kept = WholeCharacters(cell.bytes, cell.size);
    std::memcpy(marked, cell.bytes, kept);
    std::memcpy(marked + kept, "\xE2\x80\xA6", 3);
    WriteJsonString(out, std::string_view(marked, kept + 3));
}

void PutInteger(Cell* cell, int32_t value) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%d", value);
    Put(cell, std::string_view(text, static_cast<size_t>(length)));
}

void PutReal(Cell* cell, float value) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    Put(cell, std::string_view(text, static_cast<size_t>(length)));
}

void PutVector(Cell* cell, const veldrin_value& value, int components, bool integers) {
    Put(cell, "<");
    for (int i = 0; i < components; ++i) {
        if (i > 0) Put(cell, ", ");
        if (integers) {
            PutInteger(cell, value.integer[i]);
        } else {
            PutReal(cell, value.real[i]);
        }
    }
    Put(cell, ">");
}

// A value as the listing writes it; a text in quotes inside an array, as the listing has it, and bare
// as a variable's whole value.
void PutValue(Cell* cell, const veldrin_value& value, bool quoteText) {
    switch (value.type) {
        case VELDRIN_TYPE_BOOLEAN: Put(cell, value.boolean != 0 ? "True" : "False"); return;
        case VELDRIN_TYPE_INTEGER: PutInteger(cell, value.integer[0]); return;
        case VELDRIN_TYPE_REAL: PutReal(cell, value.real[0]); return;
        case VELDRIN_TYPE_TEXT:
            if (quoteText) Put(cell, "\"");
            Put(cell, std::string_view(value.text.data, value.text.size));
            if (quoteText) Put(cell, "\"");
            return;
        case VELDRIN_TYPE_VEC2: PutVector(cell, value, 2, false); return;
        case VELDRIN_TYPE_VEC3: PutVector(cell, value, 3, false); return;
        case VELDRIN_TYPE_INT3: PutVector(cell, value, 3, true); return;
        case VELDRIN_TYPE_INT2: PutVector(cell, value, 2, true); return;
        default: return;  // Void: nothing
    }
}

bool HasKeyForm(uint32_t type) {
    return type == VELDRIN_TYPE_BOOLEAN || type == VELDRIN_TYPE_INTEGER || type == VELDRIN_TYPE_REAL ||
           type == VELDRIN_TYPE_TEXT;
}

// An array's value as the listing writes it, "[key=>value, ...]", up to the cell's bound.
void PutArray(Cell* cell, veldrin_map* map, const veldrin_variable& variable) {
    if (variable.stopped) {
        Put(cell, "...");
        return;
    }
    Put(cell, "[");
    if (variable.key_type == VELDRIN_TYPE_VOID && variable.value_type == VELDRIN_TYPE_VOID) {
        for (uint32_t remaining = variable.count; remaining > 1 && !cell->cut; --remaining) Put(cell, ", ");
        Put(cell, "]");
        return;
    }
    const veldrin_element* element;
    int step = VELDRIN_DONE;
    while (!cell->cut && (step = veldrin_map_next_element(map, &element)) == VELDRIN_ROW) {
        if (element->index > 0) Put(cell, ", ");
        if (HasKeyForm(element->key->type)) {
            PutValue(cell, *element->key, true);
            Put(cell, "=>");
        }
        if (element->stopped) {
            Put(cell, "...");
            return;
        }
        PutValue(cell, *element->value, true);
    }
    if (!cell->cut && step == VELDRIN_DONE) Put(cell, "]");
}

void WriteVariableCells(OutputSink* out, veldrin_map* map, const veldrin_variable& variable) {
    Cell name;
    Put(&name, std::string_view(variable.name.data, variable.name.size));
    SinkPut(out, '[');
    WriteCell(out, name);
    SinkText(out, ",\"");
    SinkText(out, veldrin_type_name(variable.type));
    SinkText(out, "\",");
    Cell value;
    if (variable.type == VELDRIN_TYPE_ARRAY) {
        PutArray(&value, map, variable);
    } else if (variable.stopped) {
        Put(&value, "...");
    } else {
        PutValue(&value, *variable.value, false);
    }
    WriteCell(out, value);
    SinkPut(out, ']');
}

// ,"count":N,"complete":B,"cells":[...],"more":M}; returns how the walk ended, or VELDRIN_READ_ERROR
// before anything is written.
int WriteCells(OutputSink* out, veldrin_map* map) {
    const int end = veldrin_map_walk_end(map);
    if (end == VELDRIN_READ_ERROR) return end;
    char count[16];
    std::snprintf(count, sizeof count, "%u", static_cast<unsigned>(veldrin_map_variable_count(map)));
    SinkText(out, ",\"count\":");
    SinkText(out, count);
    SinkText(out, end == VELDRIN_STOPPED ? ",\"complete\":false,\"cells\":[" : ",\"complete\":true,\"cells\":[");
    const veldrin_variable* variable;
    uint32_t written = 0;
    uint32_t more = 0;
    int step;
    while ((step = veldrin_map_next_variable(map, &variable)) == VELDRIN_ROW && !SinkFailed(out)) {
        if (written == kTableVariables) {
            ++more;
            continue;
        }
        if (written++ > 0) SinkPut(out, ',');
        WriteVariableCells(out, map, *variable);
    }
    SinkPut(out, ']');
    if (more > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(more));
        SinkText(out, ",\"more\":");
        SinkText(out, text);
    }
    SinkPut(out, '}');
    return step == VELDRIN_ROW ? VELDRIN_DONE : step;  // a failed sink ended the loop early
}

bool AppendToString(void* context, OutputSink* sink) {
    static_cast<std::string*>(context)->append(sink->bytes, sink->size);
    return true;
}

}  // namespace

int WriteMapTable(OutputSink* out, std::string_view path, veldrin_map* map, int opened) {
    WriteJsonObjectHead(out, path, map);
    const int end = opened == VELDRIN_OK ? WriteCells(out, map) : opened;
    if (SinkFailed(out)) return VELDRIN_OUT_OF_MEMORY;
    if (end == VELDRIN_DONE || end == VELDRIN_STOPPED) return VELDRIN_OK;
    WriteJsonErrorEnd(out, end);
    return SinkFailed(out) ? VELDRIN_OUT_OF_MEMORY : end;
}

bool AppendMapTable(std::string* out, std::string_view path, veldrin_map* map, int opened) {
    char buffer[8192];
    OutputSink sink;
    SinkOverBuffer(&sink, buffer, sizeof buffer, AppendToString, out);
    const int outcome = WriteMapTable(&sink, path, map, opened);
    FlushSink(&sink);
    return outcome == VELDRIN_OK;
}

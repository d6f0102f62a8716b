// SPDX-License-Identifier: GPL-2.0-or-later
// The C side of `import veldrin`: opens maps through libveldrin with the GIL released, then turns the
// typed walk into Python values with it held, and reads collections on threads of its own in order.
// Written against the stable ABI of CPython 3.9; the classes the results are made of live in Python.
#define Py_LIMITED_API 0x03090000
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "map_json.h"
#include "utf8.h"
#include "veldrin.h"

namespace {

// ---- Module state ----

// Idle readers that read() lends out, each keeping body buffers up to kKeptBuffer bytes between maps.
constexpr int kIdleReaders = 4;
constexpr uint64_t kKeptBuffer = uint64_t{8} << 20;
constexpr uint64_t kSmallestBuffer = uint64_t{64} << 10;
// Results a read_many worker may hold ahead of the consumer, per job (as the command line).
constexpr size_t kSlotsPerJob = 4;
constexpr uint32_t kTypeWords = VELDRIN_TYPE_INT2 + 2;  // the type words, then "Unknown"

struct Buffer {
    void* address;
    uint64_t capacity;
};

// A reader with the allocator that keeps its buffers: two free ones, two handed to the library.
struct PooledReader {
    veldrin_map* map;
    Buffer free[2];
    Buffer lent[2];
};

struct ModuleState {
    PyObject* variableBase;  // the type the Variable class derives from
    PyObject* variableClass;
    PyObject* mapClass;
    PyObject* mapErrorClass;
    PyObject* notFoundClass;
    PyObject* collectionType;  // the iterator read_many gives
    PyObject* typeWords[kTypeWords];
    PooledReader* idle[kIdleReaders];
    int idleCount;
};

ModuleState* StateOf(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

// ---- Buffers of pooled readers ----

// Large buffers are mapped, as the library maps its own, with transparent huge pages where they help.
void* MapBuffer(uint64_t size) {
    if (size == 0 || size > SIZE_MAX) return nullptr;
    void* address = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (size >= (uint64_t{2} << 20)) madvise(address, static_cast<size_t>(size), MADV_HUGEPAGE);
#endif
    return address;
}

void UnmapBuffer(Buffer* buffer) {
    if (buffer->address != nullptr) munmap(buffer->address, static_cast<size_t>(buffer->capacity));
    *buffer = Buffer{nullptr, 0};
}

// The free buffer of least capacity, an empty slot first.
Buffer* SmallestFree(PooledReader* reader) {
    if (reader->free[0].address == nullptr) return &reader->free[0];
    if (reader->free[1].address == nullptr) return &reader->free[1];
    return reader->free[0].capacity <= reader->free[1].capacity ? &reader->free[0] : &reader->free[1];
}

void* AcquireKept(void* context, uint64_t size) {
    auto* reader = static_cast<PooledReader*>(context);
    Buffer* lent = reader->lent[0].address == nullptr ? &reader->lent[0] : &reader->lent[1];
    if (lent->address != nullptr) return nullptr;  // the library holds two buffers at most
    Buffer* best = nullptr;
    for (Buffer& candidate : reader->free) {
        if (candidate.address != nullptr && candidate.capacity >= size && (best == nullptr || candidate.capacity < best->capacity)) best = &candidate;
    }
    if (best != nullptr) {
        *lent = *best;
        *best = Buffer{nullptr, 0};
        return lent->address;
    }
    // Nothing kept is large enough: the smallest kept buffer goes, and the new one is made a power of
    // two, so that from map to map the two kept soon fit the compressed and the decompressed body alike.
    UnmapBuffer(SmallestFree(reader));
    uint64_t capacity = kSmallestBuffer;
    while (capacity < size && capacity <= kKeptBuffer) capacity *= 2;
    if (capacity < size) capacity = size;
    *lent = Buffer{MapBuffer(capacity), capacity};
    if (lent->address == nullptr) *lent = Buffer{nullptr, 0};
    return lent->address;
}

// Keeps the two largest buffers up to kKeptBuffer each; gives back the others.
void ReleaseKept(void* context, void* address, uint64_t) {
    auto* reader = static_cast<PooledReader*>(context);
    for (Buffer& lent : reader->lent) {
        if (lent.address != address) continue;
        Buffer* smallest = SmallestFree(reader);
        if (lent.capacity <= kKeptBuffer && lent.capacity > smallest->capacity) {
            UnmapBuffer(smallest);
            *smallest = lent;
            lent = Buffer{nullptr, 0};
        } else {
            UnmapBuffer(&lent);
        }
        return;
    }
}

void FreePooledReader(PooledReader* reader) {
    if (reader == nullptr) return;
    veldrin_map_free(reader->map);  // gives back what the library held
    for (Buffer& buffer : reader->free) UnmapBuffer(&buffer);
    std::free(reader);
}

PooledReader* NewPooledReader() {
    auto* reader = static_cast<PooledReader*>(std::calloc(1, sizeof(PooledReader)));
    if (reader == nullptr) return nullptr;
    reader->map = veldrin_map_new();
    const veldrin_allocator allocator = {sizeof(veldrin_allocator), AcquireKept, ReleaseKept, reader};
    if (reader->map == nullptr || veldrin_map_set_allocator(reader->map, &allocator) != VELDRIN_OK) {
        FreePooledReader(reader);
        return nullptr;
    }
    return reader;
}

PooledReader* BorrowReader(ModuleState* state) {
    if (state->idleCount > 0) return state->idle[--state->idleCount];
    return NewPooledReader();
}

void ReturnReader(ModuleState* state, PooledReader* reader) {
    veldrin_map_close(reader->map);
    if (state->idleCount < kIdleReaders) {
        state->idle[state->idleCount++] = reader;
    } else {
        FreePooledReader(reader);
    }
}

// ---- Values ----

PyObject* NewReference(PyObject* object) {
    Py_INCREF(object);
    return object;
}


// The bytes as str, each ill-formed sequence replaced by U+FFFD per maximal subpart with the programs'
// own decoder, as the JSON writes them. *wellFormed tells whether anything was replaced.
PyObject* DecodeText(const char* data, size_t size, bool* wellFormed) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    size_t length = 1;
    bool valid = true;
    while (i < size) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        DecodeUtf8(bytes + i, size - i, &length, &valid);
        if (!valid) break;
        i += length;
    }
    *wellFormed = i == size;
    if (*wellFormed) return PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "strict");
    std::string replaced(data, i);
    while (i < size) {
        const char32_t code = DecodeUtf8(bytes + i, size - i, &length, &valid);
        AppendUtf8(&replaced, code);
        i += length;
    }
    return PyUnicode_DecodeUTF8(replaced.data(), static_cast<Py_ssize_t>(replaced.size()), "strict");
}

PyObject* BytesOf(const veldrin_text& text) {
    return PyBytes_FromStringAndSize(text.data, static_cast<Py_ssize_t>(text.size));
}

// A Real as the float of its shortest decimal (the JSON's number); NaN and the infinities as floats.
PyObject* RealValue(float value, std::string* scratch) {
    if (!std::isfinite(value)) return PyFloat_FromDouble(static_cast<double>(value));
    scratch->clear();
    AppendJsonReal(scratch, value);
    double decimal = 0;
    std::from_chars(scratch->data(), scratch->data() + scratch->size(), decimal);
    return PyFloat_FromDouble(decimal);
}

uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The types whose Python value may not give the stored form back.
bool MayLoseStoredForm(uint32_t type) {
    return type == VELDRIN_TYPE_BOOLEAN || type == VELDRIN_TYPE_REAL || type == VELDRIN_TYPE_TEXT ||
           type == VELDRIN_TYPE_VEC2 || type == VELDRIN_TYPE_VEC3;
}

// A value and its stored form: the bytes of a text, the bits of a real, the 32 bits of a Boolean.
// The stored form is made where the value cannot give it back (lossy: an ill-formed text, a NaN, a
// Boolean other than 0 or 1), or everywhere when asked for (the elements of an array that has one).
struct Converted {
    PyObject* value;
    PyObject* raw;  // null unless lossy or asked for
    bool lossy;
};

// Builds a tuple from count new references (any of them null: the tuple is not made, all released).
PyObject* TupleOf(PyObject** items, int count) {
    PyObject* tuple = nullptr;
    bool complete = true;
    for (int i = 0; i < count; ++i) complete = complete && items[i] != nullptr;
    if (complete) tuple = PyTuple_New(count);
    for (int i = 0; i < count; ++i) {
        if (tuple != nullptr) {
            PyTuple_SetItem(tuple, i, items[i]);
        } else {
            Py_XDECREF(items[i]);
        }
    }
    return tuple;
}

PyObject* RealsValue(const float* reals, int count, std::string* scratch) {
    PyObject* items[3];
    for (int i = 0; i < count; ++i) items[i] = RealValue(reals[i], scratch);
    return TupleOf(items, count);
}

PyObject* IntegersValue(const int32_t* integers, int count) {
    PyObject* items[3];
    for (int i = 0; i < count; ++i) items[i] = PyLong_FromLong(integers[i]);
    return TupleOf(items, count);
}

PyObject* RealsBits(const float* reals, int count) {
    PyObject* items[3];
    for (int i = 0; i < count; ++i) items[i] = PyLong_FromUnsignedLong(BitsOf(reals[i]));
    return TupleOf(items, count);
}

bool AnyNan(const float* reals, int count) {
    for (int i = 0; i < count; ++i) {
        if (std::isnan(reals[i])) return true;
    }
    return false;
}

// A value of a type with a value form; None for Void. False with a Python error set.
bool ConvertValue(const veldrin_value& value, bool everyRaw, std::string* scratch, Converted* out) {
    *out = Converted{nullptr, nullptr, false};
    bool wellFormed = true;
    switch (value.type) {
        case VELDRIN_TYPE_BOOLEAN:
            out->value = PyBool_FromLong(value.boolean != 0);
            out->lossy = value.boolean > 1;
            if (out->lossy || everyRaw) out->raw = PyLong_FromUnsignedLong(value.boolean);
            break;
        case VELDRIN_TYPE_INTEGER: out->value = PyLong_FromLong(value.integer[0]); break;
        case VELDRIN_TYPE_REAL:
            out->value = RealValue(value.real[0], scratch);
            out->lossy = std::isnan(value.real[0]);
            if (out->lossy || everyRaw) out->raw = PyLong_FromUnsignedLong(BitsOf(value.real[0]));
            break;
        case VELDRIN_TYPE_TEXT:
            out->value = DecodeText(value.text.data, value.text.size, &wellFormed);
            out->lossy = !wellFormed;
            if (out->lossy || everyRaw) out->raw = BytesOf(value.text);
            break;
        case VELDRIN_TYPE_VEC2:
        case VELDRIN_TYPE_VEC3: {
            const int count = value.type == VELDRIN_TYPE_VEC2 ? 2 : 3;
            out->value = RealsValue(value.real, count, scratch);
            out->lossy = AnyNan(value.real, count);
            if (out->lossy || everyRaw) out->raw = RealsBits(value.real, count);
            break;
        }
        case VELDRIN_TYPE_INT2: out->value = IntegersValue(value.integer, 2); break;
        case VELDRIN_TYPE_INT3: out->value = IntegersValue(value.integer, 3); break;
        default: out->value = NewReference(Py_None); break;
    }
    const bool rawWanted = out->lossy || (everyRaw && MayLoseStoredForm(value.type));
    if (out->value != nullptr && (!rawWanted || out->raw != nullptr)) return true;
    Py_CLEAR(out->value);
    Py_CLEAR(out->raw);
    return false;
}

// ---- Variables ----

struct VariableObject {
    PyObject_HEAD
    PyObject* name;
    PyObject* type;
    PyObject* code;
    PyObject* value;
    PyObject* stopped;
    PyObject* keyType;
    PyObject* valueType;
    PyObject* keyCode;
    PyObject* valueCode;
    PyObject* count;
    PyObject* rawName;  // the stored name when .name replaced something; else null
    PyObject* raw;      // the stored value when .value cannot give it back; else null
};

constexpr int kVariableFields = 12;

PyObject** FieldsOf(VariableObject* variable) { return &variable->name; }

PyMemberDef kVariableMembers[] = {
    {"name", T_OBJECT, offsetof(VariableObject, name), READONLY, "The name, as str."},
    {"type", T_OBJECT, offsetof(VariableObject, type), READONLY, "The type word: Void, Boolean, ..., Int2, or Unknown."},
    {"code", T_OBJECT, offsetof(VariableObject, code), READONLY, "The stored type code."},
    {"value", T_OBJECT, offsetof(VariableObject, value), READONLY, "The value (None for Void and where the walk stops)."},
    {"stopped", T_OBJECT, offsetof(VariableObject, stopped), READONLY, "True for the variable where the walk stops."},
    {"key_type", T_OBJECT, offsetof(VariableObject, keyType), READONLY, "An array's key type word, else None."},
    {"value_type", T_OBJECT, offsetof(VariableObject, valueType), READONLY, "An array's value type word, else None."},
    {"key_code", T_OBJECT, offsetof(VariableObject, keyCode), READONLY, "An array's stored key type code, else None."},
    {"value_code", T_OBJECT, offsetof(VariableObject, valueCode), READONLY, "An array's stored value type code, else None."},
    {"count", T_OBJECT, offsetof(VariableObject, count), READONLY, "An array's element count (None for an array of arrays)."},
    {"_raw_name", T_OBJECT, offsetof(VariableObject, rawName), READONLY, nullptr},
    {"_raw", T_OBJECT, offsetof(VariableObject, raw), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

void VariableDealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject** fields = FieldsOf(reinterpret_cast<VariableObject*>(self));
    for (int i = 0; i < kVariableFields; ++i) Py_CLEAR(fields[i]);
    auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(type);
}

// An empty instance of the class (the Variable class or the base itself).
VariableObject* AllocateVariable(PyObject* cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    return reinterpret_cast<VariableObject*>(allocate(type, 0));
}

// Variable(name, type, code, value, stopped, key_type, value_type, key_code, value_code, count,
// raw_name, raw): every field, as pickling gives them back.
PyObject* VariableNew(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    if (keywords != nullptr && PyObject_Length(keywords) > 0) {
        PyErr_SetString(PyExc_TypeError, "Variable() takes no keyword arguments");
        return nullptr;
    }
    if (PyTuple_Size(args) != kVariableFields) {
        PyErr_Format(PyExc_TypeError, "Variable() takes %d arguments", kVariableFields);
        return nullptr;
    }
    VariableObject* variable = AllocateVariable(reinterpret_cast<PyObject*>(type));
    if (variable == nullptr) return nullptr;
    PyObject** fields = FieldsOf(variable);
    for (int i = 0; i < kVariableFields; ++i) {
        PyObject* field = PyTuple_GetItem(args, i);
        if (field != Py_None) {
            Py_INCREF(field);
            fields[i] = field;
        }
    }
    return reinterpret_cast<PyObject*>(variable);
}

PyType_Slot kVariableSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(VariableDealloc)},
    {Py_tp_members, kVariableMembers},
    {Py_tp_new, reinterpret_cast<void*>(VariableNew)},
    {Py_tp_doc, const_cast<char*>("The fields of a script variable; veldrin.Variable adds the rest.")},
    {0, nullptr},
};

PyType_Spec kVariableSpec = {"veldrin._veldrin.VariableBase", sizeof(VariableObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kVariableSlots};

// The type word of a code, borrowed.
PyObject* TypeWord(ModuleState* state, uint32_t type) {
    return state->typeWords[type <= VELDRIN_TYPE_INT2 ? type : kTypeWords - 1];
}

// ---- Arrays ----

// The stored form of a converted value: its raw part, or the value itself where they are one.
PyObject* StoredForm(const Converted& converted) { return NewReference(converted.raw != nullptr ? converted.raw : converted.value); }

// One element: its value when keys are Void, else (key, value). Its stored form likewise into *raw
// when the array's types may lose it. False with a Python error set.
bool ConvertElement(const veldrin_element& element, bool voidKeys, bool keepRaw, std::string* scratch,
                    PyObject** item, PyObject** raw, bool* lossy) {
    *item = *raw = nullptr;
    Converted key = {nullptr, nullptr, false};
    Converted value = {nullptr, nullptr, false};
    bool converted = (voidKeys || ConvertValue(*element.key, keepRaw, scratch, &key)) &&
                     ConvertValue(*element.value, keepRaw, scratch, &value);
    if (converted) {
        *lossy = *lossy || key.lossy || value.lossy;
        if (voidKeys) {
            *item = NewReference(value.value);
            if (keepRaw) *raw = StoredForm(value);
        } else {
            PyObject* pair[2] = {NewReference(key.value), NewReference(value.value)};
            *item = TupleOf(pair, 2);
            if (keepRaw) {
                PyObject* rawPair[2] = {StoredForm(key), StoredForm(value)};
                *raw = TupleOf(rawPair, 2);
            }
        }
        converted = *item != nullptr && (!keepRaw || *raw != nullptr);
    }
    Py_XDECREF(key.value);
    Py_XDECREF(key.raw);
    Py_XDECREF(value.value);
    Py_XDECREF(value.raw);
    if (!converted) {
        Py_CLEAR(*item);
        Py_CLEAR(*raw);
    }
    return converted;
}

// The elements of the array just delivered, as a list (and their stored forms, kept only when one
// differs). Sets *stopped when the walk stops in an element: the array then has no value, as in the
// JSON. False with a Python error set.
bool ConvertElements(veldrin_map* map, const veldrin_variable& variable, std::string* scratch, Converted* out,
                     bool* stopped) {
    *out = Converted{nullptr, nullptr, false};
    const bool voidKeys = variable.key_type == VELDRIN_TYPE_VOID;
    const bool keepRaw = MayLoseStoredForm(variable.key_type) || MayLoseStoredForm(variable.value_type);
    PyObject* values = PyList_New(0);
    PyObject* raws = keepRaw ? PyList_New(0) : nullptr;
    bool lossy = false;
    bool good = values != nullptr && (!keepRaw || raws != nullptr);
    const veldrin_element* element;
    while (good && veldrin_map_next_element(map, &element) == VELDRIN_ROW) {
        if (element->stopped) {
            *stopped = true;
            break;
        }
        PyObject* item;
        PyObject* raw;
        good = ConvertElement(*element, voidKeys, keepRaw, scratch, &item, &raw, &lossy);
        if (good) good = PyList_Append(values, item) == 0 && (raw == nullptr || PyList_Append(raws, raw) == 0);
        Py_XDECREF(item);
        Py_XDECREF(raw);
    }
    if (good && !*stopped) {
        out->value = values;
        values = nullptr;
        if (lossy) {
            out->raw = raws;
            raws = nullptr;
        }
    }
    Py_XDECREF(values);
    Py_XDECREF(raws);
    return good;
}

// The value of an array variable: None when the walk stops at it or in it, its count for Void keys
// and Void values, else the list of its elements.
bool ConvertArray(ModuleState* state, veldrin_map* map, const veldrin_variable& variable, std::string* scratch,
                  VariableObject* out) {
    out->keyType = NewReference(TypeWord(state, variable.key_type));
    out->valueType = NewReference(TypeWord(state, variable.value_type));
    out->keyCode = PyLong_FromUnsignedLong(variable.key_type);
    out->valueCode = PyLong_FromUnsignedLong(variable.value_type);
    if (out->keyCode == nullptr || out->valueCode == nullptr) return false;
    if (variable.stopped) return true;
    out->count = PyLong_FromUnsignedLong(variable.count);
    if (out->count == nullptr) return false;
    if (variable.key_type == VELDRIN_TYPE_VOID && variable.value_type == VELDRIN_TYPE_VOID) {
        out->value = NewReference(out->count);
        return true;
    }
    bool stopped = false;
    Converted elements;
    if (!ConvertElements(map, variable, scratch, &elements, &stopped)) return false;
    out->value = elements.value;
    out->raw = elements.raw;
    if (stopped) {
        Py_CLEAR(out->stopped);
        out->stopped = NewReference(Py_True);
    }
    return true;
}

// One variable as an instance of the Variable class; null with a Python error set.
PyObject* ConvertVariable(ModuleState* state, veldrin_map* map, const veldrin_variable& variable, std::string* scratch) {
    VariableObject* out = AllocateVariable(state->variableClass);
    if (out == nullptr) return nullptr;
    bool wellFormed = true;
    out->name = DecodeText(variable.name.data, variable.name.size, &wellFormed);
    if (!wellFormed) out->rawName = BytesOf(variable.name);
    out->type = NewReference(TypeWord(state, variable.type));
    out->code = PyLong_FromUnsignedLong(variable.type);
    out->stopped = NewReference(variable.stopped ? Py_True : Py_False);
    bool good = out->name != nullptr && out->code != nullptr && (wellFormed || out->rawName != nullptr);
    if (good && variable.type == VELDRIN_TYPE_ARRAY) {
        good = ConvertArray(state, map, variable, scratch, out);
    } else if (good && !variable.stopped && variable.type != VELDRIN_TYPE_VOID) {
        Converted value;
        good = ConvertValue(*variable.value, false, scratch, &value);
        out->value = value.value;
        out->raw = value.raw;
    }
    if (good) return reinterpret_cast<PyObject*>(out);
    Py_DECREF(reinterpret_cast<PyObject*>(out));
    return nullptr;
}

// ---- Maps ----

PyObject* NoticesOf(const veldrin_map* map) {
    PyObject* notices = PyList_New(0);
    for (size_t i = 0; notices != nullptr && veldrin_map_notice(map, i) != VELDRIN_OK; ++i) {
        PyObject* notice = PyUnicode_FromString(veldrin_message(veldrin_map_notice(map, i)));
        if (notice == nullptr || PyList_Append(notices, notice) != 0) Py_CLEAR(notices);
        Py_XDECREF(notice);
    }
    return notices;
}

// The MapError (or its not-found subclass) for a failure, as an instance: not raised.
PyObject* NewMapError(ModuleState* state, int code, PyObject* path, PyObject* notices) {
    PyObject* cls = code == VELDRIN_FILE_NOT_FOUND ? state->notFoundClass : state->mapErrorClass;
    return PyObject_CallFunction(cls, "isOO", code, veldrin_message(code), path, notices);
}

PyObject* ListingOf(veldrin_map* map) {
    const char* text;
    size_t size;
    if (veldrin_map_listing_utf8(map, &text, &size) != VELDRIN_OK) return PyUnicode_FromString("");
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(size), "replace");
}

PyObject* VariablesOf(ModuleState* state, veldrin_map* map) {
    PyObject* variables = PyList_New(0);
    std::string scratch;
    const veldrin_variable* variable;
    while (variables != nullptr && veldrin_map_next_variable(map, &variable) == VELDRIN_ROW) {
        PyObject* converted = ConvertVariable(state, map, *variable, &scratch);
        if (converted == nullptr || PyList_Append(variables, converted) != 0) Py_CLEAR(variables);
        Py_XDECREF(converted);
    }
    return variables;
}

// What an open gave, as a Map or a MapError instance (not raised); null with a Python error set. The
// GIL is held; the map's walk is consumed.
PyObject* BuildResult(ModuleState* state, veldrin_map* map, int opened, PyObject* path, bool* failed) {
    PyObject* notices = NoticesOf(map);
    if (notices == nullptr) return nullptr;
    const int end = opened == VELDRIN_OK ? veldrin_map_walk_end(map) : opened;
    PyObject* result = nullptr;
    *failed = end != VELDRIN_DONE && end != VELDRIN_STOPPED;
    if (*failed) {
        result = NewMapError(state, end, path, notices);
    } else {
        PyObject* listing = ListingOf(map);
        PyObject* variables = listing != nullptr ? VariablesOf(state, map) : nullptr;
        if (variables != nullptr) {
            result = PyObject_CallFunction(state->mapClass, "OOkOOO", path, notices, static_cast<unsigned long>(veldrin_map_variable_count(map)),
                                           end == VELDRIN_DONE ? Py_True : Py_False, variables, listing);
        }
        Py_XDECREF(listing);
        Py_XDECREF(variables);
    }
    Py_DECREF(notices);
    return result;
}

// ---- Sources ----

// A source as veldrin/__init__.py prepares it: (kind, payload, path, after).
enum SourceKind { kPathSource = 0, kMemorySource = 1, kDescriptorSource = 2 };

struct Source {
    long kind;
    const char* bytes;  // a path (terminated) or a map in memory, inside the payload bytes object
    Py_ssize_t size;
    int descriptor;
    PyObject* path;   // borrowed from the prepared tuple
    PyObject* after;  // called once the map is read, or None
};

bool ParseSource(PyObject* prepared, Source* source) {
    PyObject* payload = nullptr;
    *source = Source{};
    if (!PyArg_ParseTuple(prepared, "lOOO", &source->kind, &payload, &source->path, &source->after)) return false;
    char* bytes = nullptr;
    switch (source->kind) {
        case kPathSource:
        case kMemorySource:
            if (PyBytes_AsStringAndSize(payload, &bytes, &source->size) != 0) return false;
            source->bytes = bytes;
            return true;
        case kDescriptorSource:
            source->descriptor = static_cast<int>(PyLong_AsLong(payload));
            return !PyErr_Occurred();
        default: PyErr_SetString(PyExc_ValueError, "unknown kind of source"); return false;
    }
}

// Opens the source; called without the GIL. The payload stays alive in the prepared tuple.
int OpenSource(veldrin_map* map, const Source& source) {
    switch (source.kind) {
        case kPathSource: return veldrin_map_open_path(map, source.bytes);
        case kMemorySource: return veldrin_map_open_memory(map, source.bytes, static_cast<size_t>(source.size));
        default: return veldrin_map_open_fd(map, source.descriptor);
    }
}

bool FinishSource(const Source& source) {
    if (source.after == Py_None) return true;
    PyObject* done = PyObject_CallObject(source.after, nullptr);
    Py_XDECREF(done);
    return done != nullptr;
}

bool ParseLimit(PyObject* object, uint64_t* limit) {
    *limit = UINT64_MAX;
    if (object == Py_None) return true;
    const unsigned long long value = PyLong_AsUnsignedLongLong(object);
    if (PyErr_Occurred()) return false;
    *limit = value;
    return true;
}

// ---- read ----

PyObject* Read(PyObject* module, PyObject* args) {
    ModuleState* state = StateOf(module);
    PyObject* prepared;
    PyObject* limitObject;
    uint64_t limit;
    Source source;
    if (state->mapClass == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "veldrin._veldrin is used through veldrin");
        return nullptr;
    }
    if (!PyArg_ParseTuple(args, "OO", &prepared, &limitObject) || !ParseLimit(limitObject, &limit) ||
        !ParseSource(prepared, &source)) {
        return nullptr;
    }
    PooledReader* reader = BorrowReader(state);
    if (reader == nullptr) return PyErr_NoMemory();
    veldrin_map_set_body_limit(reader->map, limit);
    int opened;
    Py_BEGIN_ALLOW_THREADS
    opened = OpenSource(reader->map, source);
    Py_END_ALLOW_THREADS
    bool failed = false;
    PyObject* result = FinishSource(source) ? BuildResult(state, reader->map, opened, source.path, &failed) : nullptr;
    ReturnReader(state, reader);
    if (result == nullptr) return nullptr;
    if (failed) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(result)), result);
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

// ---- read_many ----

// A result in its place of the order: a Map or MapError instance, or an exception to raise there.
struct Slot {
    PyObject* result = nullptr;
    PyObject* errorType = nullptr;
    PyObject* errorValue = nullptr;
    PyObject* errorTrace = nullptr;
    bool ready = false;
};

// What the consumer and the workers share. The GIL is never waited for while the mutex is held.
struct Collection {
    std::mutex mutex;
    std::condition_variable changed;
    PyObject* sources = nullptr;  // an iterator of prepared sources; called with the GIL only
    ModuleState* state = nullptr;
    PyObject* module = nullptr;   // keeps the state alive
    uint64_t limit = UINT64_MAX;
    bool sourcesDone = false;     // the iterator ended (or raised)
    bool taking = false;          // a worker is calling the iterator
    bool stopped = false;         // the consumer went away: hand out nothing more
    std::atomic<bool> stopping{false};  // the same, read without the mutex: a map just read is dropped
    uint64_t handedOut = 0;
    uint64_t written = 0;
    int workersLeft = 0;
    std::vector<Slot> window;
    std::vector<std::thread> workers;
};

struct IteratorObject {
    PyObject_HEAD
    Collection* collection;
    unsigned jobs;
    bool started;
};

// Waits for room in the window and the turn at the iterator; false when nothing more is wanted.
bool WaitForTurn(Collection* collection) {
    std::unique_lock<std::mutex> lock(collection->mutex);
    collection->changed.wait(lock, [collection] {
        return collection->stopped || collection->sourcesDone ||
               (!collection->taking && collection->handedOut < collection->written + collection->window.size());
    });
    if (collection->stopped || collection->sourcesDone) return false;
    collection->taking = true;
    return true;
}

void Deliver(Collection* collection, uint64_t sequence, Slot* slot) {
    std::lock_guard<std::mutex> lock(collection->mutex);
    Slot& target = collection->window[sequence % collection->window.size()];
    target = *slot;
    target.ready = true;
    *slot = Slot{};
    collection->changed.notify_all();
}

// With the GIL: the next prepared source (new reference), or null at the end or on an error, which
// goes into the slot.
PyObject* NextSource(Collection* collection, Slot* slot) {
    PyObject* prepared = PyIter_Next(collection->sources);
    if (prepared == nullptr && PyErr_Occurred()) PyErr_Fetch(&slot->errorType, &slot->errorValue, &slot->errorTrace);
    return prepared;
}

// With the GIL: reads one prepared source into the slot, the GIL released while the map is opened.
// A map read after the consumer went away is dropped unbuilt.
void ReadInto(Collection* collection, veldrin_map* map, PyObject* prepared, Slot* slot) {
    Source source;
    if (!ParseSource(prepared, &source)) {
        PyErr_Fetch(&slot->errorType, &slot->errorValue, &slot->errorTrace);
        return;
    }
    int opened = VELDRIN_OUT_OF_MEMORY;  // a worker without a reader
    if (map != nullptr) {
        Py_BEGIN_ALLOW_THREADS
        opened = OpenSource(map, source);
        Py_END_ALLOW_THREADS
    }
    bool failed;
    if (FinishSource(source) && !collection->stopping.load()) {
        slot->result = BuildResult(collection->state, map, opened, source.path, &failed);
    }
    if (PyErr_Occurred()) PyErr_Fetch(&slot->errorType, &slot->errorValue, &slot->errorTrace);
    if (map != nullptr) veldrin_map_close(map);
}

void Work(Collection* collection) {
    PyGILState_STATE gil = PyGILState_Ensure();
    PyThreadState* thread = PyEval_SaveThread();
    veldrin_map* map = veldrin_map_new();
    if (map != nullptr) veldrin_map_set_body_limit(map, collection->limit);
    while (WaitForTurn(collection)) {
        Slot slot;
        PyEval_RestoreThread(thread);
        PyObject* prepared = NextSource(collection, &slot);
        thread = PyEval_SaveThread();
        uint64_t sequence;
        {
            std::lock_guard<std::mutex> lock(collection->mutex);
            collection->taking = false;
            sequence = collection->handedOut;
            if (prepared == nullptr) collection->sourcesDone = true;
            if (prepared != nullptr || slot.errorType != nullptr) ++collection->handedOut;
            collection->changed.notify_all();
        }
        if (prepared != nullptr) {
            PyEval_RestoreThread(thread);
            ReadInto(collection, map, prepared, &slot);
            Py_DECREF(prepared);
            thread = PyEval_SaveThread();
        }
        if (prepared != nullptr || slot.errorType != nullptr) Deliver(collection, sequence, &slot);
    }
    veldrin_map_free(map);
    {
        std::lock_guard<std::mutex> lock(collection->mutex);
        --collection->workersLeft;
        collection->changed.notify_all();
    }
    PyEval_RestoreThread(thread);
    PyGILState_Release(gil);
}

// Stops the workers and waits for them (each finishes the map it is reading). With the GIL, which
// is let go meanwhile.
void StopWorkers(Collection* collection) {
    {
        std::lock_guard<std::mutex> lock(collection->mutex);
        collection->stopped = true;
        collection->stopping = true;
        collection->changed.notify_all();
    }
    Py_BEGIN_ALLOW_THREADS
    for (std::thread& worker : collection->workers) {
        if (worker.joinable()) worker.join();
    }
    Py_END_ALLOW_THREADS
    collection->workers.clear();
}

// True when called on one of the collection's own workers (the sources' iterator dropped the last
// reference to the results): that worker cannot wait for itself.
bool OnWorker(const Collection* collection) {
    for (const std::thread& worker : collection->workers) {
        if (worker.get_id() == std::this_thread::get_id()) return true;
    }
    return false;
}

void ClearSlot(Slot* slot) {
    Py_CLEAR(slot->result);
    Py_CLEAR(slot->errorType);
    Py_CLEAR(slot->errorValue);
    Py_CLEAR(slot->errorTrace);
    slot->ready = false;
}

void FreeCollection(Collection* collection) {
    if (collection == nullptr) return;
    if (OnWorker(collection)) {  // left to the workers: stopped, never freed
        std::lock_guard<std::mutex> lock(collection->mutex);
        collection->stopped = true;
        collection->stopping = true;
        collection->changed.notify_all();
        for (std::thread& worker : collection->workers) worker.detach();
        return;
    }
    StopWorkers(collection);
    for (Slot& slot : collection->window) ClearSlot(&slot);
    Py_CLEAR(collection->sources);
    Py_CLEAR(collection->module);
    delete collection;
}

void IteratorDealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    auto* iterator = reinterpret_cast<IteratorObject*>(self);
    FreeCollection(iterator->collection);
    iterator->collection = nullptr;
    auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(type);
}

void StartWorkers(IteratorObject* iterator) {
    Collection* collection = iterator->collection;
    iterator->started = true;
    collection->workersLeft = static_cast<int>(iterator->jobs);
    for (unsigned i = 0; i < iterator->jobs; ++i) collection->workers.emplace_back(Work, collection);
}

enum class Next { kSlot, kEnd, kWaiting };

// Without the GIL: waits a while for the next result in order.
Next WaitForResult(Collection* collection, Slot* out) {
    std::unique_lock<std::mutex> lock(collection->mutex);
    const auto due = [collection] {
        const Slot& slot = collection->window[collection->written % collection->window.size()];
        return slot.ready || (collection->written == collection->handedOut && !collection->taking &&
                              (collection->sourcesDone || collection->workersLeft == 0));
    };
    if (!collection->changed.wait_for(lock, std::chrono::milliseconds(50), due)) return Next::kWaiting;
    Slot& slot = collection->window[collection->written % collection->window.size()];
    if (!slot.ready) return Next::kEnd;
    *out = slot;
    slot = Slot{};
    ++collection->written;
    collection->changed.notify_all();
    return Next::kSlot;
}

PyObject* IteratorNext(PyObject* self) {
    auto* iterator = reinterpret_cast<IteratorObject*>(self);
    Collection* collection = iterator->collection;
    if (collection == nullptr) return nullptr;
    if (!iterator->started) StartWorkers(iterator);
    Slot slot;
    Next next;
    for (;;) {
        Py_BEGIN_ALLOW_THREADS
        next = WaitForResult(collection, &slot);
        Py_END_ALLOW_THREADS
        if (next != Next::kWaiting) break;
        if (PyErr_CheckSignals() != 0) return nullptr;  // Ctrl+C reaches the loop that waits
    }
    if (next == Next::kEnd) {
        FreeCollection(collection);
        iterator->collection = nullptr;
        return nullptr;
    }
    if (slot.result != nullptr) return slot.result;
    PyErr_Restore(slot.errorType, slot.errorValue, slot.errorTrace);
    return nullptr;
}

PyObject* IteratorClose(PyObject* self, PyObject*) {
    auto* iterator = reinterpret_cast<IteratorObject*>(self);
    FreeCollection(iterator->collection);
    iterator->collection = nullptr;
    Py_RETURN_NONE;
}

PyObject* IteratorSelf(PyObject* self) { return NewReference(self); }

PyObject* IteratorEnter(PyObject* self, PyObject*) { return NewReference(self); }

PyObject* IteratorExit(PyObject* self, PyObject*) { return IteratorClose(self, nullptr); }

PyMethodDef kIteratorMethods[] = {
    {"close", IteratorClose, METH_NOARGS, "Stops the reading: no further map is started; the ones being read are waited for."},
    {"__enter__", IteratorEnter, METH_NOARGS, nullptr},
    {"__exit__", IteratorExit, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kIteratorSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(IteratorDealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(IteratorSelf)},
    {Py_tp_iternext, reinterpret_cast<void*>(IteratorNext)},
    {Py_tp_methods, kIteratorMethods},
    {Py_tp_doc, const_cast<char*>("The results of read_many, in the order of the sources.")},
    {0, nullptr},
};

PyType_Spec kIteratorSpec = {"veldrin._veldrin.Collection", sizeof(IteratorObject), 0, Py_TPFLAGS_DEFAULT, kIteratorSlots};

PyObject* ReadMany(PyObject* module, PyObject* args) {
    ModuleState* state = StateOf(module);
    PyObject* sources;
    unsigned jobs;
    PyObject* limitObject;
    uint64_t limit;
    if (state->mapClass == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "veldrin._veldrin is used through veldrin");
        return nullptr;
    }
    if (!PyArg_ParseTuple(args, "OIO", &sources, &jobs, &limitObject) || !ParseLimit(limitObject, &limit)) return nullptr;
    if (jobs == 0) {
        PyErr_SetString(PyExc_ValueError, "jobs must be at least 1");
        return nullptr;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(state->collectionType);
    auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    auto* iterator = reinterpret_cast<IteratorObject*>(allocate(type, 0));
    PyObject* iteratorOfSources = iterator != nullptr ? PyObject_GetIter(sources) : nullptr;
    if (iteratorOfSources == nullptr) {
        Py_XDECREF(reinterpret_cast<PyObject*>(iterator));
        return nullptr;
    }
    auto* collection = new Collection;
    collection->sources = iteratorOfSources;
    collection->state = state;
    collection->module = NewReference(module);
    collection->limit = limit;
    collection->window.resize(kSlotsPerJob * jobs);
    iterator->collection = collection;
    iterator->jobs = jobs;
    return reinterpret_cast<PyObject*>(iterator);
}

// ---- Module functions ----

PyObject* Register(PyObject* module, PyObject* args) {
    ModuleState* state = StateOf(module);
    PyObject* classes[4];
    if (!PyArg_ParseTuple(args, "OOOO", &classes[0], &classes[1], &classes[2], &classes[3])) return nullptr;
    if (PyObject_IsSubclass(classes[0], state->variableBase) != 1) {
        PyErr_SetString(PyExc_TypeError, "the variable class must derive from VariableBase");
        return nullptr;
    }
    PyObject** fields[4] = {&state->variableClass, &state->mapClass, &state->mapErrorClass, &state->notFoundClass};
    for (int i = 0; i < 4; ++i) {
        PyObject* previous = *fields[i];
        *fields[i] = NewReference(classes[i]);
        Py_XDECREF(previous);
    }
    Py_RETURN_NONE;
}

PyObject* Message(PyObject*, PyObject* args) {
    int code;
    if (!PyArg_ParseTuple(args, "i", &code)) return nullptr;
    return PyUnicode_FromString(veldrin_message(code));
}

PyObject* Decode(PyObject*, PyObject* args) {
    const char* bytes;
    Py_ssize_t size;
    if (!PyArg_ParseTuple(args, "y#", &bytes, &size)) return nullptr;
    bool wellFormed;
    return DecodeText(bytes, static_cast<size_t>(size), &wellFormed);
}

PyObject* LibraryVersion(PyObject*, PyObject*) { return PyUnicode_FromString(veldrin_version_string()); }

PyMethodDef kModuleMethods[] = {
    {"read", Read, METH_VARARGS, "read(prepared, body_limit): one map, as Map; raises MapError."},
    {"read_many", ReadMany, METH_VARARGS, "read_many(prepared_sources, jobs, body_limit): an iterator of Map and MapError."},
    {"register", Register, METH_VARARGS, "register(Variable, Map, MapError, MapNotFoundError): the classes of results."},
    {"message", Message, METH_VARARGS, "message(code): the fixed message of an outcome code."},
    {"decode", Decode, METH_VARARGS, "decode(bytes): str, ill-formed UTF-8 replaced per maximal subpart as the JSON does."},
    {"library_version", LibraryVersion, METH_NOARGS, "The version of the libveldrin in use."},
    {nullptr, nullptr, 0, nullptr},
};

int AddType(PyObject* module, PyType_Spec* spec, const char* name, PyObject** keep) {
    PyObject* type = PyType_FromSpec(spec);
    if (type == nullptr) return -1;
    if (keep != nullptr) *keep = NewReference(type);
    if (PyModule_AddObject(module, name, type) != 0) {
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

int ExecModule(PyObject* module) {
    ModuleState* state = StateOf(module);
    static const char* const kWords[kTypeWords] = {"Void", "Boolean", "Integer", "Real", "Class", "Text", "Enum", "Array",
                                                   "ParamArray", "Vec2", "Vec3", "Int3", "Iso4", "Ident", "Int2", "Unknown"};
    for (uint32_t i = 0; i < kTypeWords; ++i) {
        state->typeWords[i] = PyUnicode_InternFromString(kWords[i]);
        if (state->typeWords[i] == nullptr) return -1;
    }
    if (AddType(module, &kVariableSpec, "VariableBase", &state->variableBase) != 0) return -1;
    if (AddType(module, &kIteratorSpec, "Collection", &state->collectionType) != 0) return -1;
    struct Constant {
        const char* name;
        long value;
    };
    static const Constant kConstants[] = {
        {"OK", VELDRIN_OK}, {"FILE_NOT_FOUND", VELDRIN_FILE_NOT_FOUND}, {"CANNOT_OPEN", VELDRIN_CANNOT_OPEN},
        {"INVALID_FORMAT", VELDRIN_INVALID_FORMAT}, {"UNCOMPRESSED", VELDRIN_UNCOMPRESSED}, {"READ_ERROR", VELDRIN_READ_ERROR},
        {"OUT_OF_MEMORY", VELDRIN_OUT_OF_MEMORY}, {"DECOMPRESS_FAILED", VELDRIN_DECOMPRESS_FAILED},
        {"CHUNK_NOT_FOUND", VELDRIN_CHUNK_NOT_FOUND}, {"UNEXPECTED_CLASS_ID", VELDRIN_UNEXPECTED_CLASS_ID},
        {"UNSUPPORTED_VERSION", VELDRIN_UNSUPPORTED_VERSION}, {"NO_METADATA", VELDRIN_NO_METADATA},
        {"MISUSE", VELDRIN_MISUSE}, {"VERSION_NUMBER", VELDRIN_VERSION_NUMBER},
    };
    for (const Constant& constant : kConstants) {
        if (PyModule_AddIntConstant(module, constant.name, constant.value) != 0) return -1;
    }
    return PyModule_AddStringConstant(module, "VERSION", VELDRIN_VERSION_STRING);
}

int TraverseModule(PyObject* module, visitproc visit, void* arg) {
    ModuleState* state = StateOf(module);
    if (state == nullptr) return 0;
    Py_VISIT(state->variableBase);
    Py_VISIT(state->variableClass);
    Py_VISIT(state->mapClass);
    Py_VISIT(state->mapErrorClass);
    Py_VISIT(state->notFoundClass);
    Py_VISIT(state->collectionType);
    return 0;
}

int ClearModule(PyObject* module) {
    ModuleState* state = StateOf(module);
    if (state == nullptr) return 0;
    Py_CLEAR(state->variableBase);
    Py_CLEAR(state->variableClass);
    Py_CLEAR(state->mapClass);
    Py_CLEAR(state->mapErrorClass);
    Py_CLEAR(state->notFoundClass);
    Py_CLEAR(state->collectionType);
    for (PyObject*& word : state->typeWords) Py_CLEAR(word);
    while (state->idleCount > 0) FreePooledReader(state->idle[--state->idleCount]);
    return 0;
}

void FreeModule(void* module) { ClearModule(static_cast<PyObject*>(module)); }

PyModuleDef_Slot kModuleSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(ExecModule)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_veldrin", "libveldrin for Python; use it through the veldrin package.",
    sizeof(ModuleState),   kModuleMethods, kModuleSlots, TraverseModule, ClearModule, FreeModule,
};

}  // namespace

PyMODINIT_FUNC PyInit__veldrin(void) { return PyModuleDef_Init(&kModule); }

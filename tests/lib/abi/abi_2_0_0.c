/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * A program built against the header of libveldrin 2.0.0 (frozen beside it in 2.0.0/veldrin.h), run
 * against the library of today: it reads the example map through the caller's callbacks and allocator,
 * walks every variable and element and checks what it finds, member by member, at the offsets 2.0.0
 * laid them out. A change to the library that a 2.0.0 program would not survive fails here.
 * Usage: abi_2_0_0 EXAMPLE-MAP
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "veldrin.h"

/* Counts failed checks across the whole run; main returns 1 when it is above zero, so a single run
   reports every mismatch rather than only the first. */
static int failures = 0;

/* Records a failed check without stopping, so the walk goes on and later members are still
   checked. */
static void expect(int condition, const char *what) {
    if (condition) return;
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
}

/* The map's bytes, read through the callbacks. */
struct file {
    unsigned char *bytes;
    uint64_t size;
    uint64_t position;
};

/* Copies at most the bytes left and returns how many it gave. For example, with size 100, position
   98 and count 10 it copies 2, returns 2 and leaves position at 100. The ternary keeps left at 0,
   never wrapped, when a skip has carried position past size. */
static uint64_t read_file(void *context, void *destination, uint64_t count) {
    struct file *file = context;
    uint64_t left = file->position < file->size ? file->size - file->position : 0;
    if (count > left) count = left;
    memcpy(destination, file->bytes + file->position, (size_t)count);
    file->position += count;
    return count;
}

/* Moves position without a bounds check; a skip beyond the end only shows up as reads that return
   0. */
static int skip_file(void *context, uint64_t distance) {
    struct file *file = context;
    file->position += distance;
    return 1;
}

/* Reports the whole file's size whatever the current position. */
static int size_file(void *context, uint64_t *size) {
    *size = ((struct file *)context)->size;
    return 1;
}

/* An allocator that counts, and fills what it hands out with a pattern the library must overwrite. */
struct counts {
    int acquired;
    int released;
};

/* A request of size 0 gets NULL and is not counted. Only buffers actually handed out are counted,
   so after close acquired and released can be compared one for one. Each buffer is filled with
   0xA5, so any byte the library reads without writing first shows up as a wrong value in the
   checks. */
static void *acquire(void *context, uint64_t size) {
    void *buffer = size > 0 ? malloc((size_t)size) : NULL;
    if (buffer != NULL) memset(buffer, 0xA5, (size_t)size);
    if (buffer != NULL) ++((struct counts *)context)->acquired;
    return buffer;
}

/* Counts every call, so a buffer given back twice would make released exceed acquired. */
static void release(void *context, void *buffer, uint64_t size) {
    (void)size;
    free(buffer);
    ++((struct counts *)context)->released;
}

/* Compares the size first and then the bytes, so a text that is only a prefix of the expected one
   fails, and no terminator is relied on. */
static int text_is(veldrin_text text, const char *expected) {
    return text.size == strlen(expected) && memcmp(text.data, expected, text.size) == 0;
}

/* Compares only the first count floats, bit for bit. For Gravity, count 1 ignores the two trailing
   zeros. The comparison is exact, so -0.0f would not equal 0. */
static int reals_are(const veldrin_value *value, float a, float b, float c, int count) {
    const float expected[3] = {a, b, c};
    return memcmp(value->real, expected, sizeof(float) * (size_t)count) == 0;
}

/* index is the variable's position in the walk, and each case checks the variable at that position
   in walk's names. Position 10 (Ready) takes the default and gets only the stopped and type check. */
static void check_scalars(const veldrin_variable *v, int index) {
    const veldrin_value *value = v->value;
    expect(v->stopped == 0 && value->type == v->type, "a listed variable's value has its type");
    switch (index) {
    /* The expected name is written as escaped bytes, so the check is on the exact UTF-8 bytes the
       library returns. */
    case 0: expect(text_is(value->text, "C\xC3\xB4te d'Azur \xE2\x80\x94 \xE5\xB1\xB1\xE3\x81\xAE\xE9\x81\x93"), "MapName"); break;
    case 1: expect(text_is(value->text, "veldrin"), "Author"); break;
    case 2: expect(value->boolean != 0, "IsNight is true"); break;
    case 3: expect(value->integer[0] == 3, "LapCount is 3"); break;
    case 4: expect(value->integer[0] == -1, "GoldTime is -1"); break;
    case 5: expect(reals_are(value, 9.81f, 0, 0, 1), "Gravity is 9.81"); break;
    case 6: expect(reals_are(value, 0.25f, -0.5f, 0, 2), "Minimap is <0.25, -0.5>"); break;
    case 7: expect(reals_are(value, 12.5f, 0, -40, 3), "Spawn is <12.5, 0, -40>"); break;
    /* Integer vectors fill integer[] in order: Grid uses two slots and StartBlock three. */
    case 8: expect(value->integer[0] == 32 && value->integer[1] == 48, "Grid is <32, 48>"); break;
    case 9: expect(value->integer[0] == 16 && value->integer[1] == 9 && value->integer[2] == -2, "StartBlock"); break;
    default: break;
    }
}

/* Names (Array): [1=>"abc", 20=>"Hello"], and Path (Array): [<1, 2.5, -3>, <0, 0.1, 100000>]. */
static void check_elements(veldrin_map *map, const veldrin_variable *v, int index) {
    /* Position 11 is Names and anything else is Path, whose key type is Void. */
    const veldrin_element *e;
    uint32_t seen = 0;
    /* Names is keyed by Integer; Path has no key, so its key type is Void. */
    expect(v->key_type == (index == 11 ? VELDRIN_TYPE_INTEGER : VELDRIN_TYPE_VOID), "the array's key type");
    expect(v->value_type == (index == 11 ? VELDRIN_TYPE_TEXT : VELDRIN_TYPE_VEC3), "the array's value type");
    expect(v->count == 2, "each array has two elements");
    /* Any result other than VELDRIN_ROW ends the loop. The final check on seen catches a walk that
       ends early. */
    while (veldrin_map_next_element(map, &e) == VELDRIN_ROW) {
        /* e->index must equal the running count, so elements must come from 0 upward with none
           skipped. */
        expect(e->index == seen && e->stopped == 0, "elements come in order");
        expect(e->key->type == v->key_type && e->value->type == v->value_type, "elements have the array's types");
        if (index == 11) {
            /* Element 0 has key 1 and element 1 has key 20. */
            expect(e->key->integer[0] == (seen == 0 ? 1 : 20), "Names' keys");
            expect(text_is(e->value->text, seen == 0 ? "abc" : "Hello"), "Names' values");
        } else {
            expect(seen == 0 ? reals_are(e->value, 1, 2.5f, -3, 3) : reals_are(e->value, 0, 0.1f, 100000, 3),
                   "Path's values");
        }
        ++seen;
    }
    expect(seen == 2, "both elements are walked");
}

static void walk(veldrin_map *map) {
    static const char *const names[] = {"MapName", "Author", "IsNight", "LapCount", "GoldTime", "Gravity", "Minimap",
                                        "Spawn", "Grid", "StartBlock", "Ready", "Names", "Path"};
    /* These are the raw type numbers 2.0.0 used, not the enum names, so renumbering the types
       fails here: 5 Text, 1 Boolean, 2 Integer, 3 Real, 9 Vec2, 10 Vec3, 14 Int2, 11 Int3, 0 Void,
       7 Array. */
    static const uint32_t types[] = {5, 5, 1, 2, 2, 3, 9, 10, 14, 11, 0, 7, 7};
    const veldrin_variable *v;
    int index = 0, step;
    /* Called before the first next_variable. */
    expect(veldrin_map_walk_end(map) == VELDRIN_DONE, "walk_end foresees a complete walk");
    /* step is assigned before index is tested, so after the thirteenth variable one more call is
       still made and its result kept. The index bound keeps names[] in range if the library gives
       extra rows. */
    while ((step = veldrin_map_next_variable(map, &v)) == VELDRIN_ROW && index < 13) {
        expect(text_is(v->name, names[index]), names[index]);
        expect(v->type == types[index], "the variable's type");
        /* An array's elements are walked before asking for the next variable. */
        if (v->type == VELDRIN_TYPE_ARRAY) {
            check_elements(map, v, index);
        } else {
            check_scalars(v, index);
        }
        ++index;
    }
    expect(step == VELDRIN_DONE && index == 13, "the walk gives the thirteen variables and ends");
}

static int read_whole(const char *path, struct file *file) {
    FILE *stream = fopen(path, "rb");
    long size;
    /* The size comes from seeking to the end; rewind then goes back to the start for the read. */
    if (stream == NULL || fseek(stream, 0, SEEK_END) != 0 || (size = ftell(stream)) < 0) return 0;
    rewind(stream);
    file->bytes = malloc((size_t)size);
    file->size = (uint64_t)size;
    file->position = 0;
    if (file->bytes == NULL || fread(file->bytes, 1, (size_t)size, stream) != (size_t)size) return 0;
    fclose(stream);
    return 1;
}

int main(int argc, char **argv) {
    struct file file;
    struct counts counts = {0, 0};
    veldrin_io io;
    veldrin_allocator allocator;
    veldrin_map *map;
    const char *listing;
    size_t size;

    if (argc != 2 || !read_whole(argv[1], &file)) {
        fprintf(stderr, "usage: %s EXAMPLE-MAP (a readable file)\n", argv[0]);
        return 2;
    }
    /* Takes the major version as the number divided by 10000; for example 20513 passes and 30000
       fails. */
    expect(veldrin_version_number() / 10000 == 2, "the library is a 2.x");
    /* struct_size is the size this 2.0.0 header gives, which is how the library learns which
       members the caller filled in. */
    io.struct_size = sizeof io;
    io.read = read_file;
    io.skip = skip_file;
    io.size = size_file;
    io.context = &file;
    allocator.struct_size = sizeof allocator;
    allocator.acquire = acquire;
    allocator.release = release;
    allocator.context = &counts;

    map = veldrin_map_new();
    expect(map != NULL, "a reader is made");
    if (map == NULL) return 1;
    /* Set before open, so both of the map's buffers come from the counting allocator. */
    expect(veldrin_map_set_allocator(map, &allocator) == VELDRIN_OK, "the allocator is taken");
    expect(veldrin_map_open_io(map, &io) == VELDRIN_OK, "the example map opens through the callbacks");
    /* An OK result for index 0 means the map raised no notice. */
    expect(veldrin_map_notice(map, 0) == VELDRIN_OK, "no notice");
    expect(veldrin_map_variable_count(map) == 13, "13 variables");
    walk(map);
    /* Checking size > 23 first makes sure 24 bytes exist before memcmp reads them. */
    expect(veldrin_map_listing_utf8(map, &listing, &size) == VELDRIN_OK && size > 23 &&
               memcmp(listing, "Number of variables: 13\n", 24) == 0,
           "the listing");
    veldrin_map_close(map);
    /* close must give back both buffers; acquired equal to released shows nothing leaked or was
       freed twice. */
    expect(counts.acquired == 2 && counts.released == 2, "both buffers come from the allocator and go back");

    /* The closed reader is opened again from the start. A struct_size one byte short of this
       header's must be refused as misuse. */
    file.position = 0;
    io.struct_size = sizeof io - 1;
    expect(veldrin_map_open_io(map, &io) == VELDRIN_MISUSE, "a struct_size below 2.0's is refused");
    veldrin_map_free(map);
    free(file.bytes);
    if (failures == 0) printf("a 2.0.0 program reads the example map\n");
    return failures == 0 ? 0 : 1;
}

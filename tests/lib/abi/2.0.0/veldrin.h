/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * libveldrin: reads the script metadata of GBX map files. A map is opened from memory, from a path or
 * through the caller's own reading callbacks; its header is checked, its body decompressed with LZO1X
 * and its metadata chunk located. Its variables are then walked one by one (name, type, value), or
 * written as the listing that the veldrin programs show. C99; no global state.
 *
 *     veldrin_map *map = veldrin_map_new();
 *     int status = veldrin_map_open_path(map, "A.Map.Gbx");
 *     const veldrin_variable *variable;
 *     while (status == VELDRIN_OK && veldrin_map_next_variable(map, &variable) == VELDRIN_ROW) { ... }
 *     veldrin_map_free(map);
 *
 * Threads: a veldrin_map is used by one thread at a time (the caller serialises calls on it); separate
 * maps share nothing and may be used on separate threads at once. The functions that take no map may
 * be called from any thread.
 *
 * Lifetimes: every pointer the library hands out points into the map that gave it (records, names,
 * texts, listings) and stays valid for as long as this header says at the function that gave it; none
 * is freed by the caller. Strings of messages, type words and the version are static.
 *
 * ABI, kept for every 2.x release (libveldrin.so.1): functions are never removed or changed, only
 * added. The records the library fills in (veldrin_variable, veldrin_element, veldrin_value) belong to
 * the map and are read through the pointers it hands out; a later 2.x may append members to them, so a
 * caller never allocates them nor depends on their size, and reads a member added in 2.N only when
 * veldrin_version_number() says the library is 2.N or later. The structs the caller fills in
 * (veldrin_io, veldrin_allocator) start with struct_size, which the caller sets to sizeof the struct as
 * its header declares it; a later 2.x may append members, which a smaller struct_size leaves absent.
 */
#ifndef VELDRIN_H
#define VELDRIN_H

#include <stddef.h>
#include <stdint.h>

/* Exported from the shared library (and from veldrin.dll when building it with VELDRIN_DLL_EXPORT);
 * imported from veldrin.dll by callers that define VELDRIN_DLL_IMPORT; nothing for the static library. */
#if defined(_WIN32) && defined(VELDRIN_DLL_EXPORT)
#define VELDRIN_API __declspec(dllexport)
#elif defined(_WIN32) && defined(VELDRIN_DLL_IMPORT)
#define VELDRIN_API __declspec(dllimport)
#elif defined(VELDRIN_BUILDING_LIBRARY) && defined(__GNUC__)
#define VELDRIN_API __attribute__((visibility("default")))
#else
#define VELDRIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VELDRIN_VERSION_MAJOR 2
#define VELDRIN_VERSION_MINOR 0
#define VELDRIN_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, as veldrin_version_number() gives it for the linked library. */
#define VELDRIN_VERSION_NUMBER (VELDRIN_VERSION_MAJOR * 10000 + VELDRIN_VERSION_MINOR * 100 + VELDRIN_VERSION_PATCH)
#define VELDRIN_VERSION_STRING "2.0.0"

/* The version of the library actually linked, which may be newer than the header compiled against. */
VELDRIN_API unsigned veldrin_version_number(void);
VELDRIN_API const char *veldrin_version_string(void);

/*
 * Outcomes. Every failure has exactly one code and one fixed English message (veldrin_message).
 * VELDRIN_UNEXPECTED_CLASS_ID is a notice: the map is read on (veldrin_map_notice).
 */
enum {
    VELDRIN_OK = 0,
    VELDRIN_FILE_NOT_FOUND = 1,      /* "File not found." */
    VELDRIN_CANNOT_OPEN = 2,         /* "Could not open input file." */
    VELDRIN_INVALID_FORMAT = 3,      /* "Invalid or unsupported file format." */
    VELDRIN_UNCOMPRESSED = 4,        /* "Uncompressed maps not supported." */
    VELDRIN_READ_ERROR = 5,          /* "Error while reading input file." */
    VELDRIN_OUT_OF_MEMORY = 6,       /* "Out of memory." */
    VELDRIN_DECOMPRESS_FAILED = 7,   /* "Could not decompress file body." */
    VELDRIN_CHUNK_NOT_FOUND = 8,     /* "Metadata chunk not found." */
    VELDRIN_UNEXPECTED_CLASS_ID = 9, /* "Unexpected script class ID." (a notice) */
    VELDRIN_UNSUPPORTED_VERSION = 10, /* "Unsupported metadata chunk version." */
    VELDRIN_NO_METADATA = 11,        /* "This map contains no metadata." */
    VELDRIN_MISUSE = 12,             /* "Invalid use of the library." (a null argument, no open map) */

    /* Steps of the walk; not failures. */
    VELDRIN_ROW = 100,     /* a variable or an element was delivered */
    VELDRIN_DONE = 101,    /* no more: every variable was read (or, for elements, the array ended) */
    VELDRIN_STOPPED = 102  /* no more: the walk stopped at a type without a value form */
};

/* The fixed message of an outcome code; "" for VELDRIN_OK and the walk's steps, never null. */
VELDRIN_API const char *veldrin_message(int code);

/* Script variable type codes, as stored. Codes above 14 have no type ("Unknown"). */
enum {
    VELDRIN_TYPE_VOID = 0,
    VELDRIN_TYPE_BOOLEAN = 1,
    VELDRIN_TYPE_INTEGER = 2,
    VELDRIN_TYPE_REAL = 3,
    VELDRIN_TYPE_CLASS = 4,
    VELDRIN_TYPE_TEXT = 5,
    VELDRIN_TYPE_ENUM = 6,
    VELDRIN_TYPE_ARRAY = 7,
    VELDRIN_TYPE_PARAM_ARRAY = 8,
    VELDRIN_TYPE_VEC2 = 9,
    VELDRIN_TYPE_VEC3 = 10,
    VELDRIN_TYPE_INT3 = 11,
    VELDRIN_TYPE_ISO4 = 12,
    VELDRIN_TYPE_IDENT = 13,
    VELDRIN_TYPE_INT2 = 14
};

/* The type's word: "Void", "Boolean", ..., "Int2"; "Unknown" above 14. Never null; static. */
VELDRIN_API const char *veldrin_type_name(uint32_t type);

/* Limits of the format that a caller may size things by. */
#define VELDRIN_MAX_VARIABLES 268435456u /* a map's variable count, 1 to this */
#define VELDRIN_MAX_ELEMENTS 268435456u  /* an array's element count, 0 to this */
#define VELDRIN_MAX_TEXT 65534u          /* bytes of one name or text (a longer one is a read error) */
#define VELDRIN_MAX_LISTING 32767u       /* UTF-16 units of a listing */

/* Bytes of a name or a text as stored in the map: not terminated, zero bytes included, UTF-8 by
 * convention but not checked. They lie in the map's body: valid until the map is closed. */
typedef struct veldrin_text {
    const char *data;
    size_t size;
} veldrin_text;

/* One value of a type with a value form. Only the members of its type are set. 2.x may append
 * members (see ABI above). */
typedef struct veldrin_value {
    uint32_t type;
    uint32_t boolean;    /* Boolean: the stored 32 bits; 0 is false, anything else true */
    int32_t integer[3];  /* Integer: [0]; Int2: [0] and [1]; Int3: [0] to [2] */
    float real[3];       /* Real: [0]; Vec2: [0] and [1]; Vec3: [0] to [2] */
    veldrin_text text;   /* Text */
} veldrin_value;

/* One script variable, as veldrin_map_next_variable hands it out. 2.x may append members. */
typedef struct veldrin_variable {
    veldrin_text name;
    uint32_t type;       /* the stored code; above 14 for an unknown type */
    /* Nonzero when the walk stops at this variable: its type has no value form (Class, Enum,
     * ParamArray, Iso4, Ident, an unknown code) or it is an array of arrays. Nothing of its value is
     * given, and the next step is VELDRIN_STOPPED. */
    int stopped;
    /* Boolean, Integer, Real, Text and the vectors; for other types its type is the variable's and
     * nothing else is set. Never null. */
    const veldrin_value *value;
    /* Arrays: the key type and value type of every element, and the element count (up to
     * VELDRIN_MAX_ELEMENTS), which is not read (0) for an array of arrays. The elements follow with
     * veldrin_map_next_element. */
    uint32_t key_type;
    uint32_t value_type;
    uint32_t count;
} veldrin_variable;

/* One element of an array, as veldrin_map_next_element hands it out: its key (type Void: none) and its
 * value (type Void: none). Neither pointer is ever null. 2.x may append members. */
typedef struct veldrin_element {
    uint32_t index;
    /* Nonzero when the walk stops in this element: the key type has no key form (neither key nor value
     * was read), or the value type has no value form (the key was read, the value not). Keys have a form
     * for Boolean, Integer, Real and Text; values for those and the four vectors. */
    int stopped;
    const veldrin_value *key;
    const veldrin_value *value;
} veldrin_element;

/* Reading through the caller's own file, as libarchive's callbacks do. The library copies the struct
 * at the open and calls the callbacks only inside the open function, on the caller's thread. */
typedef struct veldrin_io {
    size_t struct_size; /* sizeof(veldrin_io), set by the caller */
    /* Reads up to count bytes at the current position; returns how many arrived. Fewer than count
     * means the file ended or the read failed, which the library treats alike. Required. */
    uint64_t (*read)(void *context, void *destination, uint64_t count);
    /* Moves the position forward by distance bytes; 0 on failure. A position past the end is no
     * failure: the next read then delivers nothing. Null: the library reads and drops the bytes. */
    int (*skip)(void *context, uint64_t distance);
    /* Stores the file's whole size; 0 on failure. Asked once, before the first read. Null for a
     * stream whose size is not known ahead (a pipe): the outcomes are the same, as the library then
     * learns from the reads themselves. */
    int (*size)(void *context, uint64_t *size);
    void *context; /* handed to each callback */
} veldrin_io;

/* The two body buffers through the caller's own allocator (as Veldrin.exe takes Windows' movable
 * global memory). Without one, the library keeps its buffers from map to map. The library copies the
 * struct; the callbacks are called inside the open functions, veldrin_map_close, the next open,
 * veldrin_map_set_allocator and veldrin_map_free, on the thread that calls those. */
typedef struct veldrin_allocator {
    size_t struct_size; /* sizeof(veldrin_allocator), set by the caller */
    /* A buffer of at least size bytes, or null when it cannot be had. Its contents need not be set:
     * the library writes every byte before it reads one. A header may declare a body of 0 bytes, for
     * which size 0 is asked: such a map is "Out of memory." whatever comes back, and a buffer that
     * came back is given back at once. */
    void *(*acquire)(void *context, uint64_t size);
    /* Gives back a buffer from acquire, with the size it was asked for; the library gives back the
     * decompressed body before the compressed one. */
    void (*release)(void *context, void *buffer, uint64_t size);
    void *context; /* handed to each callback */
} veldrin_allocator;

typedef struct veldrin_map veldrin_map;

/* A reader for one map at a time, reusable for map after map; null when out of memory. */
VELDRIN_API veldrin_map *veldrin_map_new(void);
/* Closes the open map, if any, and frees the reader and its buffers. Null is allowed. */
VELDRIN_API void veldrin_map_free(veldrin_map *map);

/* A map whose uncompressed or compressed body is larger than limit bytes is "Out of memory." before
 * anything is allocated for it or its body is read (a stream's body is read and dropped, to tell
 * whether it is as long as it says). With or without a limit, the library allocates the uncompressed
 * body and no more of the compressed body than the decompressor can use: never more than twice the
 * uncompressed size and 4 bytes, whatever size is declared. So one map allocates at most 2 * limit
 * bytes (for a server that takes uploads). Default: no limit. Takes effect at the next open. */
VELDRIN_API int veldrin_map_set_body_limit(veldrin_map *map, uint64_t limit);
/* Uses the allocator (copied) for the body buffers from the next open on; null restores the
 * library's own. Closes the open map first, and frees the buffers the reader kept. VELDRIN_MISUSE for
 * an allocator without acquire or release, or with a struct_size smaller than 2.0's. */
VELDRIN_API int veldrin_map_set_allocator(veldrin_map *map, const veldrin_allocator *allocator);

/*
 * Opening closes the map that was open (its records, texts and listings become invalid), then reads
 * the container header, loads and decompresses the body and checks the metadata chunk's head.
 * VELDRIN_OK: the variables can be walked or listed. Otherwise the failure's code. Either way the map
 * counts as open until veldrin_map_close or the next open, and its notices can be asked for. An open
 * runs on the caller's thread and returns when the map is read: it takes as long as reading and
 * decompressing the body (about a second per GiB), plus what a read may wait for (below).
 */
VELDRIN_API int veldrin_map_open_memory(veldrin_map *map, const void *bytes, size_t size);
/* From a path in the system's form (UTF-8 bytes on POSIX): "File not found." when nothing exists
 * there, "Could not open input file." when it is not a regular file that can be read, or when what is
 * there cannot be told (a folder that may not be searched, a loop of symbolic links). The file is
 * closed before the function returns. On Linux a file that another process holds a lease on (a file
 * server) is waited for until the lease is broken: up to the kernel's lease-break time (45 s unless
 * changed), 2 minutes at most. */
VELDRIN_API int veldrin_map_open_path(veldrin_map *map, const char *path);
#ifdef _WIN32
/* From a UTF-16 path on Windows. */
VELDRIN_API int veldrin_map_open_path_w(veldrin_map *map, const wchar_t *path);
/* From a HANDLE open for reading, from where it stands: a file on a disk is read as a file, anything
 * else (a pipe, a console) as a stream; an invalid handle, a folder's or a file's without read access
 * is "Could not open input file.". The handle stays the caller's; the library reads it only inside
 * this function. */
VELDRIN_API int veldrin_map_open_handle(veldrin_map *map, void *handle);
#endif
#ifndef _WIN32
/* From a descriptor open for reading, from where it stands (standard input, a socket): a regular
 * file is read as a file, anything else (a pipe, a terminal) as a stream; a closed descriptor, a
 * folder's or one open for writing only is "Could not open input file.". The descriptor stays the
 * caller's; the library reads it only inside this function. */
VELDRIN_API int veldrin_map_open_fd(veldrin_map *map, int fd);
/* From a path relative to a folder that the caller has open (a descriptor from open with O_DIRECTORY,
 * or O_PATH on Linux), with the rules of veldrin_map_open_path: a walk of folders opens each map from
 * its folder, however deep, as fts and find do. A name of one component or several; an absolute path
 * ignores the folder. The file is closed before the function returns; the folder stays the caller's.
 * VELDRIN_MISUSE for a null name or a negative folder. */
VELDRIN_API int veldrin_map_open_at(veldrin_map *map, int folder, const char *name);
#endif
/* Through the caller's callbacks (copied); the file stands at its start. The library calls them only
 * inside this function, and waits as long as they do. VELDRIN_MISUSE without read, or with a
 * struct_size smaller than 2.0's. */
VELDRIN_API int veldrin_map_open_io(veldrin_map *map, const veldrin_io *io);
/* Ends the walk and, with the caller's allocator, gives back both buffers. Records, texts and listings
 * of the map become invalid. Opening another map closes the open one first. */
VELDRIN_API void veldrin_map_close(veldrin_map *map);

/* The index-th notice of the open map (VELDRIN_UNEXPECTED_CLASS_ID), or VELDRIN_OK past the last. */
VELDRIN_API int veldrin_map_notice(const veldrin_map *map, size_t index);
/* The variable count from the chunk head (1 to VELDRIN_MAX_VARIABLES) of a map opened with VELDRIN_OK,
 * else 0. */
VELDRIN_API uint32_t veldrin_map_variable_count(const veldrin_map *map);

/*
 * The typed walk, in the order the variables are stored, with the listing's own decisions: a name,
 * text or value whose bytes are not in the body is VELDRIN_READ_ERROR; a type without a value form
 * stops the walk. Returns VELDRIN_ROW with *variable pointing at the map's record of the variable, or
 * VELDRIN_DONE, VELDRIN_STOPPED or VELDRIN_READ_ERROR, which every later call repeats. The record (and
 * its value) stays valid until the next call of veldrin_map_next_variable, the next open or the close;
 * its name and text until the close. Elements of the previous array that were not asked for are read
 * (and checked) first. No allocation: each call reads on in the body.
 */
VELDRIN_API int veldrin_map_next_variable(veldrin_map *map, const veldrin_variable **variable);
/* The next element of the array variable just delivered: VELDRIN_ROW with *element pointing at the
 * map's record of the element (valid until the next call of either walk function, the next open or
 * the close), VELDRIN_DONE once the array ended (the walk goes on with the next variable),
 * VELDRIN_STOPPED or VELDRIN_READ_ERROR. Elements of Void keys and Void values take no bytes, so
 * nothing in the map bounds how many there are but the count (up to VELDRIN_MAX_ELEMENTS): the count
 * alone describes such an array, and the next variable passes it at once. */
VELDRIN_API int veldrin_map_next_element(veldrin_map *map, const veldrin_element **element);
/* How the walk of the open map ends, found without walking it: VELDRIN_DONE, VELDRIN_STOPPED or
 * VELDRIN_READ_ERROR, the step that veldrin_map_next_variable would end on, so that a writer can tell
 * "complete" or drop a map before it writes a variable. Reads every variable once (a plain pass,
 * cheaper than the walk) and keeps the answer until the map is closed; leaves the caller's walk where
 * it is. VELDRIN_MISUSE when no map was opened with VELDRIN_OK. */
VELDRIN_API int veldrin_map_walk_end(veldrin_map *map);

/*
 * The listing exactly as the veldrin programs show it: "Number of variables: N", then a line per
 * variable, at most VELDRIN_MAX_LISTING UTF-16 units. Independent of the walk above. Returns VELDRIN_OK
 * for a complete or stopped listing (stopped ones end in "..."), VELDRIN_READ_ERROR when a variable
 * cannot be read (no listing then). Made at the first call (it reads every variable once) and kept:
 * the text is valid until the map is closed.
 */
/* UTF-16, lines joined by "\r\n", no line break at the end: the message box's text. */
VELDRIN_API int veldrin_map_listing_utf16(veldrin_map *map, const uint16_t **units, size_t *count);
/* UTF-8 for a terminal: each "\r\n" of the UTF-16 form (inside texts too) written as "\n", and one
 * "\n" at the end. */
VELDRIN_API int veldrin_map_listing_utf8(veldrin_map *map, const char **text, size_t *size);
/* The UTF-8 form above (the same units, cut at the same place) for a terminal that a map must not
 * steer: every control character that comes from a name or a text (C0 with tab, CR and LF, DEL, and
 * C1) is written visibly, as \t, \n, \r, \xHH for the other C0 characters and DEL, \u0080 to \u009F
 * for C1, so that no escape sequence reaches the terminal and no text starts a line of its own.
 * Backslashes are not doubled: it is a form for the eye (the typed walk gives the exact bytes).
 * VELDRIN_OUT_OF_MEMORY when its buffer (about 192 KiB) cannot be had: the reader allocates it at the
 * first call and keeps it, map after map, until veldrin_map_free. The text is valid until the map is
 * closed. */
VELDRIN_API int veldrin_map_listing_terminal(veldrin_map *map, const char **text, size_t *size);

#ifdef __cplusplus
}
#endif

#endif /* VELDRIN_H */

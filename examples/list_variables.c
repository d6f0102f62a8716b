/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * list_variables MAP: prints every script variable of a map file through libveldrin's typed walk,
 * one line each: name, type and value. A program of your own can start from here.
 *
 *     cc list_variables.c $(pkg-config --cflags --libs veldrin) -o list_variables
 */
#include <stdio.h>

#include <veldrin.h>

static void print_text(veldrin_text text) {
    putchar('"');
    fwrite(text.data, 1, text.size, stdout); /* the whole stored text, zero bytes included */
    putchar('"');
}

static void print_value(const veldrin_value *value) {
    switch (value->type) {
    case VELDRIN_TYPE_BOOLEAN: printf("%s", value->boolean ? "true" : "false"); break;
    case VELDRIN_TYPE_INTEGER: printf("%d", (int)value->integer[0]); break;
    case VELDRIN_TYPE_REAL: printf("%.9g", value->real[0]); break;
    case VELDRIN_TYPE_TEXT: print_text(value->text); break;
    case VELDRIN_TYPE_VEC2: printf("<%.9g, %.9g>", value->real[0], value->real[1]); break;
    case VELDRIN_TYPE_VEC3: printf("<%.9g, %.9g, %.9g>", value->real[0], value->real[1], value->real[2]); break;
    case VELDRIN_TYPE_INT2: printf("<%d, %d>", (int)value->integer[0], (int)value->integer[1]); break;
    case VELDRIN_TYPE_INT3:
        printf("<%d, %d, %d>", (int)value->integer[0], (int)value->integer[1], (int)value->integer[2]);
        break;
    default: break; /* Void: no value */
    }
}

/* The elements of the array just walked; returns the walk's step after them. */
static int print_elements(veldrin_map *map) {
    const veldrin_element *element;
    int step;
    printf(" [");
    while ((step = veldrin_map_next_element(map, &element)) == VELDRIN_ROW) {
        if (element->index > 0) printf(", ");
        if (element->stopped) {
            printf("...");
            break;
        }
        if (element->key->type != VELDRIN_TYPE_VOID) {
            print_value(element->key);
            printf(" => ");
        }
        print_value(element->value);
    }
    printf("]");
    return step;
}

int main(int argc, char **argv) {
    veldrin_map *map;
    const veldrin_variable *variable;
    size_t i;
    int status, step = VELDRIN_DONE;

    if (argc != 2) {
        fprintf(stderr, "usage: %s MAP\n", argv[0]);
        return 2;
    }
    map = veldrin_map_new();
    if (map == NULL) {
        fprintf(stderr, "%s\n", veldrin_message(VELDRIN_OUT_OF_MEMORY));
        return 1;
    }
    status = veldrin_map_open_path(map, argv[1]);
    for (i = 0; veldrin_map_notice(map, i) != VELDRIN_OK; ++i) {
        fprintf(stderr, "%s: %s\n", argv[1], veldrin_message(veldrin_map_notice(map, i)));
    }
    if (status == VELDRIN_OK) {
        printf("%lu variables\n", (unsigned long)veldrin_map_variable_count(map));
        while ((step = veldrin_map_next_variable(map, &variable)) == VELDRIN_ROW) {
            fwrite(variable->name.data, 1, variable->name.size, stdout);
            printf(" (%s)", veldrin_type_name(variable->type));
            if (variable->stopped) {
                printf(" ...\n");
                continue; /* the walk ends here: the next step is VELDRIN_STOPPED */
            }
            if (variable->type == VELDRIN_TYPE_ARRAY && variable->key_type == VELDRIN_TYPE_VOID &&
                variable->value_type == VELDRIN_TYPE_VOID) {
                /* Void keys and Void values take no bytes: the count says it all. */
                printf(" %lu empty elements", (unsigned long)variable->count);
            } else if (variable->type == VELDRIN_TYPE_ARRAY) {
                step = print_elements(map);
                if (step == VELDRIN_READ_ERROR) break;
            } else if (variable->type != VELDRIN_TYPE_VOID) {
                printf(" ");
                print_value(variable->value);
            }
            printf("\n");
        }
        if (step == VELDRIN_READ_ERROR) status = step;
    }
    if (status != VELDRIN_OK) fprintf(stderr, "%s: %s\n", argv[1], veldrin_message(status));
    veldrin_map_free(map);
    return status == VELDRIN_OK ? 0 : 1;
}

/* SPDX-License-Identifier: GPL-2.0-or-later */
/* veldrin.h compiles as strict C99 with every warning an error, and its declarations are usable from C. */
#include <veldrin.h>

int main(void) {
    veldrin_map *map = veldrin_map_new();
    const veldrin_variable *variable;
    const veldrin_element *element;
    veldrin_io io = {sizeof(veldrin_io), 0, 0, 0, 0};
    veldrin_allocator allocator = {sizeof(veldrin_allocator), 0, 0, 0};
    int status;
    (void)io;
    (void)allocator;
    if (map == 0) return 1;
    status = veldrin_map_open_memory(map, "GBX", 3);
    if (status != VELDRIN_READ_ERROR || veldrin_message(status)[0] == '\0') return 1;
    if (veldrin_map_next_variable(map, &variable) != VELDRIN_MISUSE) return 1;
    if (veldrin_map_next_element(map, &element) != VELDRIN_MISUSE) return 1;
    if (veldrin_map_walk_end(map) != VELDRIN_MISUSE) return 1;
    if (veldrin_map_open_io(map, &io) != VELDRIN_MISUSE) return 1; /* no read callback */
#ifdef _WIN32
    if (veldrin_map_open_path_w(map, L"missing.Map.Gbx") != VELDRIN_FILE_NOT_FOUND) return 1;
#endif
    veldrin_map_free(map);
    return veldrin_version_number() == VELDRIN_VERSION_NUMBER ? 0 : 1;
}

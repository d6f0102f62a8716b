// placeholder
#include "map_json.h"
void AppendMapJson(std::string* out, std::string_view path, veldrin_map*, int opened) {
    *out += "{\"path\":\"" + std::string(path) + "\"";
    // Only a failed open adds "error", holding the library's message for that code.
    if (opened != VELDRIN_OK) *out += std::string(",\"error\":\"") + veldrin_message(opened) + "\"";
    *out += "}";
}

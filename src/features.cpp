// Feature strings and the feature-count map: an open-addressing table with
// linear probing, so growth can be tried before anything changes and the
// iterator is a plain slot index.
#include "norvane_features.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

struct kh_str_double_s {
    struct slot {
        char *key;  // NULL marks an empty slot
        size_t hash;
        double value;
        bool owned;  // the map strdup'ed the key and frees it
    };
    slot *slots;
    size_t capacity;  // a power of two, or 0 before the first insert
    size_t size;
};

namespace {

using map_t = kh_str_double_s;

size_t hash_key(const char *key) { return std::hash<std::string_view>{}(std::string_view(key)); }

map_t::slot *find_slot(const map_t *map, const char *key, size_t hash) {
    if (map->capacity == 0) return nullptr;
    const size_t mask = map->capacity - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        map_t::slot *s = &map->slots[i];
        if (s->key == nullptr) return s;
        if (s->hash == hash && std::strcmp(s->key, key) == 0) return s;
    }
}

// Rehashes into a table twice as large; false (map unchanged) when that fails.
bool grow(map_t *map) {
    const size_t capacity = map->capacity ? map->capacity * 2 : 16;
    if (capacity > SIZE_MAX / sizeof(map_t::slot)) return false;
    auto *slots = static_cast<map_t::slot *>(std::calloc(capacity, sizeof(map_t::slot)));
    if (slots == nullptr) return false;
    const size_t mask = capacity - 1;
    for (size_t k = 0; k < map->capacity; k++) {
        const map_t::slot &old = map->slots[k];
        if (old.key == nullptr) continue;
        size_t i = old.hash & mask;
        while (slots[i].key != nullptr) i = (i + 1) & mask;
        slots[i] = old;
    }
    std::free(map->slots);
    map->slots = slots;
    map->capacity = capacity;
    return true;
}

}  // namespace

extern "C" {

void feature_array_add(cstring_array *features, size_t count, ...) {
    if (features == nullptr || count == 0 || count > INT_MAX) return;
    va_list args;
    va_start(args, count);
    cstring_array_start_token(features);
    // The join ends the entry with its own NUL; adding another would make
    // the entry's recorded length one too long.
    char_array_add_vjoined(features->str, "|", true, static_cast<int>(count), args);
    va_end(args);
}

void feature_array_add_printf(cstring_array *features, char *format, ...) {
    if (features == nullptr || format == nullptr) return;
    char local[256];
    va_list args;
    va_start(args, format);
    va_list retry;
    va_copy(retry, args);
    const int needed = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(retry);
        return;
    }
    char *text = local;
    if (static_cast<size_t>(needed) >= sizeof local) {
        text = static_cast<char *>(std::malloc(static_cast<size_t>(needed) + 1));
        if (text == nullptr) {
            va_end(retry);
            return;
        }
        std::vsnprintf(text, static_cast<size_t>(needed) + 1, format, retry);
    }
    va_end(retry);
    // Formatted straight into the list with a cat operation, the entry would
    // swallow the previous entry's NUL; adding it as a whole string keeps the
    // entries apart. Like a plain string, it ends at an embedded NUL.
    cstring_array_add_string_len(features, text, strnlen(text, static_cast<size_t>(needed)));
    if (text != local) std::free(text);
}

bool feature_counts_update_or_add(kh_str_double_t *features, char *feature, double count, bool copy,
                                  bool add) {
    if (features == nullptr || feature == nullptr) return false;
    const size_t hash = hash_key(feature);
    map_t::slot *s = find_slot(features, feature, hash);
    if (s != nullptr && s->key != nullptr) {
        s->value = add ? s->value + count : count;
        return true;
    }
    char *key = feature;
    if (copy) {
        key = strdup(feature);
        if (key == nullptr) return false;
    }
    // Keep the load at most one half.
    if ((features->size + 1) * 2 > features->capacity) {
        if (!grow(features)) {
            if (copy) std::free(key);
            return false;
        }
        s = find_slot(features, feature, hash);
    }
    s->key = key;
    s->hash = hash;
    s->value = count;
    s->owned = copy;
    features->size++;
    return true;
}

bool feature_counts_add(kh_str_double_t *features, char *feature, double count) {
    return feature_counts_update_or_add(features, feature, count, true, true);
}

bool feature_counts_add_no_copy(kh_str_double_t *features, char *feature, double count) {
    return feature_counts_update_or_add(features, feature, count, false, true);
}

bool feature_counts_update(kh_str_double_t *features, char *feature, double count) {
    return feature_counts_update_or_add(features, feature, count, true, false);
}

bool feature_counts_update_no_copy(kh_str_double_t *features, char *feature, double count) {
    return feature_counts_update_or_add(features, feature, count, false, false);
}

kh_str_double_t *feature_counts_new(void) {
    return static_cast<map_t *>(std::calloc(1, sizeof(map_t)));
}

void feature_counts_destroy(kh_str_double_t *features) {
    if (features == nullptr) return;
    for (size_t k = 0; k < features->capacity; k++)
        if (features->slots[k].key != nullptr && features->slots[k].owned)
            std::free(features->slots[k].key);
    std::free(features->slots);
    std::free(features);
}

bool feature_counts_find(kh_str_double_t *features, char *feature, double *count, char **key) {
    if (features == nullptr || feature == nullptr) return false;
    const map_t::slot *s = find_slot(features, feature, hash_key(feature));
    if (s == nullptr || s->key == nullptr) return false;
    if (count != nullptr) *count = s->value;
    if (key != nullptr) *key = s->key;
    return true;
}

size_t feature_counts_size(kh_str_double_t *features) {
    return features != nullptr ? features->size : 0;
}

void feature_counts_iterator_init(feature_counts_iterator_t *iterator, kh_str_double_t *features) {
    if (iterator == nullptr) return;
    iterator->features = features;
    iterator->position = 0;
}

bool feature_counts_iterator_next(feature_counts_iterator_t *iterator, char **key, double *count) {
    if (iterator == nullptr || iterator->features == nullptr) return false;
    const map_t *map = iterator->features;
    while (iterator->position < map->capacity) {
        const map_t::slot &s = map->slots[iterator->position++];
        if (s.key == nullptr) continue;
        if (key != nullptr) *key = s.key;
        if (count != nullptr) *count = s.value;
        return true;
    }
    return false;
}

}  // extern "C"

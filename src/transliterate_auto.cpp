#include "transliterate_auto.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "norvane.hpp"

struct auto_transliterator_s {
    norvane::auto_transliterator impl;
};

namespace {

char *to_c_string(const std::optional<std::string> &s) {
    if (!s) return nullptr;
    char *out = static_cast<char *>(std::malloc(s->size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s->data(), s->size() + 1);
    return out;
}

std::string lowered(const char *text) {
    std::string s(text);
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

extern "C" char *transliterate_names(const char *names, const char *text, size_t len) {
    if (names == nullptr || text == nullptr) return nullptr;
    try {
        std::vector<std::string> chain;
        std::string_view all(names);
        size_t pos = 0;
        while (pos <= all.size()) {
            size_t semi = all.find(';', pos);
            if (semi == std::string_view::npos) semi = all.size();
            std::string_view name = all.substr(pos, semi - pos);
            size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
            if (b == std::string_view::npos) return nullptr;
            chain.emplace_back(name.substr(b, e - b + 1));
            pos = semi + 1;
        }
        return to_c_string(norvane::transliterate_chain(chain, std::string_view(text, len)));
    } catch (...) {
        return nullptr;
    }
}

extern "C" auto_transliterator_t *auto_transliterator_new(const char *lang, bool ascii) {
    if (get_transliteration_table() == nullptr) return nullptr;
    try {
        std::optional<std::string> l;
        if (lang != nullptr) l = lowered(lang);
        return new auto_transliterator_s{norvane::auto_transliterator(l, ascii)};
    } catch (...) {
        return nullptr;
    }
}

extern "C" char *auto_transliterator_run(const auto_transliterator_t *self, const char *text, size_t len) {
    if (self == nullptr || text == nullptr) return nullptr;
    try {
        return to_c_string(self->impl(std::string_view(text, len)));
    } catch (...) {
        return nullptr;
    }
}

extern "C" void auto_transliterator_destroy(auto_transliterator_t *self) { delete self; }

/*
 * C++ layer over the C API, header only.
 *
 * Ownership: every C record is held by a std::unique_ptr whose deleter is the
 * record's own _destroy (owner<T, destroy>); strings handed back by the C API
 * are copied into std::string and freed at once. Nothing here outlives the
 * objects that own it.
 * Sentinels: a C result of NULL becomes std::nullopt (or an empty vector when
 * the C API uses NULL for "nothing found").
 * Errors: constructors that cannot build their object throw norvane::error or
 * std::bad_alloc; every other function reports through its result. No
 * exception is thrown from a destructor.
 * Module set-up: transliteration_module and numex_module are scoped owners of
 * the process-wide tables. The object that installed a table tears it down;
 * one made while a table was already installed leaves it alone. The usual
 * thread rules hold: create and destroy them while no other thread uses the
 * module; in between, the engines may run from any number of threads.
 */
#ifndef NORVANE_HPP
#define NORVANE_HPP

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collections.h"
#include "file_utils.h"
#include "ngrams.h"
#include "numex.h"
#include "string_utils.h"
#include "transliterate.h"
#include "trie.h"
#include "trie_search.h"
#include "unicode_scripts.h"
#include "transliterate_auto.h"
#include "norvane_ascii_shortcut.hpp"

namespace norvane {

class error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Deleter calling a C _destroy function; empty, so the owner is one pointer.
template <auto Destroy>
struct destroyer {
    template <class T>
    void operator()(T *p) const noexcept {
        Destroy(p);
    }
};

template <class T, auto Destroy>
using owner = std::unique_ptr<T, destroyer<Destroy>>;

struct free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};
using c_string = std::unique_ptr<char, free_deleter>;

using char_array_ptr = owner<char_array, char_array_destroy>;
using cstring_array_ptr = owner<cstring_array, cstring_array_destroy>;
using uint32_array_ptr = owner<uint32_array, uint32_array_destroy>;

// Takes over a malloc'ed C string: its text, or nullopt for NULL.
inline std::optional<std::string> adopt(char *s) {
    if (s == nullptr) return std::nullopt;
    c_string owned(s);
    return std::string(owned.get());
}

inline std::string to_string(const char_array *array) {
    if (array == nullptr || array->n == 0) return {};
    return std::string(array->a, char_array_len(const_cast<char_array *>(array)));
}

inline std::vector<std::string> to_vector(cstring_array *list) {
    std::vector<std::string> out;
    size_t n = cstring_array_num_strings(list);
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
        const char *s = cstring_array_get_string(list, static_cast<uint32_t>(i));
        out.emplace_back(s != nullptr ? s : "");
    }
    return out;
}

// Splits at every occurrence of separator (cstring_array_split rules).
inline std::vector<std::string> split(const std::string &text, std::string_view separator,
                                      bool ignore_consecutive = false) {
    if (separator.empty()) return {text};
    size_t count = 0;
    std::string sep(separator);
    cstring_array_ptr list(ignore_consecutive
                               ? cstring_array_split_ignore_consecutive(text.c_str(), sep.c_str(),
                                                                        sep.size(), &count)
                               : cstring_array_split(text.c_str(), sep.c_str(), sep.size(), &count));
    if (!list) throw std::bad_alloc();
    return to_vector(list.get());
}

inline std::optional<std::string> lower(const std::string &text) {
    return adopt(utf8_lower(text.c_str()));
}

inline std::optional<std::string> upper(const std::string &text) {
    return adopt(utf8_upper(text.c_str()));
}

// A trie owned by this object.
class trie {
  public:
    trie() : p_(trie_new()) {
        if (!p_) throw std::bad_alloc();
    }
    explicit trie(trie_t *adopted) : p_(adopted) {
        if (!p_) throw error("norvane::trie: null trie");
    }

    static std::optional<trie> load(const std::string &path) {
        trie_t *t = trie_load(const_cast<char *>(path.c_str()));
        if (t == nullptr) return std::nullopt;
        return trie(t);
    }

    bool save(const std::string &path) const {
        return trie_save(p_.get(), const_cast<char *>(path.c_str()));
    }

    bool add(const std::string &key, uint32_t value) {
        return trie_add(p_.get(), const_cast<char *>(key.c_str()), value);
    }

    std::optional<uint32_t> get(const std::string &key) const {
        uint32_t value = 0;
        if (!trie_get_data(p_.get(), const_cast<char *>(key.c_str()), &value)) return std::nullopt;
        return value;
    }

    // Dictionary phrases found in text, left to right (empty when none).
    std::vector<phrase_t> search(const std::string &text) const {
        using phrases_ptr = owner<phrase_array, phrase_array_destroy>;
        phrases_ptr found(trie_search(p_.get(), const_cast<char *>(text.c_str())));
        if (!found) return {};
        return std::vector<phrase_t>(found->a, found->a + found->n);
    }

    uint32_t num_keys() const { return trie_num_keys(p_.get()); }
    trie_t *get() const { return p_.get(); }

  private:
    owner<trie_t, trie_destroy> p_;
};

// Scoped set-up of the transliteration table (path NULL: the default file).
class transliteration_module {
  public:
    explicit transliteration_module(const char *path = nullptr) {
        bool installed = get_transliteration_table() != nullptr;
        if (!transliteration_module_setup(const_cast<char *>(path)))
            throw error(std::string("cannot load the transliteration table from ") +
                        (path != nullptr ? path : "the default file (see the error logged)"));
        owns_ = !installed;
    }
    ~transliteration_module() {
        if (owns_) transliteration_module_teardown();
    }
    transliteration_module(const transliteration_module &) = delete;
    transliteration_module &operator=(const transliteration_module &) = delete;
    transliteration_module(transliteration_module &&other) noexcept
        : owns_(std::exchange(other.owns_, false)) {}
    transliteration_module &operator=(transliteration_module &&) = delete;

    // Names of every transliterator in the table, in table order.
    static std::vector<std::string> names() {
        transliteration_table_t *table = get_transliteration_table();
        if (table == nullptr) return {};
        return to_vector(table->transliterator_names);
    }

  private:
    bool owns_ = false;
};

inline bool has_transliterator(const std::string &name) {
    std::string lowered = name;
    if (!string_is_lower(lowered.c_str())) string_lower(lowered.data());
    return get_transliterator(lowered.data()) != nullptr;
}

// The text rewritten by the named transliterator; nullopt when the name is
// unknown, the text is not valid UTF-8 or no table is set up.
inline std::optional<std::string> transliterate(const std::string &name, std::string_view text) {
    return adopt(::transliterate(const_cast<char *>(name.c_str()),
                                 const_cast<char *>(text.data()), text.size()));
}

// Scoped set-up of the numex table (path NULL: the default file).
class numex_module {
  public:
    explicit numex_module(const char *path = nullptr) {
        bool installed = get_numex_table() != nullptr;
        if (!numex_module_setup(const_cast<char *>(path)))
            throw error(std::string("cannot load the numex table from ") +
                        (path != nullptr ? path : "the default file (see the error logged)"));
        owns_ = !installed;
    }
    ~numex_module() {
        if (owns_) numex_module_teardown();
    }
    numex_module(const numex_module &) = delete;
    numex_module &operator=(const numex_module &) = delete;
    numex_module(numex_module &&other) noexcept : owns_(std::exchange(other.owns_, false)) {}
    numex_module &operator=(numex_module &&) = delete;

  private:
    bool owns_ = false;
};

inline bool has_numex_language(const std::string &lang) {
    return get_numex_table() != nullptr &&
           get_numex_language(const_cast<char *>(lang.c_str())) != nullptr;
}

// Spelled-out numbers replaced by digits; nullopt when nothing was recognised.
inline std::optional<std::string> replace_numeric_expressions(const std::string &text,
                                                              const std::string &lang) {
    return adopt(::replace_numeric_expressions(const_cast<char *>(text.c_str()),
                                               const_cast<char *>(lang.c_str())));
}

// The numbers recognised in text (empty when none).
inline std::vector<numex_result_t> convert_numeric_expressions(const std::string &text,
                                                               const std::string &lang) {
    using results_ptr = owner<numex_result_array, numex_result_array_destroy>;
    results_ptr found(::convert_numeric_expressions(const_cast<char *>(text.c_str()),
                                                    const_cast<char *>(lang.c_str())));
    if (!found) return {};
    return std::vector<numex_result_t>(found->a, found->a + found->n);
}

struct script_run {
    script_t script;
    size_t start; // bytes
    size_t len;   // bytes
    bool ascii;
};

// The ISO 15924 code of a script (the primary code, never an alias row).
inline const char *script_code(script_t script) {
    static const auto codes = [] {
        std::vector<const char *> table(NUM_SCRIPTS, "Zzzz");
        auto is_alias = [](std::string_view code) {
            return code == "Latf" || code == "Hans" || code == "Hant" || code == "Qaac" ||
                   code == "Qaai";
        };
        for (const script_code_t &row : script_codes)
            if (static_cast<size_t>(row.script) < table.size() && !is_alias(row.code))
                table[row.script] = row.code;
        return table;
    }();
    size_t i = static_cast<size_t>(script);
    return i < codes.size() ? codes[i] : "Zzzz";
}

// Splits text into runs of one script each. A byte that does not start valid
// UTF-8 becomes a one-byte run of SCRIPT_UNKNOWN so the walk always advances;
// a NUL ends it.
inline std::vector<script_run> script_runs(std::string_view text) {
    std::vector<script_run> runs;
    size_t pos = 0;
    while (pos < text.size()) {
        string_script_t s =
            get_string_script(const_cast<char *>(text.data() + pos), text.size() - pos);
        if (s.len == 0) {
            if (text[pos] == '\0') break;
            if (!runs.empty() && runs.back().script == SCRIPT_UNKNOWN &&
                runs.back().start + runs.back().len == pos)
                runs.back().len++;
            else
                runs.push_back({SCRIPT_UNKNOWN, pos, 1, false});
            pos++;
            continue;
        }
        runs.push_back({s.script, pos, s.len, s.ascii});
        pos += s.len;
    }
    return runs;
}

// Overlapping runs of n characters of word, with "_" on the sides where the
// word continues when prefix / suffix are set.
inline std::vector<std::string> ngrams(std::string_view word, size_t n, bool prefix = true,
                                       bool suffix = true) {
    cstring_array_ptr grams(cstring_array_new());
    if (!grams) throw std::bad_alloc();
    if (!add_ngrams(grams.get(), n, const_cast<char *>(word.data()), word.size(), prefix, suffix))
        return {};
    return to_vector(grams.get());
}

// Transliterators applied one after another, as in "NAME1;NAME2"; nullopt
// when a name is unknown or a step fails (invalid UTF-8, no table).
inline std::optional<std::string> transliterate_chain(const std::vector<std::string> &names,
                                                      std::string_view text) {
    if (names.empty()) return std::string(text);
    std::optional<std::string> out = transliterate(names[0], text);
    for (size_t i = 1; out && i < names.size(); i++) out = transliterate(names[i], *out);
    return out;
}

// Each script run of a text rewritten to Latin, as transliterate_auto does
// (the plan of transliterate_auto.h); with ascii, the whole result then goes
// through latin-ascii in the same call, as transliterate_auto_ascii does.
// shortcut is the plan's word-by-word latin-ascii pass (same result). Built
// after the table is set up; the table must stay while the object is used.
class auto_transliterator {
  public:
    explicit auto_transliterator(const std::optional<std::string> &lang = std::nullopt, bool ascii = false,
                                 bool shortcut = true)
        : ascii_(ascii), shortcut_(shortcut) {
        std::string code;
        if (lang)
            for (char c : *lang) code += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        plan_.reset(transliteration_auto_plan_new(lang ? code.c_str() : nullptr));
        if (!plan_) throw error(get_transliteration_table() == nullptr ? "no transliteration table"
                                                                       : "unknown language");
        transliteration_auto_plan_set_shortcut(plan_.get(), shortcut);
        if (ascii_ && !has_transliterator("latin-ascii")) throw error("the table has no latin-ascii");
        // Checked from latin-ascii's rules when the plan is asked.
        ascii_kept_ = transliteration_auto_plan_keeps_ascii(plan_.get());
    }

    // The transliterator used for a script's runs (empty: kept as they are).
    std::string for_script(script_t script) const {
        const char *name = transliteration_auto_plan_transliterator(plan_.get(), script);
        return name != nullptr ? name : "";
    }

    // nullopt when the text is not valid UTF-8 or a transliterator fails.
    std::optional<std::string> operator()(std::string_view text) const {
        if (shortcut_ && ascii_kept_ && detail::plain_ascii(text)) return std::string(text);
        // The byte walk answers for nearly every text; the script walk is the plain check.
        if (!(shortcut_ && detail::quick_utf8(text)) && !utf8_valid(text)) return std::nullopt;
        if (ascii_) return adopt(transliterate_auto_ascii(plan_.get(), text.data(), text.size()));
        return adopt(transliterate_auto(plan_.get(), text.data(), text.size()));
    }

  private:
    static bool utf8_valid(std::string_view text) {
        size_t pos = 0;
        while (pos < text.size()) {
            string_script_t s = get_string_script(const_cast<char *>(text.data() + pos), text.size() - pos);
            if (s.len == 0) return false;
            pos += s.len;
        }
        return true;
    }

    struct plan_deleter {
        void operator()(transliteration_auto_plan_t *p) const { transliteration_auto_plan_destroy(p); }
    };
    std::unique_ptr<transliteration_auto_plan_t, plan_deleter> plan_;
    bool ascii_;
    bool shortcut_;
    bool ascii_kept_ = false; // ASCII text comes back as it is
};

} // namespace norvane

#endif

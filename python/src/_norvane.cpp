// The norvane Python extension: the library's engines over str and over lists
// of str, the lists processed by C++ threads with the GIL released.
//
// Texts reach the engines as the UTF-8 that CPython caches in each str (no
// copy); results come back as new str objects, or the input object itself when
// nothing changed. Offsets handed to Python count characters, not bytes.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "norvane.hpp"
#include "batch_profile.hpp"
#include "object_arrays.hpp"
#include "str_results.hpp"
#include "transliterate_auto.h"
#include "worker_pool.hpp"

namespace py = pybind11;

namespace {

// ---- module state ------------------------------------------------------------

// Engines hold it shared while they run; loading a table holds it exclusively,
// since the C modules must not be set up while any thread uses them. A pointer,
// so a child process after fork can get a fresh one.
std::shared_mutex *g_tables = new std::shared_mutex;

struct plan_deleter {
    void operator()(transliteration_auto_plan_t *p) const noexcept {
        transliteration_auto_plan_destroy(p);
    }
};
using plan_ptr = std::unique_ptr<transliteration_auto_plan_t, plan_deleter>;

// Plans for transliterate_auto by language ("" = none); cleared with the table.
std::mutex *g_plans_mutex = new std::mutex;
std::map<std::string, plan_ptr> *g_plans = new std::map<std::string, plan_ptr>;

// The named-tuple classes of the pure-Python layer; never freed (they must not
// be released after the interpreter is gone).
py::object *g_number_type = nullptr;
py::object *g_script_run_type = nullptr;
py::object *g_phrase_type = nullptr;

py::object &result_type(py::object *type, const char *what) {
    if (type == nullptr) throw std::runtime_error(std::string("norvane: result type ") + what + " not set");
    return *type;
}

// ---- input -------------------------------------------------------------------

std::string_view utf8_of(PyObject *s) {
    Py_ssize_t n = 0;
    const char *p = PyUnicode_AsUTF8AndSize(s, &n);
    if (p == nullptr) throw py::error_already_set(); // UnicodeEncodeError for lone surrogates
    return {p, static_cast<size_t>(n)};
}

// One text of a call. ASCII strings (and strings whose UTF-8 CPython has
// cached) are read in place; the others are encoded by the worker threads, so
// the serial part of a batch stays small and no UTF-8 copy is left in the str.
// Sixteen bytes, so that the million records of a large batch, written under
// the GIL, stay small.
struct source {
    const void *data = nullptr; // NULL: a missing text (None)
    size_t len_width = 0;       // length << 2 | width: 0 = UTF-8 bytes, 1 / 2 / 3 = 1 / 2 / 4-byte characters
    static source utf8(const char *p, size_t bytes) { return {p != nullptr ? p : "", bytes << 2}; }
    static source chars(const void *p, size_t n, int kind) {
        if (p == nullptr) return utf8("", 0); // a text is never taken for a missing one
        return {p, n << 2 | static_cast<size_t>(kind == 4 ? 3 : kind)};
    }
    size_t len() const { return len_width >> 2; } // bytes of UTF-8, or characters
    unsigned width() const { return static_cast<unsigned>(len_width & 3); }
};

// The texts of one call: a single str, or a list, tuple or object ndarray of
// str and None.
struct texts {
    bool single = false;
    bool array = false; // results go into an object ndarray too
    std::vector<py::object> items; // keeps the texts alive while the GIL is released
    std::vector<source> src;
    std::vector<uint8_t> bad; // set by the workers: a lone surrogate
    size_t size() const { return src.size(); }
    bool missing(size_t i) const { return src[i].data == nullptr; }
};

source source_of(PyObject *s) {
    if (PyUnicode_READY(s) != 0) throw py::error_already_set();
    if (PyUnicode_IS_COMPACT_ASCII(s))
        return source::utf8(static_cast<const char *>(PyUnicode_DATA(s)), static_cast<size_t>(PyUnicode_GET_LENGTH(s)));
    auto *compact = reinterpret_cast<PyCompactUnicodeObject *>(s);
    if (PyUnicode_IS_COMPACT(s) && compact->utf8 != nullptr)
        return source::utf8(compact->utf8, static_cast<size_t>(compact->utf8_length));
    return source::chars(PyUnicode_DATA(s), static_cast<size_t>(PyUnicode_GET_LENGTH(s)), PyUnicode_KIND(s));
}

texts gather(py::handle input) {
    texts t;
    if (PyUnicode_Check(input.ptr())) {
        t.single = true;
        t.items.push_back(py::reinterpret_borrow<py::object>(input));
        std::string_view v = utf8_of(input.ptr());
        t.src.push_back(source::utf8(v.data(), v.size()));
        t.bad.push_back(0);
        return t;
    }
    std::optional<norvane_py::object_items> array;
    if (!PyList_Check(input.ptr()) && !PyTuple_Check(input.ptr())) {
        array = norvane_py::object_array_items(input);
        if (!array)
            throw py::type_error(std::string("expected str or a list of str, got ") +
                                 Py_TYPE(input.ptr())->tp_name);
        t.array = true;
    }
    size_t n = array ? static_cast<size_t>(array->size)
                     : static_cast<size_t>(PySequence_Fast_GET_SIZE(input.ptr()));
    t.items.reserve(n);
    t.src.resize(n); // all missing until set
    t.bad.resize(n);
    // The strs lie anywhere in memory: the header of one a few items on is
    // asked for while this one is read (its count is written, hence for writing).
    constexpr size_t kAhead = 8;
    auto item_at = [&](size_t i) {
        return array ? array->at(static_cast<Py_ssize_t>(i))
                     : PySequence_Fast_GET_ITEM(input.ptr(), static_cast<Py_ssize_t>(i));
    };
    for (size_t i = 0; i < std::min(n, kAhead); i++) __builtin_prefetch(item_at(i), 1);
    for (size_t i = 0; i < n; i++) {
        if (i + kAhead < n) __builtin_prefetch(item_at(i + kAhead), 1);
        PyObject *item = item_at(i);
        if (item == nullptr) item = Py_None;
        t.items.push_back(py::reinterpret_borrow<py::object>(item));
        if (item == Py_None) {
        } else if (PyUnicode_Check(item)) {
            t.src[i] = source_of(item);
        } else {
            throw py::type_error("item " + std::to_string(i) + " is " + Py_TYPE(item)->tp_name +
                                 ", expected str or None");
        }
    }
    return t;
}

// Writes c as UTF-8 at p; returns the byte after it.
inline char *put_utf8(char *p, uint32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

// Encodes n characters into out (room for 4 bytes each plus a NUL);
// returns the length, or -1 for a lone surrogate.
template <class Char>
ptrdiff_t encode_chars(const Char *in, size_t n, char *out) {
    char *p = out;
    for (size_t i = 0; i < n; i++) {
        if constexpr (sizeof(Char) == 1) {
            // Latin-1 strs are mostly ASCII: eight characters at a time.
            uint64_t w;
            while (i + 8 <= n && (std::memcpy(&w, in + i, 8), (w & 0x8080808080808080ULL) == 0)) {
                std::memcpy(p, in + i, 8);
                p += 8;
                i += 8;
            }
            if (i == n) break;
        }
        uint32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDFFF) return -1;
        p = put_utf8(p, c);
    }
    *p = '\0';
    return p - out;
}

// The UTF-8 of a text (NUL-terminated), in place or encoded into buf (which
// only grows, so a worker allocates it a few times per batch at most);
// nullopt for a lone surrogate. Runs without the GIL.
std::optional<std::string_view> utf8_view(const source &s, std::string &buf) {
    const size_t len = s.len();
    const unsigned width = s.width();
    if (width == 0) return std::string_view(static_cast<const char *>(s.data), len);
    size_t room = len * (width + 1) + 1;
    if (buf.size() < room) buf.resize(std::max(room, buf.size() * 2));
    ptrdiff_t n = width == 1   ? encode_chars(static_cast<const Py_UCS1 *>(s.data), len, buf.data())
                  : width == 2 ? encode_chars(static_cast<const Py_UCS2 *>(s.data), len, buf.data())
                               : encode_chars(static_cast<const Py_UCS4 *>(s.data), len, buf.data());
    if (n < 0) return std::nullopt;
    return std::string_view(buf.data(), static_cast<size_t>(n));
}

// Raises the UnicodeEncodeError of the first text a worker could not encode.
void raise_if_bad(const texts &in) {
    for (size_t i = 0; i < in.size(); i++)
        if (in.bad[i]) {
            utf8_of(in.items[i].ptr()); // raises
            throw py::value_error("item " + std::to_string(i) + " cannot be encoded as UTF-8");
        }
}

// ---- running -----------------------------------------------------------------

unsigned thread_count(int threads, size_t n) {
    if (threads < 0) throw py::value_error("threads must be 0 (one per core) or more");
    unsigned want = threads == 0 ? std::max(1u, std::thread::hardware_concurrency())
                                 : static_cast<unsigned>(threads);
    // A thread gets at least a few chunks' worth, or starting it costs more than it saves.
    size_t useful = std::max<size_t>(1, n / 64);
    return static_cast<unsigned>(std::min<size_t>(want, useful));
}

// fn(text, out, worker) for every text that is not None, on `workers` threads
// (the caller's among them), without the GIL. Items are handed out in small
// chunks so uneven texts even out.
template <class R, class F>
std::vector<R> run(texts &in, unsigned workers, F &&fn) {
    size_t n = in.size();
    std::vector<R> out(n);
    {
        py::gil_scoped_release release;
        constexpr size_t kChunk = 32;
        std::atomic<size_t> next{0};
        std::exception_ptr failure;
        std::mutex failure_mutex;
        auto work = [&](unsigned worker) {
            std::string buf;
            try {
                for (;;) {
                    size_t begin = next.fetch_add(kChunk, std::memory_order_relaxed);
                    if (begin >= n) break;
                    size_t end = std::min(n, begin + kChunk);
                    for (size_t i = begin; i < end; i++) {
                        if (in.missing(i)) continue;
                        std::optional<std::string_view> text = utf8_view(in.src[i], buf);
                        if (!text) {
                            in.bad[i] = 1;
                            continue;
                        }
                        fn(*text, out[i], worker);
                    }
                }
            } catch (...) {
                std::lock_guard<std::mutex> g(failure_mutex);
                if (!failure) failure = std::current_exception();
                next.store(n);
            }
        };
        // Fewer helpers than asked when threads cannot be had: this one and
        // those running finish the work.
        std::atomic<unsigned> helper_ids{1};
        auto helper = [&] { work(helper_ids.fetch_add(1, std::memory_order_relaxed)); };
        {
            norvane_py::worker_pool::job<decltype(helper)> helpers(workers - 1, helper);
            work(0);
        }
        if (failure) std::rethrow_exception(failure);
    }
    raise_if_bad(in);
    return out;
}

template <class R, class F>
std::vector<R> run_each(texts &in, int threads, F &&fn) {
    return run<R>(in, thread_count(threads, in.size()),
                  [&fn](std::string_view text, R &out, unsigned) { fn(text, out); });
}

// A text result: unchanged (the input object is returned), or bytes in the
// arena of the chunk that made them (C strings are freed by the workers, not
// one by one under the GIL). A chunk's results sit in its arena in input
// order, so the reader finds each by adding up the sizes before it. Plain
// data, written by the workers for every text: the array of them is never
// cleared by the calling thread (its fresh pages fault in the workers).
struct text_result {
    size_t len;   // UTF-8 bytes, or characters
    uint32_t max; // chars: the largest character, or a bound of its kind (127 for ASCII)
    uint8_t form; // one of the forms below
    enum : uint8_t { unchanged = 0, utf8 = 1, chars = 2 };
    size_t bytes() const { return form == chars ? len * norvane_py::str_results::width_of(max) : len; }
};

void keep(std::string_view result, std::string_view input, text_result &out, std::string &arena) {
    if (result == input) {
        out = {0, 0, text_result::unchanged};
        return;
    }
    unsigned char any = 0;
    for (char ch : result) any |= static_cast<unsigned char>(ch);
    if (any < 0x80) { // ASCII: the bytes are the characters
        out = {result.size(), 127, text_result::chars};
        arena.append(result);
        return;
    }
    namespace sr = norvane_py::str_results;
    sr::shape shape;
    if (sr::enabled() && sr::shape_of(result, shape)) {
        out = {shape.chars, shape.max, text_result::chars};
        sr::append_chars(result, shape, arena);
        return;
    }
    out = {result.size(), 0, text_result::utf8};
    arena.append(result);
}

py::object decode(const char *p, size_t n) {
    PyObject *o = PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), "strict");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

// A new reference to the Python result of text i, whose bytes (if any) are at
// p. An unchanged text is the reference the call took on it, handed over (no
// second count and no drop at the end), unless the call is to fail on it.
PyObject *text_object(texts &in, size_t i, const text_result &r, const char *p) {
    if (r.form == text_result::unchanged || in.missing(i)) {
        if (in.bad[i]) return py::object(in.items[i]).release().ptr();
        return in.items[i].release().ptr();
    }
    PyObject *o = r.form == text_result::utf8 ? decode(p, r.len).release().ptr()
                                              : norvane_py::str_results::make(p, r.len, r.max);
    if (o == nullptr) throw py::error_already_set();
    return o;
}

// Arenas of emitted chunks, handed back to the workers for their next chunks.
// Freeing them in the calling thread instead sends each block to the
// allocator arena of the worker that made it, under that arena's lock, which
// the worker meanwhile takes for its own allocations: at 8 threads that made
// the serial part of a batch twice as slow.
class arena_pool {
  public:
    std::string take() {
        lock();
        std::string s;
        if (!spare_.empty()) {
            s = std::move(spare_.back());
            spare_.pop_back();
        }
        busy_.clear(std::memory_order_release);
        return s;
    }
    void give(std::string &&s) {
        s.clear();
        lock();
        // More spares than chunks in flight means nobody takes them (one
        // thread does all the chunks before any is emitted): freed at once.
        if (spare_.size() >= kMaxSpare) {
            busy_.clear(std::memory_order_release);
            std::string().swap(s);
            return;
        }
        try {
            spare_.push_back(std::move(s));
        } catch (...) {
            busy_.clear(std::memory_order_release);
            throw;
        }
        busy_.clear(std::memory_order_release);
    }

  private:
    // A spin lock: held for a push or a pop, where a mutex's sleep and wake
    // cost the calling thread, the serial part, microseconds at a time. A
    // holder that lost its core is waited for by yielding.
    void lock() {
        for (unsigned spins = 0; busy_.test_and_set(std::memory_order_acquire);)
            while (busy_.test(std::memory_order_relaxed)) {
                if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
    }
    static constexpr size_t kMaxSpare = 64;
    std::atomic_flag busy_;
    std::vector<std::string> spare_;
};

// Like run, for text results, but the calling thread turns finished chunks
// into Python objects (emit(i, result, its bytes), with the GIL) in input
// order while the workers go on, so making the str objects, the serial part,
// overlaps their work instead of following it. When no chunk is ready it
// works on one itself, without the GIL.
template <class F, class Emit>
void run_streamed(texts &in, unsigned workers, F &&fn, Emit &&emit) {
    constexpr size_t kChunk = 32;
    const size_t n = in.size();
    const size_t chunks = (n + kChunk - 1) / kChunk;
    auto results = std::make_unique_for_overwrite<text_result[]>(n);
    std::vector<std::string> arenas(chunks);
    arena_pool spare_arenas; // outlives the helpers (declared before them)
    std::unique_ptr<std::atomic<uint8_t>[]> done(new std::atomic<uint8_t>[chunks]);
    for (size_t c = 0; c < chunks; c++) done[c].store(0, std::memory_order_relaxed);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;

    auto finish = [&](size_t c) {
        done[c].store(1, std::memory_order_release);
        done[c].notify_all();
    };
    // Chunks nobody took yet are marked done too, so no one waits for them.
    auto fail = [&](std::exception_ptr e) {
        {
            std::lock_guard<std::mutex> g(failure_mutex);
            if (!failure) failure = e;
        }
        stop.store(true);
        for (size_t c = next.exchange(chunks); c < chunks; c++) finish(c);
    };
    auto do_chunk = [&](size_t c, std::string &buf) {
        try {
            // Filled here and moved in at the end: neighbouring chunks' strings
            // share cache lines, and another worker fills the next one.
            std::string arena = spare_arenas.take();
            struct hand_in {
                std::string &from, &to;
                ~hand_in() { to = std::move(from); }
            } at_end{arena, arenas[c]};
            size_t end = std::min(n, (c + 1) * kChunk);
            for (size_t i = c * kChunk; i < end; i++) {
                results[i] = {0, 0, text_result::unchanged};
                if (in.missing(i)) continue;
                std::optional<std::string_view> text = utf8_view(in.src[i], buf);
                if (!text) {
                    in.bad[i] = 1;
                    continue;
                }
                fn(*text, results[i], arena);
            }
        } catch (...) {
            fail(std::current_exception());
        }
        finish(c);
    };
    auto work = [&] {
        std::string buf;
        for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) do_chunk(c, buf);
    };

    // Waits for the helpers however this function is left (they never need
    // the GIL); chunks nobody took are then left alone.
    struct stop_helpers {
        std::atomic<size_t> *next;
        size_t chunks;
        ~stop_helpers() { next->store(chunks); }
    };
    norvane_py::worker_pool::job<decltype(work)> helpers(workers - 1, work);
    stop_helpers stopper{&next, chunks};

    // A chunk's results and bytes were written on another core: their lines
    // are asked for while the chunk before is turned into objects.
    auto prefetch_chunk = [&](size_t c) {
        if (c >= chunks || !done[c].load(std::memory_order_acquire)) return;
        const char *r = reinterpret_cast<const char *>(results.get() + c * kChunk);
        const size_t rbytes = (std::min(n, (c + 1) * kChunk) - c * kChunk) * sizeof(text_result);
        for (size_t k = 0; k < rbytes; k += 64) __builtin_prefetch(r + k);
        const std::string &a = arenas[c];
        for (size_t k = 0; k < a.size(); k += 64) __builtin_prefetch(a.data() + k);
    };
    // Alone, or when getting the GIL back is slow (another Python thread is
    // busy and keeps it for its switch interval), the GIL is released once
    // for all the work instead.
    bool streaming = workers > 1;
    std::string buf;
    for (size_t emitted = 0; emitted < chunks;) {
        if (done[emitted].load(std::memory_order_acquire)) {
            if (stop.load()) break;
            size_t end = std::min(n, (emitted + 1) * kChunk);
            prefetch_chunk(emitted + 1);
            norvane_py::batch_profile::span step(&norvane_py::batch_profile::figures::emit);
            const char *bytes = arenas[emitted].data();
            for (size_t i = emitted * kChunk; i < end; i++) {
                emit(i, results[i], bytes);
                bytes += results[i].bytes();
            }
            spare_arenas.give(std::move(arenas[emitted]));
            emitted++;
            continue;
        }
        PyThreadState *state = PyEval_SaveThread();
        using bp = norvane_py::batch_profile::figures;
        if (!streaming) {
            {
                norvane_py::batch_profile::span step(&bp::work);
                for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) do_chunk(c, buf);
            }
            norvane_py::batch_profile::span step(&bp::wait);
            for (size_t c = emitted; c < chunks; c++) done[c].wait(0, std::memory_order_acquire);
        } else if (size_t c = next.fetch_add(1, std::memory_order_relaxed); c < chunks) {
            norvane_py::batch_profile::span step(&bp::work);
            do_chunk(c, buf);
        } else {
            norvane_py::batch_profile::span step(&bp::wait);
            done[emitted].wait(0, std::memory_order_acquire);
        }
        auto asked = std::chrono::steady_clock::now();
        PyEval_RestoreThread(state);
        if (std::chrono::steady_clock::now() - asked > std::chrono::microseconds(200)) streaming = false;
    }
    {
        // The helpers may still be ending their last chunk: the GIL is not needed meanwhile.
        py::gil_scoped_release release;
        helpers.wait();
    }
    if (failure) std::rethrow_exception(failure);
    raise_if_bad(in);
}

// Applies a NUL-terminated-string engine (engine(piece) -> malloc'ed string or
// NULL when it refused, leaving the text as it was). The C engines stop at a
// NUL, so a text holding one is cut there, each piece rewritten and the NULs kept.
template <class Engine>
py::object map_text(py::handle text, int threads, Engine engine) {
    namespace bp = norvane_py::batch_profile;
    bp::last() = {};
    bp::span total(&bp::figures::total);
    std::optional<texts> gathered;
    {
        bp::span step(&bp::figures::gather);
        gathered.emplace(gather(text));
    }
    // Dropped in the profile's sight when the call ends (after the result's own drop).
    struct drop_timed {
        std::optional<texts> &t;
        ~drop_timed() {
            bp::span step(&bp::figures::drop);
            t.reset();
        }
    } dropper{gathered};
    texts &in = *gathered;
    unsigned workers = thread_count(threads, in.size());
    auto fn = [&](std::string_view t, text_result &out, std::string &arena) {
        if (arena.capacity() == 0) arena.reserve(2048);
        if (std::memchr(t.data(), '\0', t.size()) == nullptr) {
            norvane::c_string r(engine(t));
            if (r) keep(std::string_view(r.get()), t, out, arena);
            return;
        }
        std::string joined, piece;
        size_t pos = 0;
        for (;;) {
            size_t end = t.find('\0', pos);
            std::string_view part = t.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            piece.assign(part); // NUL-terminated copy
            norvane::c_string r(engine(std::string_view(piece)));
            joined.append(r ? std::string_view(r.get()) : part);
            if (end == std::string_view::npos) break;
            joined.push_back('\0');
            pos = end + 1;
        }
        keep(joined, t, out, arena);
    };
    if (in.single) {
        py::object one;
        run_streamed(in, workers, fn, [&](size_t i, const text_result &r, const char *bytes) {
            one = py::reinterpret_steal<py::object>(text_object(in, i, r, bytes));
        });
        return one;
    }
    if (in.array) {
        py::array out = norvane_py::new_object_array(in.size());
        PyObject **slots = norvane_py::object_slots(out);
        run_streamed(in, workers, fn, [&](size_t i, const text_result &r, const char *bytes) {
            slots[i] = text_object(in, i, r, bytes);
        });
        return out;
    }
    py::list out(in.size());
    PyObject **items = PySequence_Fast_ITEMS(out.ptr());
    run_streamed(in, workers, fn, [&](size_t i, const text_result &r, const char *bytes) {
        items[i] = text_object(in, i, r, bytes);
    });
    return out;
}

// Byte offsets of one text to character offsets, for increasing offsets.
class char_offsets {
  public:
    explicit char_offsets(std::string_view text) : text_(text) {}
    size_t operator()(size_t byte) {
        byte = std::min(byte, text_.size());
        if (byte < byte_) byte_ = chars_ = 0;
        for (; byte_ < byte; byte_++)
            if ((static_cast<unsigned char>(text_[byte_]) & 0xC0) != 0x80) chars_++;
        return chars_;
    }

  private:
    std::string_view text_;
    size_t byte_ = 0;
    size_t chars_ = 0;
};

// Calls fn(piece, byte offset of the piece) for each NUL-free piece of text.
template <class F>
void for_each_piece(std::string_view text, F &&fn) {
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\0', pos);
        fn(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos), pos);
        if (end == std::string_view::npos) return;
        pos = end + 1;
    }
}

template <class R, class F>
py::object list_results(const texts &in, std::vector<R> &results, F &&to_python) {
    if (in.single) return to_python(results[0]);
    py::list out(results.size());
    for (size_t i = 0; i < results.size(); i++)
        out[i] = in.missing(i) ? py::none() : to_python(results[i]);
    return out;
}

// ---- data --------------------------------------------------------------------

void clear_plans() {
    std::lock_guard<std::mutex> g(*g_plans_mutex);
    g_plans->clear();
}

bool load_transliteration(const std::string &path) {
    py::gil_scoped_release release;
    std::unique_lock<std::shared_mutex> lock(*g_tables);
    clear_plans();
    if (get_transliteration_table() != nullptr) transliteration_module_teardown();
    return transliteration_module_setup(const_cast<char *>(path.c_str()));
}

bool load_numex(const std::string &path) {
    py::gil_scoped_release release;
    std::unique_lock<std::shared_mutex> lock(*g_tables);
    if (get_numex_table() != nullptr) numex_module_teardown();
    return numex_module_setup(const_cast<char *>(path.c_str()));
}

// Held by every call that uses a table, from its checks to its last result:
// a load waits for it, and it waits for a load. Taken without the GIL, so a
// thread waiting here never blocks one that needs the GIL to finish.
class table_reader {
  public:
    table_reader() {
        py::gil_scoped_release release;
        lock_ = std::shared_lock<std::shared_mutex>(*g_tables);
    }

  private:
    std::shared_lock<std::shared_mutex> lock_;
};

void require_transliteration() {
    if (get_transliteration_table() == nullptr)
        throw std::runtime_error("norvane: no transliteration table is loaded");
}

void require_numex() {
    if (get_numex_table() == nullptr) throw std::runtime_error("norvane: no numex table is loaded");
}

// ---- transliteration ---------------------------------------------------------

std::string checked_transliterator(const std::string &name) {
    require_transliteration();
    if (name.find('\0') != std::string::npos || !norvane::has_transliterator(name))
        throw py::value_error("unknown transliterator '" + name +
                              "' (norvane.transliterators() lists the names)");
    std::string lowered = name;
    if (!string_is_lower(lowered.c_str())) string_lower(lowered.data());
    return lowered;
}

py::object py_transliterate(py::handle text, const std::string &name, int threads) {
    table_reader reader;
    std::string lowered = checked_transliterator(name);
    char *trans = lowered.data();
    return map_text(text, threads, [trans](std::string_view piece) {
        return ::transliterate(trans, const_cast<char *>(piece.data()), piece.size());
    });
}

// Called with a table_reader held (the plans live until the table is replaced).
const transliteration_auto_plan_t *plan_for(const std::optional<std::string> &lang) {
    require_transliteration();
    std::string key = lang.value_or("");
    std::lock_guard<std::mutex> g(*g_plans_mutex);
    auto it = g_plans->find(key);
    if (it != g_plans->end()) return it->second.get();
    if (!key.empty() && (key.find('\0') != std::string::npos || !transliteration_auto_language_known(key.c_str())))
        throw py::value_error("unknown language '" + key +
                              "' (a code such as 'ru' or 'el'; norvane.transliterators() lists the "
                              "transliterators)");
    plan_ptr plan(transliteration_auto_plan_new(key.empty() ? nullptr : key.c_str()));
    if (!plan) throw std::bad_alloc();
    return g_plans->emplace(key, std::move(plan)).first->second.get();
}

py::object py_auto(py::handle text, const std::optional<std::string> &lang, int threads, bool ascii) {
    table_reader reader;
    const transliteration_auto_plan_t *plan = plan_for(lang);
    auto fn = ascii ? transliterate_auto_ascii : transliterate_auto;
    return map_text(text, threads, [plan, fn](std::string_view piece) { return fn(plan, piece.data(), piece.size()); });
}

py::list py_transliterators() {
    table_reader reader;
    require_transliteration();
    py::list out;
    for (const std::string &name : norvane::transliteration_module::names()) out.append(py::str(name));
    return out;
}

// ---- numbers -----------------------------------------------------------------

std::string checked_number_language(const std::string &lang) {
    require_numex();
    if (lang.find('\0') != std::string::npos || !norvane::has_numex_language(lang))
        throw py::value_error("unknown number language '" + lang +
                              "' (norvane.number_languages() lists the codes)");
    return lang;
}

py::object py_replace_numbers(py::handle text, const std::string &lang_in, int threads) {
    table_reader reader;
    std::string lang = checked_number_language(lang_in);
    char *code = lang.data();
    return map_text(text, threads, [code](std::string_view piece) {
        // The texts are NUL-terminated: CPython's UTF-8, or a worker's copy.
        return ::replace_numeric_expressions(const_cast<char *>(piece.data()), code);
    });
}

struct number_span {
    size_t start, end;
    int64_t value;
    bool ordinal;
    gender_t gender;
    grammatical_category_t category;
};

const char *gender_name(gender_t g) {
    switch (g) {
    case GENDER_MASCULINE: return "masculine";
    case GENDER_FEMININE: return "feminine";
    case GENDER_NEUTER: return "neuter";
    default: return "none";
    }
}

const char *category_name(grammatical_category_t c) { return c == CATEGORY_PLURAL ? "plural" : "default"; }

py::object py_find_numbers(py::handle text, const std::string &lang_in, int threads) {
    table_reader reader;
    std::string lang = checked_number_language(lang_in);
    texts in = gather(text);
    char *code = lang.data();
    using spans = std::vector<number_span>;
    auto results = run_each<spans>(in, threads, [code](std::string_view t, spans &out) {
        char_offsets chars(t);
        std::string piece;
        for_each_piece(t, [&](std::string_view part, size_t base) {
            piece.assign(part);
            using results_ptr = norvane::owner<numex_result_array, numex_result_array_destroy>;
            results_ptr found(::convert_numeric_expressions(piece.data(), code));
            if (!found) return;
            for (size_t k = 0; k < found->n; k++) {
                const numex_result_t &r = found->a[k];
                size_t start = std::min(r.start, part.size());
                size_t len = std::min(r.len, part.size() - start);
                size_t s = chars(base + start);
                out.push_back({s, chars(base + start + len), r.value, r.is_ordinal, r.gender, r.category});
            }
        });
    });
    py::object &type = result_type(g_number_type, "Number");
    return list_results(in, results, [&type](const spans &found) {
        py::list out(found.size());
        for (size_t k = 0; k < found.size(); k++) {
            const number_span &s = found[k];
            out[k] = type(s.start, s.end, s.value, s.ordinal, gender_name(s.gender), category_name(s.category));
        }
        return py::object(std::move(out));
    });
}

// Probing codes is the only way to list the table's languages the C API offers;
// codes are two or three lower-case letters.
py::list py_number_languages() {
    table_reader reader;
    require_numex();
    py::list out;
    char code[4] = {0, 0, 0, 0};
    for (char a = 'a'; a <= 'z'; a++)
        for (char b = 'a'; b <= 'z'; b++) {
            code[0] = a;
            code[1] = b;
            code[2] = '\0';
            if (get_numex_language(code) != nullptr) out.append(py::str(code));
            for (char c = 'a'; c <= 'z'; c++) {
                code[2] = c;
                if (get_numex_language(code) != nullptr) out.append(py::str(code));
            }
        }
    out.attr("sort")();
    return out;
}

// ---- scripts and n-grams -----------------------------------------------------

struct run_span {
    const char *code;
    size_t start, end;
};

py::object py_scripts(py::handle text, int threads) {
    texts in = gather(text);
    using spans = std::vector<run_span>;
    auto results = run_each<spans>(in, threads, [](std::string_view t, spans &out) {
        char_offsets chars(t);
        for_each_piece(t, [&](std::string_view part, size_t base) {
            for (const norvane::script_run &r : norvane::script_runs(part)) {
                size_t s = chars(base + r.start);
                out.push_back({norvane::script_code(r.script), s, chars(base + r.start + r.len)});
            }
        });
    });
    py::object &type = result_type(g_script_run_type, "ScriptRun");
    return list_results(in, results, [&type](const spans &found) {
        py::list out(found.size());
        for (size_t k = 0; k < found.size(); k++) out[k] = type(found[k].code, found[k].start, found[k].end);
        return py::object(std::move(out));
    });
}

py::object py_ngrams(py::handle text, long n, bool markers, int threads) {
    if (n < 1) throw py::value_error("n must be 1 or more, got " + std::to_string(n));
    texts in = gather(text);
    size_t size = static_cast<size_t>(n);
    using grams = std::vector<std::string>;
    auto results = run_each<grams>(in, threads, [size, markers](std::string_view t, grams &out) {
        // Words are separated by spaces, tabs and NULs (the engine stops at a NUL).
        static constexpr std::string_view kSeparators(" \t\0", 3);
        size_t pos = 0;
        while (pos < t.size()) {
            size_t start = t.find_first_not_of(kSeparators, pos);
            if (start == std::string_view::npos) break;
            size_t end = t.find_first_of(kSeparators, start);
            if (end == std::string_view::npos) end = t.size();
            for (std::string &g : norvane::ngrams(t.substr(start, end - start), size, markers, markers))
                out.push_back(std::move(g));
            pos = end;
        }
    });
    return list_results(in, results, [](const grams &found) {
        py::list out(found.size());
        for (size_t k = 0; k < found.size(); k++) out[k] = decode(found[k].data(), found[k].size());
        return py::object(std::move(out));
    });
}

// ---- trie --------------------------------------------------------------------

class py_trie {
  public:
    py_trie() = default;
    explicit py_trie(norvane::trie &&t) : t_(std::move(t)) {}

    static std::string key_of(py::handle key) {
        if (!PyUnicode_Check(key.ptr()))
            throw py::type_error(std::string("trie keys are str, got ") + Py_TYPE(key.ptr())->tp_name);
        std::string_view k = utf8_of(key.ptr());
        return std::string(k);
    }

    void add(py::handle key, long long value, int kind) {
        std::string k = key_of(key);
        if (k.empty() || k.find('\0') != std::string::npos)
            throw py::value_error("a trie key is a non-empty str without NUL characters");
        if (value < 0 || value > static_cast<long long>(UINT32_MAX))
            throw py::value_error("a trie value is an int from 0 to 4294967295, got " + std::to_string(value));
        std::unique_lock<std::shared_mutex> lock(mutex_);
        uint32_t v = static_cast<uint32_t>(value);
        bool ok = kind == 0   ? t_.add(k, v)
                  : kind == 1 ? trie_add_prefix(t_.get(), k.c_str(), v)
                              : trie_add_suffix(t_.get(), k.c_str(), v);
        if (!ok) throw py::value_error("the key '" + k + "' cannot be stored in the trie");
    }

    std::optional<uint32_t> get(py::handle key) {
        std::string k = key_of(key);
        if (k.empty() || k.find('\0') != std::string::npos) return std::nullopt;
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return t_.get(k);
    }

    uint32_t size() {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return t_.num_keys();
    }

    py::object search(py::handle text, int threads) {
        texts in = gather(text);
        struct found {
            size_t start, end;
            uint32_t value;
        };
        using spans = std::vector<found>;
        std::vector<spans> results;
        {
            // The GIL is released inside run; the trie lock is taken there too.
            trie_t *t = t_.get();
            std::shared_mutex *m = &mutex_;
            results = run_each<spans>(in, threads, [t, m](std::string_view text, spans &out) {
                std::shared_lock<std::shared_mutex> lock(*m);
                char_offsets chars(text);
                std::string piece;
                for_each_piece(text, [&](std::string_view part, size_t base) {
                    piece.assign(part);
                    using phrases_ptr = norvane::owner<phrase_array, phrase_array_destroy>;
                    phrases_ptr p(trie_search(t, piece.c_str()));
                    if (!p) return;
                    for (size_t k = 0; k < p->n; k++) {
                        size_t start = std::min<size_t>(p->a[k].start, part.size());
                        size_t len = std::min<size_t>(p->a[k].len, part.size() - start);
                        size_t s = chars(base + start);
                        out.push_back({s, chars(base + start + len), p->a[k].data});
                    }
                });
            });
        }
        py::object &type = result_type(g_phrase_type, "Phrase");
        return list_results(in, results, [&type](const spans &f) {
            py::list out(f.size());
            for (size_t k = 0; k < f.size(); k++) out[k] = type(f[k].start, f[k].end, f[k].value);
            return py::object(std::move(out));
        });
    }

    // Longest prefix (suffix) key of word: a Phrase, or None.
    py::object affix(py::handle word, bool suffix) {
        std::string w = key_of(word);
        phrase_t p{0, 0, 0};
        {
            std::shared_lock<std::shared_mutex> lock(mutex_);
            p = suffix ? trie_search_suffixes(t_.get(), w.data(), w.size())
                       : trie_search_prefixes(t_.get(), w.data(), w.size());
        }
        if (p.len == 0) return py::none();
        char_offsets chars(w);
        size_t start = std::min<size_t>(p.start, w.size());
        size_t s = chars(start);
        size_t e = chars(std::min<size_t>(start + p.len, w.size()));
        return result_type(g_phrase_type, "Phrase")(s, e, p.data);
    }

    bool save(const std::string &path) {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        py::gil_scoped_release release;
        return t_.save(path);
    }

    static std::unique_ptr<py_trie> load(const std::string &path) {
        std::optional<norvane::trie> t;
        {
            py::gil_scoped_release release;
            t = norvane::trie::load(path);
        }
        if (!t) return nullptr;
        return std::make_unique<py_trie>(std::move(*t));
    }

  private:
    norvane::trie t_;
    std::shared_mutex mutex_;
};

// ---- benchmark helper --------------------------------------------------------

// Seconds the plain C API takes over the texts (results freed), in the
// calling thread or spread over threads as the batch calls do, for comparing
// the binding's cost and scaling with the engine's.
double bench_c_api(const std::string &kind, const std::string &arg, py::handle text, int threads) {
    table_reader reader;
    texts in = gather(text);
    std::string name;
    const transliteration_auto_plan_t *plan = nullptr;
    plan_ptr plain; // "to_ascii_plain": the whole-text latin-ascii pass, without the shortcut
    if (kind == "transliterate") {
        name = checked_transliterator(arg);
    } else if (kind == "to_ascii") {
        plan = plan_for(arg.empty() ? std::nullopt : std::optional<std::string>(arg));
    } else if (kind == "to_ascii_plain") {
        plan_for(arg.empty() ? std::nullopt : std::optional<std::string>(arg)); // checks the language
        plain.reset(transliteration_auto_plan_new(arg.empty() ? nullptr : arg.c_str()));
        if (!plain) throw std::bad_alloc();
        transliteration_auto_plan_set_shortcut(plain.get(), false);
        plan = plain.get();
    } else if (kind != "control") {
        throw py::value_error("kind is 'transliterate', 'to_ascii', 'to_ascii_plain' or 'control'");
    }
    auto start = std::chrono::steady_clock::now();
    if (kind == "control") {
        // What the machine gives more threads: about one address's worth of
        // work in registers per text, no memory, through the same threads.
        run<uint8_t>(in, thread_count(threads, in.size()), [](std::string_view v, uint8_t &out, unsigned) {
            uint64_t x = 0x9E3779B97F4A7C15ULL + v.size();
            for (int i = 0; i < 500; i++) {
                x ^= x >> 29;
                x *= 0xBF58476D1CE4E5B9ULL;
            }
            out = static_cast<uint8_t>(x);
        });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    char *trans = name.data();
    auto engine = [plan, trans](std::string_view v, uint8_t &, unsigned) {
        std::free(plan != nullptr ? transliterate_auto_ascii(plan, v.data(), v.size())
                                  : ::transliterate(trans, const_cast<char *>(v.data()), v.size()));
    };
    run<uint8_t>(in, thread_count(threads, in.size()), engine);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void after_fork_in_child() {
    // Whatever another thread of the parent held is gone with it.
    g_tables = new std::shared_mutex;
    g_plans_mutex = new std::mutex;
    norvane_py::worker_pool::reset_after_fork();
}

} // namespace

PYBIND11_MODULE(_norvane, m) {
    m.doc() = "norvane's engines; use the norvane package, not this module.";

    m.def("_set_result_types", [](py::object number, py::object script_run, py::object phrase) {
        g_number_type = new py::object(std::move(number));
        g_script_run_type = new py::object(std::move(script_run));
        g_phrase_type = new py::object(std::move(phrase));
    });
    m.def("_after_fork_in_child", &after_fork_in_child);
    m.def("_set_kept_threads", &norvane_py::worker_pool::set_enabled, py::arg("on"),
          "Whether batch calls keep their worker threads for the next call (the default) "
          "or start them for each call.");
    m.def("_set_str_layout", &norvane_py::str_results::set_enabled, py::arg("on"),
          "Whether the worker threads lay out non-ASCII results as the characters of their str "
          "(the default) or leave them UTF-8 for the calling thread to decode.");
    m.def("_set_batch_profile", &norvane_py::batch_profile::set_enabled, py::arg("on"),
          "Whether text batches record where the calling thread's time goes (off by default).");
    m.def("_last_batch_profile", [] {
        const norvane_py::batch_profile::figures &f = norvane_py::batch_profile::last();
        py::dict d;
        d["gather"] = f.gather;
        d["emit"] = f.emit;
        d["work"] = f.work;
        d["wait"] = f.wait;
        d["drop"] = f.drop;
        d["total"] = f.total;
        return d;
    }, "Seconds of the calling thread's last text batch by step (with _set_batch_profile(True)).");
    m.def("load_transliteration", &load_transliteration, py::arg("path"));
    m.def("load_numex", &load_numex, py::arg("path"));
    m.def("transliteration_loaded", [] { return get_transliteration_table() != nullptr; });
    m.def("numex_loaded", [] { return get_numex_table() != nullptr; });

    m.def("transliterate", &py_transliterate, py::arg("text"), py::arg("name"), py::arg("threads") = 1);
    m.def("transliterate_auto", [](py::handle text, std::optional<std::string> lang, int threads) {
        return py_auto(text, lang, threads, false);
    }, py::arg("text"), py::arg("lang") = py::none(), py::arg("threads") = 1);
    m.def("to_ascii", [](py::handle text, std::optional<std::string> lang, int threads) {
        return py_auto(text, lang, threads, true);
    }, py::arg("text"), py::arg("lang") = py::none(), py::arg("threads") = 1);
    m.def("transliterators", &py_transliterators);
    m.def("replace_numbers", &py_replace_numbers, py::arg("text"), py::arg("lang"), py::arg("threads") = 1);
    m.def("find_numbers", &py_find_numbers, py::arg("text"), py::arg("lang"), py::arg("threads") = 1);
    m.def("number_languages", &py_number_languages);
    m.def("scripts", &py_scripts, py::arg("text"), py::arg("threads") = 1);
    m.def("ngrams", &py_ngrams, py::arg("text"), py::arg("n"), py::arg("markers") = true,
          py::arg("threads") = 1);
    m.def("_bench_c_api", &bench_c_api, py::arg("kind"), py::arg("arg"), py::arg("text"), py::arg("threads") = 1);

    py::class_<py_trie>(m, "Trie")
        .def(py::init<>())
        .def("add", [](py_trie &t, py::handle k, long long v) { t.add(k, v, 0); })
        .def("add_prefix", [](py_trie &t, py::handle k, long long v) { t.add(k, v, 1); })
        .def("add_suffix", [](py_trie &t, py::handle k, long long v) { t.add(k, v, 2); })
        .def("get", &py_trie::get)
        .def("size", &py_trie::size)
        .def("search", &py_trie::search, py::arg("text"), py::arg("threads") = 1)
        .def("search_prefixes", [](py_trie &t, py::handle w) { return t.affix(w, false); })
        .def("search_suffixes", [](py_trie &t, py::handle w) { return t.affix(w, true); })
        .def("save", &py_trie::save)
        .def_static("load", &py_trie::load);
}

/*
 * Implements the C string layer: growable byte buffers, a packed list of strings, UTF-8 and plain
 * byte comparison and searching, and a tree of alternative strings per token with an iterator over
 * their combinations. The parts stack up: the tree keeps its strings in a cstring_array, which
 * holds 32-bit offsets into one char_array, and bulk writes to that buffer go through push_bytes.
 * Offsets stay valid when the buffer moves, but pointers taken from it do not. The text scans
 * decode with utf8proc and mostly end at a NUL or a malformed sequence.
 */
#include "string_utils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Masks the top two bits: the second byte of é, 0xA9, gives 0x80, while its lead byte 0xC3 gives
// 0xC0.
inline bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes one character of at most `len` bytes; a negative length means the
// text is NUL-terminated (utf8proc then stops at the NUL, which is no
// continuation byte, so it never reads past it).
inline ssize_t decode(const char *s, ssize_t len, int32_t *cp) {
    return utf8proc_iterate(reinterpret_cast<const uint8_t *>(s), len, cp);
}

// Covers dashes, the minus sign and Unicode separators such as the space. Tab and newline are
// control characters, so they are not ignorable here although utf8_is_whitespace accepts them.
inline bool is_ignorable_codepoint(int32_t ch) {
    if (utf8_is_hyphen(ch)) return true;
    return utf8_is_separator(utf8proc_category(ch));
}

// Copies len bytes to the end without adding a NUL. str must not point into the array's own block,
// because the resize may move that block before the copy.
inline void push_bytes(char_array *array, const char *str, size_t len) {
    if (len == 0) return;
    if (array->n + len > array->m) {
        // Grow by the doubling rule, as pushes one byte at a time would.
        size_t cap = array->m;
        // Doubles until the new bytes fit: with m 8, n 6 and len 12 the need is 18, so cap goes 8,
        // 16, 32.
        while (cap < array->n + len) {
            size_t next = cap > 0 ? cap * 2 : 2;
            // A doubling that overflows size_t comes out smaller than before, which is how
            // overflow is noticed; otherwise the loop would start over from small capacities.
            if (next < cap) norvane_array_push_failed("char_array_push");
            cap = next;
        }
        if (!char_array_resize(array, cap)) norvane_array_push_failed("char_array_push");
    }
    memcpy(array->a + array->n, str, len);
    array->n += len;
}

// The n > 0 test comes first so that an empty array does not read the byte before its block.
inline bool is_terminated(const char_array *array) {
    return array->n > 0 && array->a[array->n - 1] == '\0';
}

// Removes at most one NUL and only lowers the count; the byte stays in the block until the next
// write covers it.
inline void drop_terminator(char_array *array) {
    if (is_terminated(array)) array->n--;
}

// Appends the characters of str[0, len) last first, each in its own byte order;
// stops at the first character that does not decode to a valid non-zero code point.
void append_reversed(char_array *array, const char *str, size_t len) {
    ssize_t end = static_cast<ssize_t>(len);
    const auto *bytes = reinterpret_cast<const uint8_t *>(str);
    while (end > 0) {
        int32_t cp;
        ssize_t char_len = utf8proc_iterate_reversed(bytes, end, &cp);
        if (char_len <= 0 || cp <= 0 || !utf8proc_codepoint_valid(cp)) return;
        // The bytes of one character are copied together in forward order, so "aé" comes out as
        // the two bytes of é followed by "a", which is still valid UTF-8.
        push_bytes(array, str + end - char_len, static_cast<size_t>(char_len));
        end -= char_len;
    }
}

// Reads exactly count strings from args and writes them with separators between and one NUL at the
// end. With strip_separator, "a/" and "b" joined by "/" give "a/b" instead of "a//b"; the last
// piece is never stripped. A count of zero or less writes nothing, not even the NUL.
void add_vjoined(char_array *array, const char *separator, bool strip_separator, int count,
                 va_list args) {
    if (count <= 0) return;
    size_t sep_len = strlen(separator);
    for (int i = 0; i < count - 1; i++) {
        const char *s = va_arg(args, const char *);
        size_t len = strlen(s);
        if (strip_separator) {
            if (sep_len == 1) {
                // With a one-byte separator, a piece that is only the separator shrinks to
                // nothing. The longer form below strips a piece only when it is longer than the
                // separator.
                if (len > 0 && s[len - 1] == separator[0]) len--;
            } else if (sep_len < len && memcmp(s + len - sep_len, separator, sep_len) == 0) {
                len -= sep_len;
            }
        }
        push_bytes(array, s, len);
        push_bytes(array, separator, sep_len);
    }
    const char *last = va_arg(args, const char *);
    push_bytes(array, last, strlen(last));
    char_array_push(array, '\0');
}

}  // namespace

extern "C" {

/* ---- Byte string builder ------------------------------------------------ */

char_array *char_array_from_string(const char *str) {
    // The NUL is copied but not counted, so the block reads as a C string while the next append
    // starts by overwriting that NUL.
    size_t len = strlen(str);
    char_array *array = char_array_new_size(len + 1);
    if (array == nullptr) return nullptr;
    memcpy(array->a, str, len + 1);
    array->n = len;
    return array;
}

// Wraps str itself instead of copying it. As m equals n there is no spare room, so the first push
// has to resize the caller's block, which therefore must come from malloc if the array is to grow.
char_array *char_array_from_string_no_copy(char *str, size_t n) {
    auto *array = static_cast<char_array *>(malloc(sizeof(char_array)));
    if (array == nullptr) return nullptr;
    array->a = str;
    array->n = n;
    array->m = n;
    return array;
}

// The array keeps ownership of the returned pointer. Adding the NUL may move the block, so
// pointers fetched earlier can go stale, and this one does too once the array grows.
char *char_array_get_string(char_array *array) {
    if (!is_terminated(array)) char_array_push(array, '\0');
    return array->a;
}

// Frees the header and hands the block to the caller, who releases it with free(). The array must
// not be used afterwards.
char *char_array_to_string(char_array *array) {
    if (!is_terminated(array)) {
        // The NUL is written past the counted bytes, so room is needed when the block is full; n
        // is not raised because the header is about to go.
        if (array->n == array->m) char_array_grow_for_push(array);
        array->a[array->n] = '\0';
    }
    char *a = array->a;
    free(array);
    return a;
}

void char_array_strip_nul_byte(char_array *array) { drop_terminator(array); }

// Leaves out one trailing NUL if there is one: "abc" with its NUL has n 4 and gives 3, and without
// it n 3 also gives 3.
size_t char_array_len(char_array *array) { return is_terminated(array) ? array->n - 1 : array->n; }

// The append functions add no NUL, so several calls can build up one string that
// char_array_terminate then closes.
void char_array_append(char_array *array, const char *str) { push_bytes(array, str, strlen(str)); }

void char_array_append_len(char_array *array, const char *str, size_t len) {
    push_bytes(array, str, len);
}

void char_array_append_reversed(char_array *array, const char *str) {
    append_reversed(array, str, strlen(str));
}

void char_array_append_reversed_len(char_array *array, const char *str, size_t len) {
    append_reversed(array, str, len);
}

// Pushes a NUL even when one is already there. That is how an empty string gets its own terminator
// in a packed list, where char_array_get_string would add nothing.
void char_array_terminate(char_array *array) { char_array_push(array, '\0'); }

// Keeps an earlier terminator, so adding "a" and then "b" leaves two strings, "a" NUL "b" NUL. The
// cat functions drop it first and would leave the single string "ab".
void char_array_add(char_array *array, const char *str) {
    push_bytes(array, str, strlen(str));
    char_array_push(array, '\0');
}

void char_array_add_len(char_array *array, const char *str, size_t len) {
    push_bytes(array, str, len);
    char_array_push(array, '\0');
}

// Without dropping the old NUL first, the new text would lie behind it and be invisible to anyone
// reading the block as a C string.
void char_array_cat(char_array *array, const char *str) {
    drop_terminator(array);
    char_array_add(array, str);
}

void char_array_cat_len(char_array *array, const char *str, size_t len) {
    drop_terminator(array);
    char_array_add_len(array, str, len);
}

// The closing NUL is pushed even when the reversal stops early at malformed text, so the array
// ends terminated with whatever was reversed up to there.
void char_array_cat_reversed(char_array *array, const char *str) {
    drop_terminator(array);
    append_reversed(array, str, strlen(str));
    char_array_push(array, '\0');
}

void char_array_cat_reversed_len(char_array *array, const char *str, size_t len) {
    drop_terminator(array);
    append_reversed(array, str, len);
    char_array_push(array, '\0');
}

// args is read directly, without va_copy, so the caller must not read more arguments from it
// afterwards and still has to call va_end.
void char_array_add_vjoined(char_array *array, const char *separator, bool strip_separator,
                            int count, va_list args) {
    add_vjoined(array, separator, strip_separator, count, args);
}

// An existing terminator is kept, so the joined text becomes a new string after it.
void char_array_add_joined(char_array *array, const char *separator, bool strip_separator,
                           int count, ...) {
    va_list args;
    va_start(args, count);
    add_vjoined(array, separator, strip_separator, count, args);
    va_end(args);
}

void char_array_cat_joined(char_array *array, const char *separator, bool strip_separator,
                           int count, ...) {
    // With the old NUL gone the joined text continues the last string, where char_array_add_joined
    // would begin another.
    drop_terminator(array);
    va_list args;
    va_start(args, count);
    add_vjoined(array, separator, strip_separator, count, args);
    va_end(args);
}

// Formats at the end of the text and retries with a larger block until the output fits. Afterwards
// n counts the text but not the NUL vsnprintf wrote, so a later append continues the same string.
void char_array_cat_vprintf(char_array *array, const char *format, va_list args) {
    drop_terminator(array);
    size_t start = array->n;
    // Needs room for at least three bytes after start: m 8 with start 6 is too small and becomes
    // 16, and an empty array with m 0 gets 3 from the check below.
    size_t size = array->m >= start + 3 ? array->m : array->m * 2;
    // A tiny buffer would put the sentinel before the write position.
    if (size < start + 3) size = start + 3;
    for (;;) {
        if (!char_array_resize(array, size)) return;
        // The sentinel shows whether the output reached the end of the block. With start 0 and
        // size 8, six characters put their NUL at index 6 and are accepted; seven put a character
        // there and cause another round, although they would just have fit.
        array->a[size - 2] = '\0';
        va_list copy;
        // vsnprintf uses up the list it is given, so each attempt needs its own copy of args.
        va_copy(copy, args);
        int written = vsnprintf(array->a + start, size - start, format, copy);
        va_end(copy);
        if (written < 0) return;
        if (array->a[size - 2] == '\0') {
            array->n = start + static_cast<size_t>(written);
            return;
        }
        // Gives up before doubling could wrap round size_t; n then still marks the end of the
        // earlier text.
        if (size > SIZE_MAX / 2) return;
        size *= 2;
    }
}

void char_array_cat_printf(char_array *array, const char *format, ...) {
    va_list args;
    va_start(args, format);
    char_array_cat_vprintf(array, format, args);
    va_end(args);
}

/* ---- Packed string list ------------------------------------------------- */

cstring_array *cstring_array_new(void) {
    auto *array = static_cast<cstring_array *>(malloc(sizeof(cstring_array)));
    if (array == nullptr) return nullptr;
    array->indices = uint32_array_new_size(8);
    array->str = char_array_new_size(8);
    // Both parts must exist before the list is handed out; if either allocation fails, all that
    // was made is released and the caller gets NULL.
    if (array->indices == nullptr || array->str == nullptr) {
        uint32_array_destroy(array->indices);
        char_array_destroy(array->str);
        free(array);
        return nullptr;
    }
    return array;
}

// size reserves bytes of text, not a number of strings.
cstring_array *cstring_array_new_size(size_t size) {
    cstring_array *array = cstring_array_new();
    if (array != nullptr) char_array_resize(array->str, size);
    return array;
}

// Builds the offsets for a block that already holds NUL-separated strings and takes that block
// over without copying. When it returns NULL, str is still the caller's; an empty str is not taken
// over either, since a fresh list is returned instead.
cstring_array *cstring_array_from_char_array(char_array *str) {
    if (str == nullptr) return nullptr;
    if (str->n == 0) return cstring_array_new();
    auto *array = static_cast<cstring_array *>(malloc(sizeof(cstring_array)));
    if (array == nullptr) return nullptr;
    array->indices = uint32_array_new_size(1);
    if (array->indices == nullptr) {
        free(array);
        return nullptr;
    }
    array->str = str;
    uint32_array_push(array->indices, 0);
    const char *a = str->a;
    // Stops before the last byte, so a final NUL ends the last string rather than starting
    // another. "a" NUL "b" NUL has n 4 and gives offsets 0 and 2; without the last NUL the offsets
    // are the same.
    for (size_t i = 0; i + 1 < str->n; i++) {
        if (a[i] == '\0') uint32_array_push(array->indices, static_cast<uint32_t>(i + 1));
    }
    return array;
}

// Copies each string, so the input array and its strings stay with the caller.
cstring_array *cstring_array_from_strings(char **strings, size_t n) {
    cstring_array *array = cstring_array_new();
    if (array == nullptr) return nullptr;
    for (size_t i = 0; i < n; i++) cstring_array_add_string(array, strings[i]);
    return array;
}

void cstring_array_destroy(cstring_array *self) {
    if (self == nullptr) return;
    uint32_array_destroy(self->indices);
    char_array_destroy(self->str);
    free(self);
}

// Uses up the list: it is destroyed on success and on failure alike. The caller frees every
// returned string and then the array of pointers, and must note the number of strings beforehand
// because the result has no end marker.
char **cstring_array_to_strings(cstring_array *self) {
    size_t n = self->indices->n;
    // At least one slot is requested, since malloc(0) may return NULL and an empty list would then
    // look like a failure.
    auto **strings = static_cast<char **>(malloc((n > 0 ? n : 1) * sizeof(char *)));
    if (strings == nullptr) {
        cstring_array_destroy(self);
        return nullptr;
    }
    for (size_t i = 0; i < n; i++) {
        const char *s = cstring_array_get_string(self, static_cast<uint32_t>(i));
        strings[i] = strdup(s != nullptr ? s : "");
        if (strings[i] == nullptr) {
            // Only the entries before i hold copies; the rest of the array is uninitialised and
            // must not be freed.
            for (size_t j = 0; j < i; j++) free(strings[j]);
            free(strings);
            cstring_array_destroy(self);
            return nullptr;
        }
    }
    cstring_array_destroy(self);
    return strings;
}

// Records the current end of the text as the start of a new string: after "ab" and its NUL the
// offset is 3. The previous string must be terminated first, or it would run on into the new one.
uint32_t cstring_array_start_token(cstring_array *self) {
    // Offsets are stored in 32 bits and read back as signed by cstring_array_get_offset and
    // cstring_array_get_string, so the text of one list has to stay below 2 GiB.
    auto offset = static_cast<uint32_t>(self->str->n);
    uint32_array_push(self->indices, offset);
    return offset;
}

// Extends the string opened by cstring_array_start_token and leaves it open;
// cstring_array_terminate must follow before the next string starts.
void cstring_array_append_string(cstring_array *self, const char *str) {
    char_array_append(self->str, str);
}

void cstring_array_append_string_len(cstring_array *self, const char *str, size_t len) {
    char_array_append_len(self->str, str, len);
}

// Lengthens the last string after it was terminated, without a new offset. Do not call it straight
// after cstring_array_start_token: the NUL it drops would then be that of the previous string.
void cstring_array_cat_string(cstring_array *self, const char *str) { char_array_cat(self->str, str); }

void cstring_array_cat_string_len(cstring_array *self, const char *str, size_t len) {
    char_array_cat_len(self->str, str, len);
}

void cstring_array_terminate(cstring_array *self) { char_array_terminate(self->str); }

// Returns the byte offset of the string, not its index. Adding "ab" and then "c" to an empty list
// returns 0 and 3, while their indexes are 0 and 1.
uint32_t cstring_array_add_string(cstring_array *self, const char *str) {
    uint32_t offset = cstring_array_start_token(self);
    char_array_append(self->str, str);
    char_array_terminate(self->str);
    return offset;
}

uint32_t cstring_array_add_string_len(cstring_array *self, const char *str, size_t len) {
    uint32_t offset = cstring_array_start_token(self);
    char_array_append_len(self->str, str, len);
    char_array_terminate(self->str);
    return offset;
}

// Copies the strings of other to the end of array under new offsets; other is left unchanged and
// stays with its owner.
bool cstring_array_extend(cstring_array *array, cstring_array *other) {
    if (array == nullptr || other == nullptr) return false;
    size_t n = other->indices->n;
    for (size_t i = 0; i < n; i++) {
        int64_t len = cstring_array_token_length(other, static_cast<uint32_t>(i));
        int32_t offset = cstring_array_get_offset(other, static_cast<uint32_t>(i));
        if (len < 0 || offset < 0) continue;
        // Offsets, not pointers: adding to array may move other's block only if
        // they are the same list, which callers must not do.
        cstring_array_add_string_len(array, other->str->a + offset, static_cast<size_t>(len));
    }
    return true;
}

void cstring_array_resize(cstring_array *self, size_t size) { char_array_resize(self->str, size); }

// Resets the counts but keeps both blocks for reuse, so pointers fetched before will see later
// strings written over the old ones.
void cstring_array_clear(cstring_array *self) {
    if (self == nullptr) return;
    self->indices->n = 0;
    self->str->n = 0;
}

size_t cstring_array_num_strings(cstring_array *self) {
    return self == nullptr ? 0 : self->indices->n;
}

size_t cstring_array_used(cstring_array *self) { return self->str->n; }

size_t cstring_array_capacity(cstring_array *self) { return self->str->m; }

int32_t cstring_array_get_offset(cstring_array *self, uint32_t i) {
    if (i >= self->indices->n) return -1;
    return static_cast<int32_t>(self->indices->a[i]);
}

// Returns a pointer into the shared block, not a copy, so adding to the list may invalidate it. A
// missing index gives NULL.
char *cstring_array_get_string(cstring_array *self, uint32_t i) {
    if (i >= self->indices->n) return nullptr;
    auto offset = static_cast<int32_t>(self->indices->a[i]);
    if (offset < 0 || static_cast<size_t>(offset) > self->str->n) return nullptr;
    return self->str->a + offset;
}

int64_t cstring_array_token_length(cstring_array *self, uint32_t i) {
    size_t n = self->indices->n;
    if (i >= n) return -1;
    uint32_t start = self->indices->a[i];
    // The next offset lies one past this string's NUL, so offsets 0 and 3 give a length of 2.
    if (i + 1 < n) return static_cast<int64_t>(static_cast<uint32_t>(self->indices->a[i + 1] - start - 1));
    // The last string's NUL may be counted (built lists) or lie just past the
    // counted bytes (in-place splits); either way report its byte length.
    size_t end = self->str->n;
    if (end > 0 && self->str->a[end - 1] == '\0') end--;
    // A string that was started but has no bytes yet begins one past the NUL just left out, for
    // example start 3 and end 2; its length is 0, not a wrapped negative number.
    if (end < start) return 0;
    return static_cast<int64_t>(end - start);
}

// Copies str with each separator turned into a NUL, then indexes the copy. For "a,,b" the result
// is "a", "", "b", or "a", "b" with ignore_consecutive. Separators at the front are dropped,
// whereas one at the end leaves a final empty string. count is 0 whenever NULL is returned.
cstring_array *cstring_array_split_options(const char *str, const char *separator,
                                           size_t separator_len, bool ignore_consecutive,
                                           size_t *count) {
    *count = 0;
    // An empty separator would match at every position without moving i, and the loop would not
    // end.
    if (separator_len == 0) return nullptr;
    size_t len = strlen(str);
    char_array *block = char_array_new_size(len);
    if (block == nullptr) return nullptr;
    bool copied_any = false;
    bool last_was_separator = false;
    size_t i = 0;
    while (i < len) {
        if (len - i >= separator_len && memcmp(str + i, separator, separator_len) == 0) {
            // copied_any stays false until the first ordinary byte, which is what drops leading
            // separators: ",a" gives just "a".
            if (copied_any && (!ignore_consecutive || !last_was_separator)) {
                char_array_push(block, '\0');
            }
            last_was_separator = true;
            i += separator_len;
        } else {
            char_array_push(block, str[i]);
            copied_any = true;
            last_was_separator = false;
            i++;
        }
    }
    // This NUL also keeps the block from being empty, so cstring_array_from_char_array adopts it,
    // and an empty str yields one empty string.
    char_array_push(block, '\0');
    cstring_array *array = cstring_array_from_char_array(block);
    if (array == nullptr) {
        char_array_destroy(block);
        return nullptr;
    }
    *count = cstring_array_num_strings(array);
    return array;
}

cstring_array *cstring_array_split(const char *str, const char *separator, size_t separator_len,
                                   size_t *count) {
    return cstring_array_split_options(str, separator, separator_len, false, count);
}

cstring_array *cstring_array_split_ignore_consecutive(const char *str, const char *separator,
                                                      size_t separator_len, size_t *count) {
    return cstring_array_split_options(str, separator, separator_len, true, count);
}

// Splits in place: separators in str are overwritten with NUL, and the returned list owns str from
// then on. Consecutive separators give empty strings. For an empty str the list is new and empty,
// count is 0 and str stays with the caller.
cstring_array *cstring_array_split_no_copy(char *str, char separator, size_t *count) {
    *count = 0;
    size_t len = strlen(str);
    if (len == 0) return cstring_array_new();
    for (size_t i = 0; i < len; i++) {
        if (str[i] == separator) str[i] = '\0';
    }
    // Only len bytes are counted; the last string is ended by the original NUL just past them,
    // which cstring_array_token_length allows for.
    char_array *block = char_array_from_string_no_copy(str, len);
    if (block == nullptr) return nullptr;
    cstring_array *array = cstring_array_from_char_array(block);
    if (array == nullptr) {
        free(block);  // the caller keeps str
        return nullptr;
    }
    *count = cstring_array_num_strings(array);
    return array;
}

/* ---- UTF-8 text utilities ----------------------------------------------- */

ssize_t utf8proc_iterate_reversed(const uint8_t *str, ssize_t start, int32_t *dst) {
    *dst = -1;
    if (start <= 0) return 0;
    // Steps back from the last byte to the lead byte of its character. For "aé" with start 3, pos
    // goes from 2 to 1, and two bytes are decoded from there.
    ssize_t pos = start - 1;
    while (pos > 0 && is_continuation(str[pos])) pos--;
    // Reaching the front while still on a continuation byte means there is no lead byte at all; 0
    // tells callers to stop, with dst left at -1.
    if (is_continuation(str[pos])) return 0;
    int32_t cp = -1;
    ssize_t len = utf8proc_iterate(str + pos, start - pos, &cp);
    if (len < 0) return len;
    // Stray continuation bytes after a complete character are malformed: the
    // walk must end here rather than skip them and decode the character twice.
    if (pos + len != start) return UTF8PROC_ERROR_INVALIDUTF8;
    *dst = cp;
    return len;
}

// Reverses the order of characters, not bytes, into a new string the caller frees.
char *utf8_reversed_string(const char *s) {
    size_t len = strlen(s);
    auto *out = static_cast<char *>(malloc(len + 1));
    if (out == nullptr) return nullptr;
    size_t pos = 0;
    while (pos < len) {
        int32_t cp;
        ssize_t char_len = decode(s + pos, static_cast<ssize_t>(len - pos), &cp);
        // Malformed text gives NULL, like an invalid code point: a partial
        // result would leave unwritten bytes at the front of the buffer.
        if (char_len <= 0 || !utf8proc_codepoint_valid(cp)) {
            free(out);
            return nullptr;
        }
        if (cp == 0) break;
        // Fills the buffer from the back: in the three-byte "aé", "a" goes to index 2 and é to
        // indexes 0 and 1.
        memcpy(out + len - pos - static_cast<size_t>(char_len), s + pos, static_cast<size_t>(char_len));
        pos += static_cast<size_t>(char_len);
    }
    out[len] = '\0';
    return out;
}

// Returns a new string the caller frees, or NULL on failure. Text beyond ASCII is decomposed to
// code points, mapped one by one, and encoded again in the same buffer.
char *utf8_case(const char *s, casing_option_t casing, utf8proc_option_t options) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(s);
    // ASCII text is its own normal form under these options, so it only needs
    // its letters mapped; this skips two passes through utf8proc.
    constexpr int kAsciiNeutral = UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE |
                                  UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_STRIPMARK;
    // The shortcut needs every option to be one that leaves ASCII alone. It also needs
    // UTF8PROC_NULLTERM, because it looks for the end of the text by its NUL.
    if ((options & ~kAsciiNeutral) == 0 && (options & UTF8PROC_NULLTERM) != 0) {
        size_t len = 0;
        while (bytes[len] != 0 && bytes[len] < 0x80) len++;
        // The scan stops at a NUL or at the first byte of 0x80 or more; only the NUL proves that
        // the whole text is ASCII.
        if (bytes[len] == 0) {
            auto *out = static_cast<char *>(malloc(len + 1));
            if (out == nullptr) return nullptr;
            // Runs up to and including len so that the terminating NUL is copied too.
            for (size_t i = 0; i <= len; i++) {
                char c = s[i];
                if (casing == UTF8_LOWER && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
                if (casing == UTF8_UPPER && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                out[i] = c;
            }
            return out;
        }
    }
    // Without a buffer this call only counts the code points needed; the second call fills the
    // buffer. The length is given as 0, so options must contain UTF8PROC_NULLTERM for the text to
    // be read at all.
    utf8proc_ssize_t needed = utf8proc_decompose(bytes, 0, nullptr, 0, options);
    if (needed < 0) return nullptr;
    // Four bytes per code point are enough for its UTF-8 form, and the extra byte is for the NUL
    // that utf8proc_reencode writes after the text.
    auto *buffer = static_cast<int32_t *>(malloc(static_cast<size_t>(needed) * sizeof(int32_t) + 1));
    if (buffer == nullptr) return nullptr;
    needed = utf8proc_decompose(bytes, 0, buffer, needed, options);
    if (needed < 0) {
        free(buffer);
        return nullptr;
    }
    for (utf8proc_ssize_t i = 0; i < needed; i++) {
        // Each code point maps to exactly one other, so the count in needed still holds for the
        // encoding step.
        buffer[i] = casing == UTF8_LOWER ? utf8proc_tolower(buffer[i]) : utf8proc_toupper(buffer[i]);
    }
    utf8proc_ssize_t encoded = utf8proc_reencode(buffer, needed, options);
    if (encoded < 0) {
        free(buffer);
        return nullptr;
    }
    // Gives back the unused part of the four-byte-per-character buffer. A failed realloc leaves
    // the old block allocated, so it is freed here.
    auto *shrunk = static_cast<char *>(realloc(buffer, static_cast<size_t>(encoded) + 1));
    if (shrunk == nullptr) {
        free(buffer);
        return nullptr;
    }
    return shrunk;
}

char *utf8_lower_options(const char *s, utf8proc_option_t options) {
    return utf8_case(s, UTF8_LOWER, options);
}
char *utf8_lower(const char *s) { return utf8_case(s, UTF8_LOWER, UTF8_DEFAULT_OPTIONS); }
char *utf8_upper_options(const char *s, utf8proc_option_t options) {
    return utf8_case(s, UTF8_UPPER, options);
}
char *utf8_upper(const char *s) { return utf8_case(s, UTF8_UPPER, UTF8_DEFAULT_OPTIONS); }

// cat is a utf8proc category, not a character. The range tests here and below depend on the
// library numbering related categories consecutively.
bool utf8_is_letter(int cat) { return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO; }
bool utf8_is_digit(int cat) { return cat == UTF8PROC_CATEGORY_ND; }
// Wider than utf8_is_digit: it also takes letter numbers such as Ⅳ and other numbers such as ½.
bool utf8_is_number(int cat) { return cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO; }
bool utf8_is_letter_or_number(int cat) { return utf8_is_letter(cat) || utf8_is_number(cat); }
bool utf8_is_punctuation(int cat) { return cat >= UTF8PROC_CATEGORY_PD && cat <= UTF8PROC_CATEGORY_PO; }
bool utf8_is_symbol(int cat) { return cat >= UTF8PROC_CATEGORY_SM && cat <= UTF8PROC_CATEGORY_SO; }
bool utf8_is_separator(int cat) { return cat >= UTF8PROC_CATEGORY_ZS && cat <= UTF8PROC_CATEGORY_ZP; }

// U+2212, the minus sign, is a mathematical symbol in Unicode and not dash punctuation, so it has
// to be named separately.
bool utf8_is_hyphen(int32_t ch) {
    return ch == 0x2212 || utf8proc_category(ch) == UTF8PROC_CATEGORY_PD;
}

bool utf8_is_period(int32_t codepoint) { return codepoint == 0x2E; }

bool utf8_is_whitespace(int32_t ch) {
    // Tab to carriage return and U+0085 are control characters, which the separator test below
    // would miss.
    if ((ch >= 0x09 && ch <= 0x0D) || ch == 0x85) return true;
    return utf8_is_separator(utf8proc_category(ch));
}

bool utf8_is_ignorable(int32_t ch) { return is_ignorable_codepoint(ch); }

// Returns a number of characters, or -1 for NULL. A character cut by len is not counted: "aé" with
// len 2 gives 1.
ssize_t utf8_len(const char *str, size_t len) {
    if (str == nullptr) return -1;
    // Counts every character that lies wholly within the first len bytes.
    ssize_t count = 0;
    size_t pos = 0;
    while (pos < len) {
        int32_t cp;
        ssize_t char_len = decode(str + pos, static_cast<ssize_t>(len - pos), &cp);
        if (char_len <= 0 || cp == 0) break;
        count++;
        pos += static_cast<size_t>(char_len);
    }
    return count;
}

// Collects code points up to the NUL or the first malformed sequence, so broken text gives the
// part before the break rather than NULL. The caller destroys the array.
uint32_array *unicode_codepoints(const char *str) {
    if (str == nullptr) return nullptr;
    uint32_array *array = uint32_array_new_size(8);
    if (array == nullptr) return nullptr;
    const char *p = str;
    for (;;) {
        int32_t cp;
        ssize_t char_len = decode(p, -1, &cp);
        if (char_len <= 0 || cp <= 0) break;
        uint32_array_push(array, static_cast<uint32_t>(cp));
        p += char_len;
    }
    return array;
}

bool unicode_equals(uint32_array *u1_array, uint32_array *u2_array) {
    if (u1_array->n != u2_array->n) return false;
    // Empty arrays are settled before memcmp, so their block pointers are not used.
    return u1_array->n == 0 || memcmp(u1_array->a, u2_array->a, u1_array->n * sizeof(uint32_t)) == 0;
}

size_t unicode_common_prefix(uint32_array *u1_array, uint32_array *u2_array) {
    size_t n = u1_array->n < u2_array->n ? u1_array->n : u2_array->n;
    size_t i = 0;
    while (i < n && u1_array->a[i] == u2_array->a[i]) i++;
    return i;
}

size_t unicode_common_suffix(uint32_array *u1_array, uint32_array *u2_array) {
    // Limiting i to the shorter array keeps both indexes from going below zero. {1, 2, 3} and {9,
    // 2, 3} have a common suffix of 2.
    size_t n = u1_array->n < u2_array->n ? u1_array->n : u2_array->n;
    size_t i = 0;
    while (i < n && u1_array->a[u1_array->n - 1 - i] == u2_array->a[u2_array->n - 1 - i]) i++;
    return i;
}

// Compares by code point, with len as a byte budget charged for the characters of str1. If only
// one side is malformed, its code point reads as -1, so it sorts before the other.
int utf8_compare_len_option(const char *str1, const char *str2, size_t len, bool case_insensitive) {
    if (len == 0) return 0;
    const char *p1 = str1;
    const char *p2 = str2;
    for (;;) {
        int32_t c1, c2;
        ssize_t l1 = decode(p1, -1, &c1);
        ssize_t l2 = decode(p2, -1, &c2);
        if (l1 <= 0 && l2 <= 0) {
            // Both malformed here: the rest can only be compared as bytes.
            return strncmp(p1, p2, len);
        }
        // A string that ends first sorts first: "ab" against "abc" gives 0 - 99, which is -99. If
        // both end here the result is 0.
        if (c1 == 0 || c2 == 0) return c1 - c2;
        // Case only decides whether two characters count as equal; when they differ, the order
        // comes from the original code points, not the lower-case ones.
        if (c1 != c2 && (!case_insensitive || utf8proc_tolower(c1) != utf8proc_tolower(c2))) {
            return c1 - c2;
        }
        p1 += l1;
        p2 += l2;
        // A budget ending inside a character ends the walk with that character.
        if (static_cast<size_t>(l1) >= len) return 0;
        len -= static_cast<size_t>(l1);
    }
}

int utf8_compare_len(const char *str1, const char *str2, size_t len) {
    return utf8_compare_len_option(str1, str2, len, false);
}

int utf8_compare_len_case_insensitive(const char *str1, const char *str2, size_t len) {
    return utf8_compare_len_option(str1, str2, len, true);
}

int utf8_compare(const char *str1, const char *str2) {
    size_t l1 = strlen(str1), l2 = strlen(str2);
    // The longer length is the budget so that the end of the shorter string is reached; with the
    // shorter one, "ab" and "abc" would compare as equal.
    return utf8_compare_len(str1, str2, l1 > l2 ? l1 : l2);
}

// len has no effect: the strings are compared up to their ends, as in utf8_compare.
int utf8_compare_case_insensitive(const char *str1, const char *str2, size_t len) {
    (void)len;
    size_t l1 = strlen(str1), l2 = strlen(str2);
    return utf8_compare_len_case_insensitive(str1, str2, l1 > l2 ? l1 : l2);
}

// Returns the length in bytes of the equal characters at the start. Whole characters are counted,
// so the result can pass len: two strings starting with é and a len of 1 give 2.
size_t utf8_common_prefix_len(const char *str1, const char *str2, size_t len) {
    if (len == 0) return 0;
    size_t result = 0;
    const char *p1 = str1;
    const char *p2 = str2;
    for (;;) {
        int32_t c1, c2;
        ssize_t l1 = decode(p1, -1, &c1);
        ssize_t l2 = decode(p2, -1, &c2);
        if (l1 <= 0 || l2 <= 0 || c1 <= 0 || c2 <= 0 || c1 != c2) return result;
        result += static_cast<size_t>(l1);
        if (result >= len) return result;
        p1 += l1;
        p2 += l2;
    }
}

size_t utf8_common_prefix(const char *str1, const char *str2) {
    size_t l1 = strlen(str1), l2 = strlen(str2);
    size_t len = l1 < l2 ? l1 : l2;
    return len == 0 ? 0 : utf8_common_prefix_len(str1, str2, len);
}

// Returns how many bytes of str1 are covered, including its skipped dashes and spaces, while len
// is a budget for str2. For "a - b" against "a b" with len 3 the result is 5. A mismatch ends the
// walk with the length so far, so a positive result alone does not mean that all of str2 was
// found.
size_t utf8_common_prefix_len_ignore_separators(const char *str1, const char *str2, size_t len) {
    if (len == 0) return 0;
    size_t remaining = len;
    size_t result = 0;
    bool matched = false;
    const char *p1 = str1;
    const char *p2 = str2;
    for (;;) {
        int32_t c1, c2;
        ssize_t l1 = decode(p1, -1, &c1);
        ssize_t l2 = decode(p2, -1, &c2);
        if (l1 <= 0 && l2 <= 0) {
            // Where neither side decodes, single bytes are compared, so identical malformed text
            // still matches and the walk can go on behind it.
            if (*p1 == '\0' || *p1 != *p2) break;
            result++;
            matched = true;
            p1++;
            p2++;
            if (--remaining == 0) return result;
            continue;
        }
        if (c1 == 0 || c2 == 0) break;
        if (l1 > 0 && l2 > 0 && c1 == c2) {
            matched = true;
            p1 += l1;
            p2 += l2;
            result += static_cast<size_t>(l1);
            if (static_cast<size_t>(l1) >= remaining) break;
            remaining -= static_cast<size_t>(l1);
            continue;
        }
        bool ign1 = l1 > 0 && is_ignorable_codepoint(c1);
        bool ign2 = l2 > 0 && is_ignorable_codepoint(c2);
        // If both sides have an ignorable character, one of each is skipped together, so "-" can
        // stand against " ". If only str1 has one, the budget is not touched, because nothing of
        // str2 was used.
        if (ign1) {
            p1 += l1;
            result += static_cast<size_t>(l1);
            if (ign2) {
                p2 += l2;
                if (static_cast<size_t>(l2) >= remaining) break;
                remaining -= static_cast<size_t>(l2);
            }
            continue;
        }
        if (ign2) {
            p2 += l2;
            if (static_cast<size_t>(l2) >= remaining) break;
            remaining -= static_cast<size_t>(l2);
            continue;
        }
        break;
    }
    // Skipped separators alone are no match: "- x" against "y" passes over two bytes but returns
    // 0.
    return matched ? result : 0;
}

size_t utf8_common_prefix_ignore_separators(const char *str1, const char *str2) {
    // The budget is charged with the bytes of str2, so its full length lets the walk cover all of
    // it.
    return utf8_common_prefix_len_ignore_separators(str1, str2, strlen(str2));
}

// True once the budget is used up without a mismatch. "a-b" against "ab" with len 3 spends one
// byte each on "a", the skipped "-" and "b". A len of 0 gives false.
bool utf8_equal_ignore_separators_len(const char *str1, const char *str2, size_t len) {
    if (len == 0) return false;
    size_t remaining = len;
    const char *p1 = str1;
    const char *p2 = str2;
    for (;;) {
        int32_t c1, c2;
        ssize_t l1 = decode(p1, -1, &c1);
        ssize_t l2 = decode(p2, -1, &c2);
        size_t taken;
        if (l1 <= 0 && l2 <= 0) {
            if (*p1 == '\0' || *p1 != *p2) return false;
            p1++;
            p2++;
            taken = 1;
        } else if (l1 > 0 && l2 > 0 && c1 == 0 && c2 == 0) {
            // Both ended together with budget left (a short space against a
            // long dash): every character matched, so they are equal.
            return true;
        } else if (l1 > 0 && l2 > 0 && c1 != 0 && c1 == c2) {
            p1 += l1;
            p2 += l2;
            taken = static_cast<size_t>(l1);
        } else if (l1 > 0 && is_ignorable_codepoint(c1)) {
            p1 += l1;
            // Different separators cancel out one for one, and only the bytes of str1 are charged
            // for the pair.
            if (l2 > 0 && is_ignorable_codepoint(c2)) p2 += l2;
            taken = static_cast<size_t>(l1);
        } else if (l2 > 0 && is_ignorable_codepoint(c2)) {
            p2 += l2;
            taken = static_cast<size_t>(l2);
        } else {
            return false;
        }
        if (taken >= remaining) return true;
        remaining -= taken;
    }
}

bool utf8_equal_ignore_separators(const char *str1, const char *str2) {
    size_t l1 = strlen(str1), l2 = strlen(str2);
    // Two empty strings are equal, though a zero budget alone would say not.
    if (l1 == 0 && l2 == 0) return true;
    // The longer length makes the walk reach text that only one string has: "ab" against "abc"
    // then meets the unmatched "c" and gives false.
    return utf8_equal_ignore_separators_len(str1, str2, l1 > l2 ? l1 : l2);
}

/* ---- Byte-string utilities ---------------------------------------------- */

namespace {
// ASCII-only case mapping: bytes of multi-byte UTF-8 characters never change.
inline unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
inline unsigned char ascii_upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}
}  // namespace

// NULL equals nothing, not even another NULL.
bool string_equals(const char *s1, const char *s2) {
    if (s1 == nullptr || s2 == nullptr) return false;
    return strcmp(s1, s2) == 0;
}

bool string_starts_with(const char *str, const char *start) {
    // strncmp stops at the end of str, so a str shorter than start simply does not match; an empty
    // start matches everything.
    return strncmp(str, start, strlen(start)) == 0;
}

bool string_ends_with(const char *str, const char *ending) {
    size_t len = strlen(str), end_len = strlen(ending);
    // Without this check the start position computed below would lie before the string.
    if (end_len > len) return false;
    return memcmp(str + len - end_len, ending, end_len) == 0;
}

// Counts bytes, so the result can end inside a character: é (C3 A9) and è (C3 A8) share one byte
// here, where utf8_common_prefix gives 0.
size_t string_common_prefix(const char *str1, const char *str2) {
    size_t i = 0;
    while (str1[i] != '\0' && str2[i] != '\0' && str1[i] == str2[i]) i++;
    return i;
}

size_t string_common_suffix(const char *str1, const char *str2) {
    size_t l1 = strlen(str1), l2 = strlen(str2);
    size_t n = l1 < l2 ? l1 : l2;
    size_t i = 0;
    while (i < n && str1[l1 - 1 - i] == str2[l2 - 1 - i]) i++;
    return i;
}

int string_compare_case_insensitive(const char *str1, const char *str2) {
    const auto *p1 = reinterpret_cast<const unsigned char *>(str1);
    const auto *p2 = reinterpret_cast<const unsigned char *>(str2);
    for (;; p1++, p2++) {
        int d = ascii_lower(*p1) - ascii_lower(*p2);
        // Testing one side for NUL is enough: with d equal to 0, a NUL in str1 means there is one
        // in str2 as well.
        if (d != 0 || *p1 == '\0') return d;
    }
}

int string_compare_len_case_insensitive(const char *str1, const char *str2, size_t len) {
    const auto *p1 = reinterpret_cast<const unsigned char *>(str1);
    const auto *p2 = reinterpret_cast<const unsigned char *>(str2);
    for (size_t i = 0; i < len; i++) {
        unsigned char c1 = p1[i], c2 = p2[i];
        // Stops at the first NUL even if len allows more; "ab" against "abc" with len 3 gives -99.
        if (c1 == '\0' || c2 == '\0') return c1 - c2;
        if (c1 != c2) {
            unsigned char l1 = ascii_lower(c1), l2 = ascii_lower(c2);
            if (l1 != l2) return l1 - l2;
        }
    }
    return 0;
}

void string_upper(char *s) {
    for (; *s != '\0'; s++) *s = static_cast<char>(ascii_upper(static_cast<unsigned char>(*s)));
}

void string_lower(char *s) {
    for (; *s != '\0'; s++) *s = static_cast<char>(ascii_lower(static_cast<unsigned char>(*s)));
}

// True when no ASCII lower-case letter occurs, so digits, an empty string and characters beyond
// ASCII all pass. string_is_lower works the same way the other way round.
bool string_is_upper(const char *s) {
    for (; *s != '\0'; s++) {
        auto c = static_cast<unsigned char>(*s);
        if (ascii_upper(c) != c) return false;
    }
    return true;
}

bool string_is_lower(const char *s) {
    for (; *s != '\0'; s++) {
        auto c = static_cast<unsigned char>(*s);
        if (ascii_lower(c) != c) return false;
    }
    return true;
}

// Works on single bytes of a copy the caller frees, so c1 and c2 should be ASCII in UTF-8 text. A
// c2 of NUL makes the copy end at the first replacement.
char *string_replace_char(const char *str, char c1, char c2) {
    char *copy = strdup(str);
    if (copy == nullptr) return nullptr;
    for (char *p = copy; *p != '\0'; p++) {
        if (*p == c1) *p = c2;
    }
    return copy;
}

// Replaces each byte found in word_chars by the byte at the same position in word_repls, in place,
// and returns the number replaced. Exactly len bytes are handled; a NUL does not stop it.
uint32_t string_translate(char *str, size_t len, const char *word_chars, const char *word_repls,
                          size_t trans_len) {
    uint32_t replaced = 0;
    for (size_t i = 0; i < len; i++) {
        for (size_t j = 0; j < trans_len; j++) {
            if (str[i] == word_chars[j]) {
                str[i] = word_repls[j];
                replaced++;
                // Leaving the inner loop keeps a new byte from being translated again, so "ab"
                // with "ba" swaps the two letters.
                break;
            }
        }
    }
    return replaced;
}

// Continues the text already in result and leaves it terminated. Matches are taken from left to
// right without overlap: replacing "aa" by "b" in "aaa" gives "ba". False is returned only for a
// NULL str or result.
bool string_replace_with_array(const char *str, const char *replace, const char *with,
                               char_array *result) {
    if (str == nullptr || result == nullptr) return false;
    if (replace == nullptr || replace[0] == '\0') {
        // Replacing nothing leaves the text as it was.
        char_array_cat(result, str);
        return true;
    }
    // A NULL replacement deletes the matches.
    if (with == nullptr) with = "";
    size_t replace_len = strlen(replace), with_len = strlen(with);
    const char *rest = str;
    for (;;) {
        const char *found = strstr(rest, replace);
        if (found == nullptr) {
            char_array_cat(result, rest);
            return true;
        }
        char_array_cat_len(result, rest, static_cast<size_t>(found - rest));
        char_array_cat_len(result, with, with_len);
        // The search goes on in str behind the match, so inserted text is never searched, even if
        // it contains the pattern.
        rest = found + replace_len;
    }
}

char *string_replace(const char *str, const char *replace, const char *with) {
    if (str == nullptr) return nullptr;
    // The length of str is just a starting size; the array grows if the replacements make the text
    // longer.
    char_array *result = char_array_new_size(strlen(str));
    if (result == nullptr) return nullptr;
    string_replace_with_array(str, replace, with, result);
    return char_array_to_string(result);
}

bool string_contains(const char *str, const char *sub) {
    if (str == nullptr || sub == nullptr) return false;
    return strstr(str, sub) != nullptr;
}

}  // extern "C"

namespace {

// Walks the characters of str[0, len) and returns the offset of the first one
// for which pred holds, or -1; a NUL or a malformed sequence ends the walk.
template <typename Pred>
ssize_t find_forward(const char *str, size_t len, Pred pred) {
    size_t pos = 0;
    while (pos < len) {
        int32_t cp;
        ssize_t char_len = decode(str + pos, static_cast<ssize_t>(len - pos), &cp);
        if (char_len <= 0 || cp == 0) return -1;
        if (pred(cp)) return static_cast<ssize_t>(pos);
        pos += static_cast<size_t>(char_len);
    }
    return -1;
}

// True when every character before the first NUL or malformed sequence passes.
template <typename Pred>
bool all_forward(const char *str, size_t len, Pred pred) {
    return find_forward(str, len, [&](int32_t cp) { return !pred(cp); }) < 0;
}

}  // namespace

extern "C" {

// Accepts decimal digits of any script. Empty text gives true, and so do digits followed by a NUL
// or malformed byte, so a caller that needs at least one digit must check for it.
bool string_is_digit(const char *str, size_t len) {
    return all_forward(str, len, [](int32_t cp) {
        return utf8proc_codepoint_valid(cp) && utf8_is_digit(utf8proc_category(cp));
    });
}

// True for text of dashes and separators alone, and for empty text; a tab makes it false.
bool string_is_ignorable(const char *str, size_t len) {
    return all_forward(str, len, [](int32_t cp) {
        return utf8proc_codepoint_valid(cp) && is_ignorable_codepoint(cp);
    });
}

// Returns a byte offset, or -1 if there is no hyphen before the walk ends.
ssize_t string_next_hyphen_index(const char *str, size_t len) {
    return find_forward(str, len, [](int32_t cp) { return utf8_is_hyphen(cp); });
}

bool string_contains_hyphen_len(const char *str, size_t len) {
    return string_next_hyphen_index(str, len) >= 0;
}

bool string_contains_hyphen(const char *str) { return string_contains_hyphen_len(str, strlen(str)); }

ssize_t string_next_codepoint_len(const char *str, uint32_t codepoint, size_t len) {
    return find_forward(str, len, [codepoint](int32_t cp) { return static_cast<uint32_t>(cp) == codepoint; });
}

ssize_t string_next_codepoint(const char *str, uint32_t codepoint) {
    return string_next_codepoint_len(str, codepoint, strlen(str));
}

// The result counts bytes, not characters: the period in "é." is at 2.
ssize_t string_next_period_len(const char *str, size_t len) {
    return string_next_codepoint_len(str, 0x2E, len);
}

ssize_t string_next_period(const char *str) { return string_next_period_len(str, strlen(str)); }

bool string_contains_period_len(const char *str, size_t len) {
    return string_next_period_len(str, len) >= 0;
}

bool string_contains_period(const char *str) { return string_next_period(str) >= 0; }

ssize_t string_next_whitespace_len(const char *str, size_t len) {
    return find_forward(str, len, [](int32_t cp) { return utf8_is_whitespace(cp); });
}

ssize_t string_next_whitespace(const char *str) { return string_next_whitespace_len(str, strlen(str)); }

size_t string_left_spaces_len(const char *str, size_t len) {
    // A result of -1 can mean all spaces, a NUL or a malformed byte, so the length has to be
    // measured by the second walk: two spaces before a malformed byte give 2.
    ssize_t first = find_forward(str, len, [](int32_t cp) { return !utf8_is_whitespace(cp); });
    if (first >= 0) return static_cast<size_t>(first);
    // No non-space before the end of the scan: count the spaces that were read.
    size_t pos = 0;
    while (pos < len) {
        int32_t cp;
        ssize_t char_len = decode(str + pos, static_cast<ssize_t>(len - pos), &cp);
        if (char_len <= 0 || cp == 0 || !utf8_is_whitespace(cp)) break;
        pos += static_cast<size_t>(char_len);
    }
    return pos;
}

// Walks backwards and counts bytes, so one ideographic space (U+3000) at the end adds 3. A NUL or
// malformed character within len ends the count.
size_t string_right_spaces_len(const char *str, size_t len) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(str);
    auto end = static_cast<ssize_t>(len);
    size_t spaces = 0;
    while (end > 0) {
        int32_t cp;
        ssize_t char_len = utf8proc_iterate_reversed(bytes, end, &cp);
        if (char_len <= 0 || cp <= 0 || !utf8_is_whitespace(cp)) break;
        spaces += static_cast<size_t>(char_len);
        end -= char_len;
    }
    return spaces;
}

// Returns the byte length of a single leading hyphen: 1 for "-", 3 for an en dash, and 0 for
// anything else. A second hyphen is not counted.
size_t string_hyphen_prefix_len(const char *str, size_t len) {
    if (len == 0) return 0;
    int32_t cp;
    ssize_t char_len = decode(str, static_cast<ssize_t>(len), &cp);
    if (char_len <= 0 || cp <= 0 || !utf8_is_hyphen(cp)) return 0;
    return static_cast<size_t>(char_len);
}

// An empty text needs no separate test, because the backward decoder returns 0 for it.
size_t string_hyphen_suffix_len(const char *str, size_t len) {
    int32_t cp;
    ssize_t char_len = utf8proc_iterate_reversed(reinterpret_cast<const uint8_t *>(str),
                                                 static_cast<ssize_t>(len), &cp);
    if (char_len <= 0 || cp <= 0 || !utf8_is_hyphen(cp)) return 0;
    return static_cast<size_t>(char_len);
}

char *string_trim(const char *str) {
    size_t len = strlen(str);
    size_t left = string_left_spaces_len(str, len);
    // If the text is all spaces, left already covers it and the right side is not counted, which
    // would count the same bytes twice. For "  ab " left is 2, right is 1 and keep is 2.
    size_t right = left < len ? string_right_spaces_len(str, len) : 0;
    size_t keep = left + right < len ? len - left - right : 0;
    auto *out = static_cast<char *>(malloc(keep + 1));
    if (out == nullptr) return nullptr;
    memcpy(out, str + left, keep);
    out[keep] = '\0';
    return out;
}

/* ---- String alternatives tree ------------------------------------------- */

string_tree_t *string_tree_new_size(size_t size) {
    auto *tree = static_cast<string_tree_t *>(malloc(sizeof(string_tree_t)));
    if (tree == nullptr) return nullptr;
    tree->token_indices = uint32_array_new_size(size);
    tree->strings = cstring_array_new();
    if (tree->token_indices == nullptr || tree->strings == nullptr) {
        uint32_array_destroy(tree->token_indices);
        cstring_array_destroy(tree->strings);
        free(tree);
        return nullptr;
    }
    uint32_array_push(tree->token_indices, 0);
    return tree;
}

string_tree_t *string_tree_new(void) { return string_tree_new_size(8); }

// Adds one alternative to the token being built; string_tree_finalize_token then closes that
// token.
void string_tree_add_string(string_tree_t *self, const char *str) {
    cstring_array_add_string(self->strings, str);
}

void string_tree_add_string_len(string_tree_t *self, const char *str, size_t len) {
    cstring_array_add_string_len(self->strings, str, len);
}

void string_tree_append_string(string_tree_t *self, const char *str) {
    cstring_array_append_string(self->strings, str);
}

void string_tree_append_string_len(string_tree_t *self, const char *str, size_t len) {
    cstring_array_append_string_len(self->strings, str, len);
}

// Stores the number of strings so far, which ends the current token and starts the next. Calling
// it without new strings makes two equal boundaries, that is, a token whose one alternative is
// empty.
void string_tree_finalize_token(string_tree_t *self) {
    uint32_array_push(self->token_indices, static_cast<uint32_t>(cstring_array_num_strings(self->strings)));
}

void string_tree_clear(string_tree_t *self) {
    uint32_array_clear(self->token_indices);
    // The leading 0 must be put back, since the first token's range starts from it.
    uint32_array_push(self->token_indices, 0);
    cstring_array_clear(self->strings);
}

// The boundaries number one more than the finished tokens; strings added since the last finalize
// belong to no counted token.
uint32_t string_tree_num_tokens(string_tree_t *self) {
    size_t n = self->token_indices->n;
    return n > 0 ? static_cast<uint32_t>(n - 1) : 0;
}

uint32_t string_tree_num_strings(string_tree_t *self) {
    return static_cast<uint32_t>(cstring_array_num_strings(self->strings));
}

uint32_t string_tree_num_alternatives(string_tree_t *self, uint32_t i) {
    if (i >= string_tree_num_tokens(self)) return 0;
    uint32_t count = self->token_indices->a[i + 1] - self->token_indices->a[i];
    // A finished token without strings counts as one alternative, matching the empty string
    // tree_string_at returns for it, and so the iterator's product is not reduced to 0. An index
    // past the finished tokens gives 0.
    return count > 0 ? count : 1;
}

}  // extern "C"

namespace {
// The single alternative of a token that received no strings reads as "".
char empty_alternative[1] = {'\0'};

// Turns a token and alternative into an index in the packed list: with boundaries 0, 2, 3, token 1
// and alternative 0 lead to string 2. alternative is not checked against the token's own count, so
// it must be below string_tree_num_alternatives or a later token's string is returned.
char *tree_string_at(string_tree_t *tree, size_t token_index, uint32_t alternative) {
    uint32_t start = tree->token_indices->a[token_index];
    bool finished = token_index + 1 < tree->token_indices->n;
    // Every token without strings shares one static buffer, so the result must be neither changed
    // nor freed.
    if (finished && tree->token_indices->a[token_index + 1] == start) return empty_alternative;
    // The sum is made in 64 bits so that a large alternative cannot wrap round to a low, valid
    // index.
    uint64_t pos = static_cast<uint64_t>(start) + alternative;
    if (pos > UINT32_MAX) return nullptr;
    return cstring_array_get_string(tree->strings, static_cast<uint32_t>(pos));
}
}  // namespace

extern "C" {

char *string_tree_get_alternative(string_tree_t *self, size_t token_index, uint32_t alternative) {
    // The last boundary is a valid index too: it stands for the token still being built, whose
    // strings can be read before it is finalized.
    if (token_index >= self->token_indices->n) return nullptr;
    return tree_string_at(self, token_index, alternative);
}

void string_tree_destroy(string_tree_t *self) {
    if (self == nullptr) return;
    uint32_array_destroy(self->token_indices);
    cstring_array_destroy(self->strings);
    free(self);
}

// Borrows the tree, which must outlive the iterator and stay unchanged while it is in use, since
// the number of tokens and combinations is taken once here.
string_tree_iterator_t *string_tree_iterator_new(string_tree_t *tree) {
    auto *it = static_cast<string_tree_iterator_t *>(malloc(sizeof(string_tree_iterator_t)));
    if (it == nullptr) return nullptr;
    uint32_t num_tokens = string_tree_num_tokens(tree);
    // Zeroed entries select the first alternative of every token. One slot is requested even
    // without tokens, as calloc may return NULL for a size of 0.
    it->path = static_cast<uint32_t *>(calloc(num_tokens > 0 ? num_tokens : 1, sizeof(uint32_t)));
    if (it->path == nullptr) {
        free(it);
        return nullptr;
    }
    it->tree = tree;
    it->num_tokens = num_tokens;
    uint32_t remaining = 1;
    // Multiplies the alternatives of all tokens: 2 and 3 give 6 combinations. A tree without
    // tokens keeps the initial 1, a single empty combination.
    for (uint32_t i = 0; i < num_tokens; i++) remaining *= string_tree_num_alternatives(tree, i);
    it->remaining = remaining == 0 ? 1 : remaining;
    return it;
}

// Counts like an odometer with the last token moving fastest: two tokens of two alternatives go 0
// 0, 0 1, 1 0, 1 1. Once done, further calls change nothing.
void string_tree_iterator_next(string_tree_iterator_t *self) {
    if (self->remaining == 0) return;
    for (uint32_t k = self->num_tokens; k > 0; k--) {
        uint32_t i = k - 1;
        self->path[i]++;
        if (self->path[i] != string_tree_num_alternatives(self->tree, i)) {
            self->remaining--;
            return;
        }
        // This position has rolled over, so it returns to its first alternative and the token to
        // its left moves on.
        self->path[i] = 0;
    }
    // Reached only when every position has rolled over, or when there are no tokens, so no
    // combination is left.
    self->remaining = 0;
}

// Gives token i's string in the current combination, or NULL past the last token. The string still
// belongs to the tree.
char *string_tree_iterator_get_string(string_tree_iterator_t *self, uint32_t i) {
    if (i >= self->num_tokens) return nullptr;
    return tree_string_at(self->tree, i, self->path[i]);
}

// A new iterator already stands on the first combination, so read the strings first and then call
// string_tree_iterator_next until this is true.
bool string_tree_iterator_done(string_tree_iterator_t *self) { return self->remaining == 0; }

// Frees the iterator and its path; the tree stays with its owner.
void string_tree_iterator_destroy(string_tree_iterator_t *self) {
    if (self == nullptr) return;
    free(self->path);
    free(self);
}

}  // extern "C"

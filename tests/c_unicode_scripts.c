/* The script header is usable from C. */
#include <stdio.h>
#include <string.h>

#include "unicode_scripts.h"

/* Checks the script lookups and the tables behind them, with a separate exit code for each check. */
int main(void) {
    char text[] = "abc \xd0\xbc\xd0\xb8\xd1\x80";
    string_script_t run = get_string_script(text, strlen(text));
    script_languages_t greek = get_script_languages(SCRIPT_GREEK);
    script_language_t key = {SCRIPT_LATIN, "en"};
    /* 0x110000 is one past the last code point and must give unknown. */
    if (get_char_script(0x41) != SCRIPT_LATIN || get_char_script(0x110000) != SCRIPT_UNKNOWN) return 1;
    /* The run ends before the space, so its length is 3, not 4. */
    if (run.script != SCRIPT_LATIN || run.len != 3 || !run.ascii) return 2;
    if (greek.num_languages != 1 || strcmp(greek.languages[0], "el") != 0) return 3;
    if (sizeof script_codes / sizeof script_codes[0] != NUM_SCRIPT_CODES) return 4;
    if (sizeof char_scripts / sizeof char_scripts[0] != NUM_CODEPOINTS) return 5;
    if (char_scripts[key.script == SCRIPT_LATIN ? 0x61 : 0] != SCRIPT_LATIN) return 6;
    puts("ok");
    return 0;
}

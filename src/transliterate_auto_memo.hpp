// Per-thread memory of what a plan's transliterators made of whole script
// runs, for transliterate_auto and transliterate_auto_ascii (internal).
#ifndef NORVANE_TRANSLITERATE_AUTO_MEMO_HPP
#define NORVANE_TRANSLITERATE_AUTO_MEMO_HPP

#include <cstdint>
#include <string>
#include <string_view>

#include "transliterate_auto.h"

namespace norvane::detail {

// The plan's switch for the run memory (on by default, and only used while
// the plan's shortcut is on). Set it before the plan is shared by threads.
void set_run_memo(transliteration_auto_plan_t *plan, bool on);
// The same for latin-ascii's per-character table (transliterate_auto_ascii_table.hpp).
void set_char_table(transliteration_auto_plan_t *plan, bool on);
// The same for the letter-and-mark units beside that table
// (transliterate_auto_ascii_units.hpp).
void set_mark_units(transliteration_auto_plan_t *plan, bool on);
// The same for the per-script tables of transliterate_auto_ascii
// (transliterate_auto_script_table.hpp).
void set_script_tables(transliteration_auto_plan_t *plan, bool on);
class script_table;
// The plan's table for texts of script (made now if it was not), or nullptr
// when the plan has none for it or its shortcut is off (for tests).
const script_table *plan_script_table(const transliteration_auto_plan_t *plan, script_t script);

// Appends to out what transliterator name makes of run, a whole script run
// that the auto step hands it alone; a run seen before in this thread under
// the same owner and script comes from memory. False when the engine fails
// (nothing is remembered then).
bool memo_transliterate_run(uint64_t owner, unsigned script, const char *name, std::string_view run,
                            std::string &out);

// Forgets this thread's runs (tests use it to start from a cold memory).
void memo_forget_runs();

} // namespace norvane::detail

#endif

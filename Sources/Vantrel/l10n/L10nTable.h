/*
 * Turns one list of key names into a struct with one member per key, and declares a constant array
 * of languages that each embed such a struct. A name added to the list becomes a member of
 * `Texts`, and from then on the rows of `kLanguages` compile only once they supply a text for it.
 * Reading goes the other way: pick a `Language` by its position, then a member of its `texts` by
 * key, then that member's `utf8` pointer. The array is const and has no set-up call of its own, so
 * readers need neither a lock nor an order of calls.
 */
#pragma once

// The raw text table behind L10n, shared by L10n.cpp (the lookups) and
// L10nTable.cpp (the texts). Not part of the public interface.
//
// Each language's texts are one `Texts` value written with designated
// initialisers, one member per key. A `Text` cannot be default-constructed,
// so a language that leaves out a key, names one twice, misspells one or
// writes them out of order does not compile: every row holds exactly one
// text per key by construction.

#include <cstddef>

// The text keys, in table order. X(key) is expanded once per key: into the
// members of `Texts`, into L10n::keys() and into each row of L10n::rows().
#define VTL_L10N_KEYS(X)                                                                           \
    X(search_ph)                                                                                   \
    X(index)                                                                                       \
    X(memory)                                                                                      \
    X(latency)                                                                                     \
    X(hero_a)                                                                                      \
    X(hero_b)                                                                                      \
    X(hero_c)                                                                                      \
    X(hero_sub)                                                                                    \
    X(settings)                                                                                    \
    X(substring)                                                                                   \
    X(wildcard)                                                                                    \
    X(fuzzy)                                                                                       \
    X(empty_typing)                                                                                \
    X(empty_none)                                                                                  \
    X(empty_tip)                                                                                   \
    X(ready)                                                                                       \
    X(indexing)                                                                                    \
    X(scan_waiting)                                                                                \
    X(perm_suspect)                                                                                \
    X(open_system)                                                                                 \
    X(all)                                                                                         \
    X(files)                                                                                       \
    X(dirs)                                                                                        \
    X(time_any)                                                                                    \
    X(time_day)                                                                                    \
    X(time_week)                                                                                   \
    X(time_month)                                                                                  \
    X(time_year)                                                                                   \
    X(time_days)                                                                                   \
    X(format)                                                                                      \
    X(format_clear)                                                                                \
    X(format_custom)                                                                               \
    X(format_selected)                                                                             \
    X(docs)                                                                                        \
    X(images)                                                                                      \
    X(media)                                                                                       \
    X(code)                                                                                        \
    X(archives)                                                                                    \
    X(apps)                                                                                        \
    X(kb_hint)                                                                                     \
    X(open)                                                                                        \
    X(name)                                                                                        \
    X(path)                                                                                        \
    X(size)                                                                                        \
    X(mtime)                                                                                       \
    X(reveal)                                                                                      \
    X(copy_path)                                                                                   \
    X(trash)                                                                                       \
    X(scanned)                                                                                     \
    X(index_done)                                                                                  \
    X(scan_incomplete)                                                                             \
    X(format_add)                                                                                  \
    X(save_failed)                                                                                 \
    X(root_missing)                                                                                \
    X(open_failed)                                                                                 \
    X(rebuild)                                                                                     \
    X(menu_show)                                                                                   \
    X(quit)                                                                                        \
    X(language)                                                                                    \
    X(search_lang)                                                                                 \
    X(lang_hint)                                                                                   \
    X(roots_hint)                                                                                  \
    X(all_disks)                                                                                   \
    X(add_folder)                                                                                  \
    X(all_volumes)                                                                                 \
    X(vol_indexed)                                                                                 \
    X(vol_skipped)                                                                                 \
    X(fda_warn)                                                                                    \
    X(denied_warn)                                                                                 \
    X(records)                                                                                     \
    X(mem_use)                                                                                     \
    X(index_file)                                                                                  \
    X(state)                                                                                       \
    X(close)                                                                                       \
    X(fda_title)                                                                                   \
    X(fda_sub)                                                                                     \
    X(fda_body)                                                                                    \
    X(fda_restart)                                                                                 \
    X(recheck)                                                                                     \
    X(denied_short)                                                                                \
    X(later)                                                                                       \
    X(hotkey)                                                                                      \
    X(hotkey_none)                                                                                 \
    X(hotkey_record)                                                                               \
    X(hotkey_press)                                                                                \
    X(login_start)

namespace L10n::table {

// One text, UTF-8. Deliberately without a default constructor (see above).
struct Text {
    // Left implicit on purpose of use: a designated initialiser such as `.index = "Index"`
    // copy-initialises the member from a string literal, which an `explicit` constructor would
    // reject. Declaring this constructor also removes the implicit default one. Giving `s` a
    // default argument would bring that back, and a row with a missing key would then compile.
    // Being constexpr, it lets a table made of literals be built at compile time.
    constexpr Text(const char *s) : utf8(s) {}
    // Only the pointer is kept, with no copy and no length. The characters must therefore outlive
    // the `Text`, as string literals do, and must end in a zero byte for a reader to find the end.
    const char *utf8;
};

// Must stay an aggregate: a constructor, a private member or a virtual function here would rule
// out designated initialisers. A key left out of a row is initialised from an empty list, which
// `Text` cannot accept, and that is what stops the build. Rows should name their keys, since
// purely positional values would let two swapped texts through unnoticed.
struct Texts {
// The key is pasted in as a member name, so it has to be a valid identifier and neither a C++
// keyword nor a macro defined at this point. The semicolon belongs to the macro because the list
// puts no separator between its entries.
#define VTL_L10N_MEMBER(key) Text key;
    // Expands to `Text search_ph; Text index; Text memory;` and so on down to `Text login_start;`.
    // The order of the list is thus the declaration order, which designated initialisers must
    // follow: moving a key in the list means moving it in each language's texts too.
    VTL_L10N_KEYS(VTL_L10N_MEMBER)
#undef VTL_L10N_MEMBER
};

// One row of the table. The three plain pointers lack the protection that `texts` has: one left
// out of a designated initialiser silently becomes null, while a missing text is a compile error.
struct Language {
    const char *code;   // "pt-BR"
    const char *label;  // the language's own name, "Português"
    // Stored apart from `code`, so a language whose code has no region part can still name one.
    const char *region; // region of the flag, "BR"
    Texts texts;
};

// Has to equal the number of rows exactly. With 25 rows the array has too many initialisers; with
// 23 the last element would be initialised from an empty list, which fails at its first `Text`.
// Valid positions run from 0 to 23. `inline` makes this one entity across the files that include
// the header. Adding a language means raising this number and adding its row together.
inline constexpr std::size_t kLanguageCount = 24;

// The languages in display order; English first.
extern const Language kLanguages[kLanguageCount];

} // namespace L10n::table
